// Texts read in two calls from a producer: a size of 0 is an empty answer, never a text.
#include "InfoText.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace {

// A producer that answers the size query with `size` and fills whatever buffer it is given.
struct tAnswer
{
    size_t size;
    int textCalls = 0;

    bool operator()(INFO_DATATYPE* type, void* buffer, size_t* room, GC_ERROR*)
    {
        *type = INFO_DATATYPE_STRING;
        if (!buffer) {
            *room = size;
            return true;
        }
        ++textCalls;
        std::memset(buffer, 'a', *room);
        return true;
    }
};

TEST(InfoText, ASizeOfZeroIsAnEmptyAnswerAndNoTextIsAskedFor)
{
    tAnswer empty{0};
    const lrx::tInfoText answer = lrx::ReadInfoText(std::ref(empty), true);
    EXPECT_EQ(answer.result, lrx::eInfoText::kEmpty);
    EXPECT_EQ(empty.textCalls, 0);
    EXPECT_TRUE(answer.bytes.empty());
    tAnswer one{1};
    const lrx::tInfoText read = lrx::ReadInfoText(std::ref(one), true);
    EXPECT_EQ(read.result, lrx::eInfoText::kRead);
    EXPECT_EQ(read.Text(), "a");
}

// Whatever a producer answers, the text of the answer is read within its bytes: an answer without
// bytes (a size of 0, one too large, another type, a failed call) is the empty text. The stream
// identifier takes an empty answer as its text.
TEST(InfoText, AnAnswerWithoutBytesIsTheEmptyText)
{
    const struct
    {
        size_t size;
        bool typed;
        INFO_DATATYPE type;
        bool succeeds;
        lrx::eInfoText result;
    } cases[] = {
        {0, false, INFO_DATATYPE_STRING, true, lrx::eInfoText::kEmpty},
        {0, true, INFO_DATATYPE_STRING, true, lrx::eInfoText::kEmpty},
        {lrx::kMaxInfoText + 1, false, INFO_DATATYPE_STRING, true, lrx::eInfoText::kTooLong},
        {4, true, INFO_DATATYPE_INT32, true, lrx::eInfoText::kNotAText},
        {4, false, INFO_DATATYPE_STRING, false, lrx::eInfoText::kCallFailed},
    };
    for (const auto& c : cases) {
        const lrx::tInfoText answer = lrx::ReadInfoText(
            [&](INFO_DATATYPE* type, void*, size_t* room, GC_ERROR* code) {
                *type = c.type;
                *room = c.size;
                *code = c.succeeds ? GC_ERR_SUCCESS : GC_ERR_ERROR;
                return c.succeeds;
            },
            c.typed);
        EXPECT_EQ(answer.result, c.result) << "size " << c.size;
        EXPECT_EQ(answer.Text(), "") << "size " << c.size;
    }
}

} // namespace
