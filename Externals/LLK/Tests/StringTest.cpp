/*
 * Tests the string class: creation, editing, borrowed text, capacity, hashing, comparison, number
 * parsing and number printing. A string either owns its characters or borrows the creator's, and a
 * borrowed one must switch to a private copy before its text can change. Editing and parsing are
 * driven by tables whose rows carry both the success flag and the expected outcome, so refused
 * calls are checked as closely as successful ones. Tests that create strings through New share a
 * fixture with an autorelease pool.
 */
#include "llk/String.h"

#include "llk/AutoreleasePool.h"
#include "llk/Crc32.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>

using llk::cAutoreleasePool;
using llk::cString;

namespace {

// The pool lives as long as the test, so strings from New need no release. Those from NewCopy and
// Substring belong to the caller and are released by hand.
class StringTest : public testing::Test
{
protected:
    cAutoreleasePool mPool;
};

} // namespace

TEST_F(StringTest, CreationSizes)
{
    cString* s = cString::New("hello");
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s->Text(), "hello");
    EXPECT_EQ(s->Length(), 5u);
    // Capacity counts characters without the terminator and fits the text exactly.
    EXPECT_EQ(s->Capacity(), 5u);
    EXPECT_FALSE(s->IsBorrowed());
    EXPECT_EQ(s->ClassCode(), 31u);
    EXPECT_STREQ(s->ClassName(), "cString");

    cString* e = llk::tFactory::Make<cString>();
    ASSERT_NE(e, nullptr);
    // A string made by the factory without text starts empty with room for 64 characters.
    EXPECT_EQ(e->Capacity(), 64u);
    EXPECT_EQ(e->Length(), 0u);
    EXPECT_EQ(cString::NewWithCapacity(10)->Capacity(), 10u);
    // Null text yields no string at all, unlike empty text.
    EXPECT_EQ(cString::New(nullptr), nullptr);
}

TEST_F(StringTest, EditTable)
{
    enum Op { kAssign, kAppend, kPrepend, kInsert, kErase, kOverwrite };
    // Operations ignore the fields they don't need: position is used by insert, erase and
    // overwrite, count only by erase. A refused edit must leave the text as it was, so its result
    // repeats the start.
    struct Case
    {
        const char* start;
        Op op;
        uint64_t position;
        uint64_t count;
        const char* text;
        bool ok;
        const char* result;
    };
    // Insert accepts the length itself as position, but 6 is past the end of "abcde"; empty text
    // succeeds even at 9, while an empty overwrite is refused. Erase and overwrite must stay
    // inside the text: erasing 2 at 4 would reach 6 of 5. The UINT64_MAX rows catch a range check
    // that adds: 1 + UINT64_MAX wraps to 0 and UINT64_MAX + 2 wraps to 1, and both would look like
    // they fit.
    const Case cases[] = {
        {"abcde", kInsert, 2, 0, "XY", true, "abXYcde"},
        {"abcde", kInsert, 0, 0, "XY", true, "XYabcde"},
        {"abcde", kInsert, 5, 0, "XY", true, "abcdeXY"},
        {"abcde", kInsert, 6, 0, "XY", false, "abcde"},
        {"abcde", kInsert, 9, 0, "", true, "abcde"},
        {"cd", kPrepend, 0, 0, "ab", true, "abcd"},
        {"", kPrepend, 0, 0, "ab", true, "ab"},
        {"ab", kAppend, 0, 0, "cd", true, "abcd"},
        {"ab", kAppend, 0, 0, "", true, "ab"},
        {"abc", kAssign, 0, 0, "a much longer text", true, "a much longer text"},
        {"abc", kAssign, 0, 0, "", true, ""},
        {"abcde", kErase, 1, 2, nullptr, true, "ade"},
        {"abcde", kErase, 4, 2, nullptr, false, "abcde"},
        {"abcde", kErase, 4, 1, nullptr, true, "abcd"},
        {"abcde", kErase, 0, 5, nullptr, true, ""},
        {"abcde", kErase, 1, 0, nullptr, false, "abcde"},
        {"abcde", kErase, 5, 1, nullptr, false, "abcde"},
        {"abcde", kErase, 1, UINT64_MAX, nullptr, false, "abcde"},
        {"abcde", kErase, UINT64_MAX, 2, nullptr, false, "abcde"},
        {"abcde", kOverwrite, 1, 0, "XY", true, "aXYde"},
        {"abcde", kOverwrite, 3, 0, "XY", true, "abcXY"},
        {"abcde", kOverwrite, 4, 0, "XY", false, "abcde"},
        {"abcde", kOverwrite, 1, 0, "", false, "abcde"},
        {"abcde", kOverwrite, UINT64_MAX, 0, "XY", false, "abcde"},
    };
    for (const Case& c : cases) {
        // Each row runs on an owned and on a borrowed string; the outcome must be the same.
        for (bool borrow : {false, true}) {
            char creator[32];
            std::strcpy(creator, c.start);
            // The array is fresh for each run, so a write through the borrowed pointer would show
            // up in the last check of the loop.
            cString* s = cString::New(creator, borrow);
            ASSERT_NE(s, nullptr);
            bool ok = false;
            switch (c.op) {
            case kAssign:
                ok = s->Assign(c.text);
                break;
            case kAppend:
                ok = s->Append(c.text);
                break;
            case kPrepend:
                ok = s->Prepend(c.text);
                break;
            case kInsert:
                ok = s->Insert(c.position, c.text);
                break;
            case kErase:
                ok = s->Erase(c.position, c.count);
                break;
            case kOverwrite:
                ok = s->Overwrite(c.position, c.text);
                break;
            }
            const std::string label = std::string(c.start) + " op " + std::to_string(c.op) + " at " +
                                      std::to_string(c.position) + (borrow ? " borrowed" : "");
            EXPECT_EQ(ok, c.ok) << label;
            // Compared for refused edits as well, which proves that nothing was half done.
            EXPECT_STREQ(s->Text(), c.result) << label;
            EXPECT_EQ(s->Length(), std::strlen(c.result)) << label;
            EXPECT_LE(s->Length(), s->Capacity()) << label;
            // A borrowed creator's text is never written.
            EXPECT_STREQ(creator, c.start) << label;
        }
    }
}

TEST_F(StringTest, BorrowedStringBecomesPrivateOnChange)
{
    char creator[] = "shared";
    cString* s = cString::New(creator, true);
    ASSERT_TRUE(s->IsBorrowed());
    // The same pointer, not just equal text: borrowing makes no copy.
    EXPECT_EQ(s->Text(), creator);
    // Even emptying the string must not put a terminator into the creator's array.
    ASSERT_TRUE(s->Assign(""));
    EXPECT_FALSE(s->IsBorrowed());
    EXPECT_STREQ(s->Text(), "");
    EXPECT_STREQ(creator, "shared");
}

TEST_F(StringTest, BufferOfABorrowedStringIsPrivate)
{
    char creator[] = "abc";
    cString* s = cString::New(creator, true);
    // Buffer hands out writable characters, so a borrowed string has to make its private copy
    // here, before the caller writes.
    char* buffer = s->Buffer();
    ASSERT_NE(buffer, nullptr);
    EXPECT_NE(buffer, creator);
    buffer[0] = 'X';
    // The string can't notice writes made through the pointer, so its length is refreshed after
    // them.
    s->UpdateLength();
    EXPECT_STREQ(s->Text(), "Xbc");
    EXPECT_STREQ(creator, "abc");
}

TEST_F(StringTest, CopyOfABorrowedStringOwnsItsCharacters)
{
    // Declared outside the block, because the copy must outlive the array the source borrows from.
    cString* copy;
    {
        char creator[] = "transient";
        cString* s = cString::New(creator, true);
        copy = cString::NewCopy(s);
        ASSERT_NE(copy, nullptr);
        EXPECT_FALSE(copy->IsBorrowed());
        // Overwrites the letters but not the terminator; a copy that still pointed here would read
        // z's.
        std::memset(creator, 'z', sizeof creator - 1);
    }
    EXPECT_STREQ(copy->Text(), "transient");
    EXPECT_EQ(copy->RetainCount(), 1u);
    EXPECT_EQ(mPool.Count(), 1u); // only the borrowed one; the copy is the caller's
    copy->Release();
}

TEST_F(StringTest, AppendingFromItselfSurvivesGrowth)
{
    cString* s = cString::New("abc");
    // The argument points into the string's own buffer. Going from 3 to 6 characters exceeds the
    // capacity, so the old characters must stay readable until they have been copied.
    ASSERT_TRUE(s->Append(s->Text()));
    EXPECT_STREQ(s->Text(), "abcabc");
    // Offset 4 of "abcabc" is "bc". Inserting it at 1 moves the very characters being read, so the
    // result is right only if the source is preserved first.
    ASSERT_TRUE(s->Insert(1, s->Text() + 4));
    EXPECT_STREQ(s->Text(), "abcbcabc");
    // Source and target overlap: the text from offset 2 moves to the front of the same string.
    ASSERT_TRUE(s->Assign(s->Text() + 2));
    EXPECT_STREQ(s->Text(), "cbcabc");
}

TEST_F(StringTest, ReserveRules)
{
    cString* s = cString::New("abcdef");
    // A capacity below the length of 6 is refused rather than cutting the text.
    EXPECT_FALSE(s->Reserve(3));
    EXPECT_TRUE(s->Reserve(6));
    const char* before = s->Text();
    // Asking for the present capacity keeps the buffer, so pointers to the text stay valid.
    EXPECT_TRUE(s->Reserve(s->Capacity()));
    EXPECT_EQ(s->Text(), before);
    EXPECT_TRUE(s->Reserve(100));
    EXPECT_EQ(s->Capacity(), 100u);
    // Reserve can shrink as well, down to the length.
    EXPECT_TRUE(s->Reserve(6));
    EXPECT_EQ(s->Capacity(), 6u);
    EXPECT_STREQ(s->Text(), "abcdef");
    // Adding one for the terminator would wrap this size to 0.
    EXPECT_FALSE(s->Reserve(UINT64_MAX));
}

TEST_F(StringTest, FormatCutsToCapacity)
{
    // Format counts the terminator within the capacity, so 4 leaves room for three digits of
    // 123456.
    cString* s = cString::NewWithCapacity(4);
    EXPECT_TRUE(s->Format("%d", 123456));
    s->UpdateLength();
    EXPECT_STREQ(s->Text(), "123");
    cString* zero = cString::NewWithCapacity(0);
    // Nothing of "abc" fits, yet the call succeeds; the last check shows that output which is
    // empty in itself counts as failure.
    EXPECT_TRUE(zero->Format("%s", "abc"));
    zero->UpdateLength();
    EXPECT_STREQ(zero->Text(), "");
    EXPECT_FALSE(zero->Format("%s", ""));
}

TEST_F(StringTest, SubstringBounds)
{
    cString* s = cString::New("abcde");
    // The arguments are the first and last index, both included, so 1 to 3 gives the three
    // characters "bcd". The last index must be below the length: 4 is the highest for "abcde". A
    // first index above the last is refused.
    EXPECT_EQ(s->Substring(2, 1), nullptr);
    EXPECT_EQ(s->Substring(5, 5), nullptr);
    EXPECT_EQ(s->Substring(0, 5), nullptr);
    cString* all = s->Substring(0, 4);
    ASSERT_NE(all, nullptr);
    EXPECT_STREQ(all->Text(), "abcde");
    all->Release();
    cString* mid = s->Substring(1, 3);
    ASSERT_NE(mid, nullptr);
    EXPECT_STREQ(mid->Text(), "bcd");
    EXPECT_EQ(mid->Capacity(), 3u);
    mid->Release();
}

TEST_F(StringTest, HashIsCachedAndRecomputedAfterChanges)
{
    cString* s = cString::New("");
    // An empty string hashes to 0, although the CRC function gives 0xFFFFFFFF for empty text.
    EXPECT_EQ(s->Hash(), 0u);
    ASSERT_TRUE(s->Assign("abc"));
    EXPECT_EQ(s->Hash(), 0xCADBBE3Du);
    // Appending nothing leaves the hash as it was, while the next append must discard the cached
    // value.
    EXPECT_TRUE(s->Append(""));
    EXPECT_EQ(s->Hash(), 0xCADBBE3Du);
    ASSERT_TRUE(s->Append("d"));
    EXPECT_EQ(s->Hash(), llk::Crc32Text("abcd"));
}

TEST_F(StringTest, Comparisons)
{
    cString* s = cString::New("prefix-body-suffix");
    EXPECT_EQ(s->Compare("prefix-body-suffix"), 0);
    EXPECT_LT(s->Compare("z"), 0);
    EXPECT_EQ(s->CompareStart("prefix"), 0);
    EXPECT_NE(s->CompareStart("body"), 0);
    EXPECT_EQ(s->CompareEnd("suffix"), 0);
    // A start or end longer than the string itself gives exactly -1, with no look at the
    // characters beyond it.
    EXPECT_EQ(s->CompareStart("prefix-body-suffix-and-more"), -1);
    EXPECT_EQ(s->CompareEnd("x-prefix-body-suffix"), -1);
    EXPECT_EQ(s->CompareString(cString::New("prefix-body-suffix")), 0);
    // Null sorts before this text.
    EXPECT_GT(s->Compare(nullptr), 0);
    // The position is both input and output: the search starts at it and a hit replaces it. A miss
    // leaves it unchanged.
    uint64_t position = 0;
    EXPECT_TRUE(s->FindChar(&position, '-'));
    EXPECT_EQ(position, 6u);
    // One past the first hit; starting at 6 would find the same dash again.
    position = 7;
    EXPECT_TRUE(s->FindChar(&position, '-'));
    EXPECT_EQ(position, 11u);
    position = 12;
    EXPECT_FALSE(s->FindChar(&position, '-'));
    EXPECT_EQ(position, 12u);
    // Past the end of the 18 characters, so there is nothing to search.
    position = 99;
    EXPECT_FALSE(s->FindChar(&position, 'p'));
}

TEST(StringFormTest, IsIntegerTable)
{
    // This looks only at the form and differs from parsing: empty text and "1-2" pass here, while
    // the parsers refuse empty text, and leading spaces fail here but are skipped by the parsers.
    // A true result therefore doesn't promise that parsing will succeed.
    const std::pair<const char*, bool> cases[] = {
        {"0x1F", true}, {"0xff", true}, {"0x", false}, {"0xG1", false}, {"12abc", false}, {"1e5", false},
        {" 12", false}, {"-5", true},   {"", true},    {"1-2", true},   {"+-1", false},   {"123", true},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(cString::IsInteger(text), expected) << '"' << text << '"';
    EXPECT_FALSE(cString::IsInteger(nullptr));
}

TEST(StringFormTest, IsFloatTable)
{
    // A decimal point is required, so "1e5" fails and "1.5e3" passes, and a lone point is enough.
    // A minus sign is accepted at the front but not in the exponent.
    const std::pair<const char*, bool> cases[] = {
        {"1.5", true},    {".5", true}, {"1.", true},   {".", true},     {"1e5", false},  {"-1.5e-3", false},
        {"1.2.3", false}, {"", false},  {"-1.5", true}, {"1.5e3", true}, {"1.5x", false},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(cString::IsFloat(text), expected) << '"' << text << '"';
}

TEST(StringParseTest, IntegerTable)
{
    // One text with its expected outcome for the four integer types. Where a flag is false the
    // value beside it is only a filler and is not compared.
    struct Case
    {
        const char* text;
        bool ok64;
        int64_t i64;
        bool okU64;
        uint64_t u64;
        bool ok32;
        int32_t i32;
        bool okU32;
        uint32_t u32;
    };
    // A leading 0 doesn't mean octal: "010" is 10. Decimal text must fit the type's range, so
    // 4294967295 fails for int32_t. Hexadecimal text must fit only its width and fills the bits:
    // 0xFFFFFFFF gives -1 as int32_t but 4294967295 as int64_t, and sixteen F digits give -1 as
    // int64_t. Unsigned types refuse a minus sign, and no sign may follow 0x.
    const Case cases[] = {
        {"0x10", true, 16, true, 16, true, 16, true, 16},
        {"010", true, 10, true, 10, true, 10, true, 10},
        {"  42  ", true, 42, true, 42, true, 42, true, 42},
        {"-1", true, -1, false, 0, true, -1, false, 0},
        {"+7", true, 7, true, 7, true, 7, true, 7},
        {"1e2", false, 0, false, 0, false, 0, false, 0},
        {"12abc", false, 0, false, 0, false, 0, false, 0},
        {"", false, 0, false, 0, false, 0, false, 0},
        {"-", false, 0, false, 0, false, 0, false, 0},
        {"0x", false, 0, false, 0, false, 0, false, 0},
        {"0xG", false, 0, false, 0, false, 0, false, 0},
        {"0x-5", false, 0, false, 0, false, 0, false, 0},
        {"4294967295", true, 4294967295LL, true, 4294967295ULL, false, 0, true, 4294967295U},
        {"4294967296", true, 4294967296LL, true, 4294967296ULL, false, 0, false, 0},
        {"2147483648", true, 2147483648LL, true, 2147483648ULL, false, 0, true, 2147483648U},
        {"-2147483648", true, -2147483648LL, false, 0, true, INT32_MIN, false, 0},
        {"-2147483649", true, -2147483649LL, false, 0, false, 0, false, 0},
        {"0xFFFFFFFF", true, 0xFFFFFFFFLL, true, 0xFFFFFFFFULL, true, -1, true, 0xFFFFFFFFU},
        {"0x100000000", true, 0x100000000LL, true, 0x100000000ULL, false, 0, false, 0},
        {"9223372036854775807", true, INT64_MAX, true, 9223372036854775807ULL, false, 0, false, 0},
        {"9223372036854775808", false, 0, true, 9223372036854775808ULL, false, 0, false, 0},
        {"-9223372036854775808", true, INT64_MIN, false, 0, false, 0, false, 0},
        {"18446744073709551615", false, 0, true, UINT64_MAX, false, 0, false, 0},
        {"18446744073709551616", false, 0, false, 0, false, 0, false, 0},
        {"0xFFFFFFFFFFFFFFFF", true, -1, true, UINT64_MAX, false, 0, false, 0},
        {"0x1FFFFFFFFFFFFFFFF", false, 0, false, 0, false, 0, false, 0},
    };
    for (const Case& c : cases) {
        // No row expects 99, so finding it afterwards shows that a failed parse left the output
        // untouched.
        int64_t i64 = 99;
        uint64_t u64 = 99;
        int32_t i32 = 99;
        uint32_t u32 = 99;
        EXPECT_EQ(cString::ParseInt64(c.text, &i64), c.ok64) << c.text;
        EXPECT_EQ(i64, c.ok64 ? c.i64 : 99) << c.text;
        EXPECT_EQ(cString::ParseUInt64(c.text, &u64), c.okU64) << c.text;
        EXPECT_EQ(u64, c.okU64 ? c.u64 : 99) << c.text;
        EXPECT_EQ(cString::ParseInt32(c.text, &i32), c.ok32) << c.text;
        EXPECT_EQ(i32, c.ok32 ? c.i32 : 99) << c.text;
        EXPECT_EQ(cString::ParseUInt32(c.text, &u32), c.okU32) << c.text;
        EXPECT_EQ(u32, c.okU32 ? c.u32 : 99u) << c.text;
    }
    int64_t unused;
    EXPECT_FALSE(cString::ParseInt64(nullptr, &unused));
    // A missing output is refused even when the text is valid.
    EXPECT_FALSE(cString::ParseInt64("1", nullptr));
}

TEST(StringParseTest, RealTable)
{
    struct Case
    {
        const char* text;
        bool ok;
        double value;
    };
    // Unlike the form check for floats, parsing takes an exponent or digits without a point and
    // skips spaces around the number. 1e999 is beyond the range of double and counts as failure,
    // not as infinity.
    const Case cases[] = {
        {"1.5", true, 1.5},   {"1e2", true, 100.0}, {" -2.25 ", true, -2.25}, {"3", true, 3.0},
        {"1.5x", false, 0.0}, {"", false, 0.0},     {"abc", false, 0.0},      {"1e999", false, 0.0},
    };
    for (const Case& c : cases) {
        double d = 99;
        EXPECT_EQ(cString::ParseDouble(c.text, &d), c.ok) << c.text;
        EXPECT_EQ(d, c.ok ? c.value : 99) << c.text;
        float f = 99;
        EXPECT_EQ(cString::ParseFloat(c.text, &f), c.ok) << c.text;
        EXPECT_EQ(f, c.ok ? static_cast<float>(c.value) : 99.0f) << c.text;
    }
    float f = 0;
    // The largest float is about 3.4e38, so the range check must be made for float and not for
    // double.
    EXPECT_FALSE(cString::ParseFloat("1e39", &f)); // beyond float, within double
}

TEST(StringPrintTest, PrintersRespectTheBufferSize)
{
    char buffer[32];
    // Six decimals are printed whatever the value, so 1.5 takes 8 characters. The returned length
    // leaves out the terminator.
    EXPECT_EQ(cString::FormatDouble(buffer, sizeof buffer, 1.5), 8u);
    EXPECT_STREQ(buffer, "1.500000");
    EXPECT_EQ(cString::FormatFloat(buffer, sizeof buffer, 0.25f), 8u);
    EXPECT_STREQ(buffer, "0.250000");
    // The minimum has no positive counterpart in int64_t, so negating it before printing would
    // overflow. Its 19 digits and the sign make 20.
    EXPECT_EQ(cString::FormatInt64(buffer, sizeof buffer, INT64_MIN), 20u);
    EXPECT_STREQ(buffer, "-9223372036854775808");
    EXPECT_EQ(cString::FormatUInt64(buffer, sizeof buffer, UINT64_MAX), 20u);
    EXPECT_STREQ(buffer, "18446744073709551615");
    EXPECT_EQ(cString::FormatInt32(buffer, sizeof buffer, -42), 3u);
    EXPECT_STREQ(buffer, "-42");
    EXPECT_EQ(cString::FormatUInt32(buffer, sizeof buffer, 4000000000u), 10u);
    EXPECT_STREQ(buffer, "4000000000");

    char small[5];
    // Filled with letters so that the terminator found later must come from the printer.
    std::memset(small, 'x', sizeof small);
    // The result is the length of the whole number, not of what was stored: 7 digits are reported
    // while 5 bytes hold "1234" and the terminator. A result not below the buffer size means the
    // text was cut.
    EXPECT_EQ(cString::FormatUInt64(small, sizeof small, 1234567), 7u);
    EXPECT_STREQ(small, "1234");
    EXPECT_EQ(cString::FormatFloat(small, sizeof small, 1.0f), 8u);
    EXPECT_STREQ(small, "1.00");
    // With no buffer the call only measures, which lets a caller find the size needed.
    EXPECT_EQ(cString::FormatInt32(nullptr, 0, 12345), 5u);
}
