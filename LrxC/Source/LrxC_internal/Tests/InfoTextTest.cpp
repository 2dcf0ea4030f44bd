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

} // namespace
