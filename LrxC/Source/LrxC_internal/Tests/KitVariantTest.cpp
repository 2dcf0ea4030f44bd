// Where LrxC's build of the runtime kit differs from the kit's own behaviour.
#include "TestFiles.h"
#include "llk/AutoreleasePool.h"
#include "llk/FileAccess.h"
#include "llk/LogFile.h"
#include "llk/Mutex.h"
#include "llk/Number32.h"
#include "llk/Object.h"
#include "llk/ObjectHeap.h"
#include "llk/String.h"
#include "llk/XMLBundle.h"

#include <cstdarg>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// The prefix picks the base: 0x or 0X for hexadecimal, a leading 0 for octal, otherwise decimal.
// So "010" reads as 8 and "08" is refused, because 8 is no octal digit. Signs, blanks and trailing
// characters are refused, while an empty text is accepted as 0.
TEST(KitVariant, ParseUInt32IsStrict)
{
    struct
    {
        const char* text;
        bool ok;
        uint32_t value;
    } const cases[] = {
        {"42", true, 42},          {"0x1F", true, 31},  {"0X1f", true, 31},       {"010", true, 8},
        {"037", true, 31},         {"0", true, 0},      {"0x0", true, 0},         {"", true, 0},
        {"4294967295", true, 0xFFFFFFFFu},              {"0xFFFFFFFF", true, 0xFFFFFFFFu},
        {"4294967296", false, 0},  {"0x100000000", false, 0},                      {"-1", false, 0},
        {"-0", false, 0},          {" 7", false, 0},    {"7 ", false, 0},         {"\t7", false, 0},
        {"12a", false, 0},         {"08", false, 0},    {"0x", false, 0},         {"99999999999999999999", false, 0},
    };
    for (const auto& c : cases) {
        // No accepted row expects 99, so a refused text that still wrote to the output would show
        // in the second check.
        uint32_t value = 99;
        EXPECT_EQ(llk::cString::ParseUInt32(c.text, &value), c.ok) << '"' << c.text << '"';
        EXPECT_EQ(value, c.ok ? c.value : 99u) << '"' << c.text << '"';
    }
    uint32_t value = 0;
    EXPECT_FALSE(llk::cString::ParseUInt32(nullptr, &value));
}

// The 64-bit parser clamps where the 32-bit one refuses: 18446744073709551616 is one above
// UINT64_MAX and still answers true. Signs and leading blanks are refused by both.
TEST(KitVariant, ParseUInt64ReadsBeyondSixtyFourBitsAsTheMaximum)
{
    uint64_t value = 0;
    EXPECT_TRUE(llk::cString::ParseUInt64("18446744073709551615", &value));
    EXPECT_EQ(value, UINT64_MAX);
    value = 0;
    EXPECT_TRUE(llk::cString::ParseUInt64("18446744073709551616", &value));
    EXPECT_EQ(value, UINT64_MAX);
    EXPECT_FALSE(llk::cString::ParseUInt64("-1", &value));
    EXPECT_FALSE(llk::cString::ParseUInt64(" 1", &value));
}

// A host process must survive a missing pool: the object is logged and leaked, not collected.
TEST(KitVariant, AutoreleaseWithoutAPoolLeaksInsteadOfAborting)
{
    llk::pObject* object = nullptr;
    {
        llk::cAutoreleasePool pool;
        // Retained takes a reference of its own, so the string outlives the pool that ends with
        // this block and is left with a count of 1.
        object = llk::Retained(llk::cString::New("kept"));
    }
    ASSERT_NE(object, nullptr);
    ASSERT_EQ(object->RetainCount(), 1u);
    object->Retain();
    object->Autorelease(); // no pool on this thread now
    // A pool would have given back the extra reference when it ended. Without one it stays, which
    // is why two releases follow: one for the Retain above and one for the reference from
    // Retained.
    EXPECT_EQ(object->RetainCount(), 2u);
    object->Release();
    object->Release();
}

TEST(KitVariant, Number32KeepsTypeAndBits)
{
    llk::cAutoreleasePool pool;
    llk::cNumber32* n = llk::cNumber32::New();
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->Type(), llk::cNumber32::kUInt32);
    EXPECT_EQ(n->ClassCode(), 20u);
    n->SetFloat(1.5f);
    float f = 0;
    uint32_t u = 7;
    EXPECT_TRUE(n->GetFloat(&f));
    EXPECT_EQ(f, 1.5f);
    EXPECT_FALSE(n->GetUInt32(&u)) << "another type leaves the output";
    EXPECT_EQ(u, 7u);
    // UInt32Value gives the raw bits whatever the type is, unlike GetUInt32. As an IEEE 754 float,
    // 1.5 has exponent 127 and the top fraction bit set, hence 0x3FC00000.
    EXPECT_EQ(n->UInt32Value(), 0x3FC00000u);
    llk::cNumber32* copy = llk::cNumber32::NewCopy(llk::cNumber32::NewInt32(-2));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->Int32Value(), -2);
    // -2 is 0xFFFFFFFE as 32 bits, and ByteValue gives its lowest byte.
    EXPECT_EQ(copy->ByteValue(), 0xFE);
    copy->Release();
}

TEST(KitVariant, StringsOfAMaximumLengthAndEqualText)
{
    llk::cAutoreleasePool pool;
    llk::cString* cut = llk::cString::NewWithMaxLength("camera", 3);
    ASSERT_NE(cut, nullptr);
    EXPECT_STREQ(cut->Text(), "cam");
    EXPECT_STREQ(llk::cString::NewWithMaxLength("ab", 10)->Text(), "ab");
    EXPECT_TRUE(cut->EqualsText(llk::cString::New("cam")));
    EXPECT_TRUE(cut->NotEqualsText(llk::cString::New("came")));
    EXPECT_TRUE(cut->NotEqualsText(nullptr));
}

// A handle in use answers 17 and keeps its first object, so a failed add never replaces anything.
// A null object and the handle 0 are both refused with 12.
TEST(KitVariant, HeapAddWithHandleRefusesAHandleInUse)
{
    llk::cAutoreleasePool pool;
    llk::cObjectHeap* heap = llk::cObjectHeap::New(4);
    llk::cString* first = llk::cString::New("first");
    llk::cString* second = llk::cString::New("second");
    EXPECT_EQ(heap->AddWithHandle(first, 0x20), 0u);
    EXPECT_EQ(heap->AddWithHandle(second, 0x20), 17u);
    EXPECT_EQ(heap->Find(0x20), first);
    EXPECT_EQ(heap->AddWithHandle(nullptr, 0x21), 12u);
    EXPECT_EQ(heap->AddWithHandle(second, 0), 12u);
}

TEST(KitVariant, LogLevelByIndex)
{
    lrx::test::TempDir dir;
    const std::string path = dir / "levels.log";
    {
        llk::cAutoreleasePool pool;
        llk::cLogFile* log = llk::cLogFile::New(path.c_str(), false);
        ASSERT_NE(log, nullptr);
        // Log takes a va_list, which only a variadic function can build, so the lambda turns
        // ordinary arguments into one.
        const auto write = [log](uint32_t level, const char* format, ...) {
            va_list args;
            va_start(args, format);
            log->Log(level, format, args);
            va_end(args);
        };
        write(3, "tick %d", 1);
        write(4, "warn %d", 2);
        write(0, "debug %d", 3);
    }
    // Read after the block above, when the pool that holds the log object has ended.
    const std::string text = lrx::test::ReadText(path);
    EXPECT_NE(text.find(" [T] tick 1\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" [W] warn 2\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" [D] debug 3\n"), std::string::npos) << text;
}

TEST(KitVariant, PathExistsAndOpenFile)
{
    lrx::test::TempDir dir;
    bool exists = true;
    // A path that does not exist is a valid answer, with code 0 and false in the output, and not
    // an error.
    EXPECT_EQ(llk::PathExists((dir / "none").c_str(), &exists), 0u);
    EXPECT_FALSE(exists);
    EXPECT_EQ(llk::PathExists(dir.path().c_str(), &exists), 0u);
    EXPECT_TRUE(exists);
    // Mode 3 is refused with a null file before anything is written.
    EXPECT_EQ(llk::OpenFile((dir / "x").c_str(), 3, false), nullptr);
    FILE* file = llk::OpenFile((dir / "x").c_str(), llk::kOpenWrite, true);
    ASSERT_NE(file, nullptr);
    std::fputs("data", file);
    std::fclose(file);
    EXPECT_EQ(lrx::test::ReadText(dir / "x"), "data");
}

// Writes a text to a file and loads it as a bundle. The pool is a member, so bundles made in a
// test body stay usable until the fixture is destroyed.
class BundleFromFile : public ::testing::Test
{
protected:
    llk::cXMLBundle* Load(const std::string& text)
    {
        lrx::test::WriteText(dir / "c.xml", text);
        uint32_t code = 99;
        llk::cXMLBundle* bundle = llk::cXMLBundle::NewFromPathWithError((dir / "c.xml").c_str(), &code, nullptr);
        EXPECT_EQ(code, 0u);
        return bundle;
    }
    llk::cAutoreleasePool pool;
    lrx::test::TempDir dir;
};

// Tells the load failures apart: 5 for a file that does not exist, 23 for a path that exists but
// holds no readable XML, 12 for a null path.
TEST_F(BundleFromFile, LoadCodes)
{
    uint32_t code = 0;
    EXPECT_EQ(llk::cXMLBundle::NewFromPathWithError((dir / "missing.xml").c_str(), &code, nullptr), nullptr);
    EXPECT_EQ(code, 5u);
    EXPECT_EQ(llk::cXMLBundle::NewFromPathWithError(dir.path().c_str(), &code, nullptr), nullptr);
    EXPECT_EQ(code, 23u) << "a directory";
    lrx::test::WriteText(dir / "bad.xml", "not <xml");
    EXPECT_EQ(llk::cXMLBundle::NewFromPathWithError((dir / "bad.xml").c_str(), &code, nullptr), nullptr);
    EXPECT_EQ(code, 23u);
    EXPECT_EQ(llk::cXMLBundle::NewFromPathWithError(nullptr, &code, nullptr), nullptr);
    EXPECT_EQ(code, 12u);
}

// A missing element answers 5, while an element that is there but holds no complete number answers
// 12, both for the trailing text in B and for the empty C.
TEST_F(BundleFromFile, GetUInt32AnswersCodes)
{
    llk::cXMLBundle* b = Load("<Settings><A>5</A><B>5 x</B><C/></Settings>");
    ASSERT_NE(b, nullptr);
    uint32_t value = 0;
    EXPECT_EQ(b->GetUInt32("Settings/A", &value), 0u);
    EXPECT_EQ(value, 5u);
    EXPECT_EQ(b->GetUInt32("Settings/B", &value), 12u);
    EXPECT_EQ(b->GetUInt32("Settings/C", &value), 12u);
    EXPECT_EQ(b->GetUInt32("Settings/D", &value), 5u);
}

// The range steps over Other and keeps document order. The boolean attribute accepts 1, 0 and
// true; True with a capital and an empty value answer 12, and a missing attribute answers 5. In
// those last three cases the output stays false.
TEST_F(BundleFromFile, ElementRangeVisitsOneNameInOrder)
{
    llk::cXMLBundle* b = Load("<Settings><TlLoading><CtiPaths><Path a='1'>x</Path><Other/><Path a='0'>y</Path>"
                              "<Path a='true'>z</Path><Path a='True'/><Path a=''/><Path/></CtiPaths></TlLoading>"
                              "</Settings>");
    ASSERT_NE(b, nullptr);
    std::vector<std::string> texts;
    std::vector<uint32_t> codes;
    std::vector<int> values;
    for (llk::cXMLBundle::cElements e(b, "Settings/TlLoading/CtiPaths/Path"); !e.AtEnd(); e.Next()) {
        texts.push_back(e.Text() ? e.Text() : "-");
        bool value = false;
        codes.push_back(e.GetBoolAttribute(&value, "a"));
        values.push_back(value);
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"x", "y", "z", "-", "-", "-"}));
    EXPECT_EQ(codes, (std::vector<uint32_t>{0, 0, 0, 12, 12, 5}));
    EXPECT_EQ(values, (std::vector<int>{1, 0, 1, 0, 0, 0}));
}

// GetUnsigned is looser than ParseUInt32: it skips leading blanks and stops at the first character
// that is no digit, so " 12ms" gives 12. A text without digits and a value above 32 bits answer
// 12, and an element without text answers 5.
TEST_F(BundleFromFile, ElementRangeReadsDecimalUnsigned)
{
    llk::cXMLBundle* b = Load("<S><P> 12ms</P><P>x</P><P>4294967296</P><P/></S>");
    ASSERT_NE(b, nullptr);
    std::vector<uint32_t> codes;
    uint32_t first = 0;
    for (llk::cXMLBundle::cElements e(b, "S/P"); !e.AtEnd(); e.Next()) {
        uint32_t value = 0;
        codes.push_back(e.GetUnsigned(&value));
        if (codes.size() == 1)
            first = value;
    }
    EXPECT_EQ(first, 12u);
    EXPECT_EQ(codes, (std::vector<uint32_t>{0, 12, 12, 5}));
}

} // namespace
