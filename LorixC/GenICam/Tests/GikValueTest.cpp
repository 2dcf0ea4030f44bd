// Engine values: readers, comparisons, parsing and copies.
#include "GikTestSupport.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <llk/String.h>

namespace gik::test {
namespace {

using ValueTest = EngineTest;

constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
// As a double this rounds up to 2^64, which is why the table expects 18446744073709551616.0 for
// it.
constexpr uint64_t kAllOnes = std::numeric_limits<uint64_t>::max();

// Every value is read in all four ways, whatever its own type. Readings beyond the target range
// stop at its limit: 2^63 gives the int64 maximum but fits uint64 exactly, and -3 gives 0 as
// unsigned. Fractions are cut toward zero, so -2.9 gives -2, and -0.5 gives 0 though it is true as
// a boolean.
TEST_F(ValueTest, ReadersSaturateOrGiveTheNeutralResult)
{
    struct tCase
    {
        cValue* value;
        bool b;
        int64_t i;
        uint64_t u;
        double d;
    } const cases[] = {
        {cValue::NewBool(true), true, 1, 1, 1.0},
        {cValue::NewBool(false), false, 0, 0, 0.0},
        {cValue::NewInt64(-3), true, -3, 0, -3.0},
        {cValue::NewUInt64(kAllOnes), true, kMax, kAllOnes, 18446744073709551616.0},
        {cValue::NewFloat(9223372036854775808.0), true, kMax, uint64_t(1) << 63, 9223372036854775808.0},
        {cValue::NewFloat(-9.3e18), true, kMin, 0, -9.3e18},
        {cValue::NewFloat(18446744073709551616.0), true, kMax, kAllOnes, 18446744073709551616.0},
        {cValue::NewFloat(-0.5), true, 0, 0, -0.5},
        {cValue::NewFloat(2.9), true, 2, 2, 2.9},
        {cValue::NewFloat(-2.9), true, -2, 0, -2.9},
        {cValue::New(), false, 0, 0, 0.0},
        {cValue::NewFromText("abc", true), false, 0, 0, 0.0},
    };
    for (const tCase& c : cases) {
        ASSERT_NE(c.value, nullptr);
        EXPECT_EQ(c.value->GetBool(), c.b);
        EXPECT_EQ(c.value->GetInt64(), c.i);
        EXPECT_EQ(c.value->GetUInt64(), c.u);
        EXPECT_DOUBLE_EQ(c.value->GetFloat(), c.d);
    }
    // A NaN is true and has no integer reading beyond 0.
    cValue* nan = cValue::NewFloat(std::nan(""));
    // NaN needs a case of its own, because ordered comparisons with it are false and a plain check
    // against the limits would let it through to the conversion.
    EXPECT_TRUE(nan->GetBool());
    EXPECT_EQ(nan->GetInt64(), 0);
    EXPECT_EQ(nan->GetUInt64(), 0u);
}

// Zero counts as positive, so 0 is free to mean that the value has no sign at all, as for
// booleans, text and empty values. NaN gives 1, since it is not below zero.
TEST_F(ValueTest, SignOfEachType)
{
    EXPECT_EQ(cValue::NewInt64(0)->Sign(), 1);
    EXPECT_EQ(cValue::NewInt64(-1)->Sign(), -1);
    EXPECT_EQ(cValue::NewUInt64(0)->Sign(), 1);
    EXPECT_EQ(cValue::NewFloat(-0.1)->Sign(), -1);
    EXPECT_EQ(cValue::NewFloat(std::nan(""))->Sign(), 1);
    EXPECT_EQ(cValue::NewBool(true)->Sign(), 0);
    EXPECT_EQ(cValue::New()->Sign(), 0);
    EXPECT_EQ(cValue::NewFromText("x", false)->Sign(), 0);
}

TEST_F(ValueTest, EqualsFollowsTheWidestType)
{
    EXPECT_TRUE(cValue::Equals(cValue::NewInt64(5), cValue::NewUInt64(5)));
    // Compared as integers both would be cut to 1 and match.
    EXPECT_FALSE(cValue::Equals(cValue::NewFloat(1.0), cValue::NewFloat(1.5)));
    EXPECT_TRUE(cValue::Equals(cValue::NewFloat(1.0), cValue::NewInt64(1)));
    // Text is not parsed for a comparison, so equal digits do not help.
    EXPECT_FALSE(cValue::Equals(cValue::NewFromText("5", false), cValue::NewInt64(5)));
    // Empty values equal nothing, not even each other.
    EXPECT_FALSE(cValue::Equals(cValue::New(), cValue::New()));
    EXPECT_TRUE(cValue::Equals(cValue::NewFromText("ab", false), cValue::NewFromText("ab", true)));
    EXPECT_FALSE(cValue::Equals(cValue::NewFromText("ab", false), cValue::NewFromText("abc", false)));
    // Both have the same 64 bits, so converting -1 to unsigned would wrongly make them equal.
    EXPECT_FALSE(cValue::Equals(cValue::NewInt64(-1), cValue::NewUInt64(kAllOnes)));
    EXPECT_TRUE(cValue::Equals(cValue::NewBool(true), cValue::NewUInt64(1)));
}

// Text becomes a number only if the flag asks for it and the whole form is known. Hexadecimal,
// signed and decimal forms are; the exponent in 1e5 is not, so that stays text, as does the empty
// string.
TEST_F(ValueTest, ParseChoosesTheKindOfText)
{
    struct tCase
    {
        const char* text;
        bool numbers;
        int32_t type;
        double number;
    } const cases[] = {
        {"0x1F", true, cValue::kInt64, 31}, {"1.5", true, cValue::kFloat, 1.5},
        {"-12", true, cValue::kInt64, -12}, {"abc", true, cValue::kString, 0},
        {"12", false, cValue::kString, 0},  {"1e5", true, cValue::kString, 0},
        {"", true, cValue::kString, 0},
    };
    for (const auto& c : cases) {
        cValue* value = cValue::NewFromText(c.text, c.numbers);
        ASSERT_NE(value, nullptr) << c.text;
        EXPECT_EQ(value->Type(), c.type) << c.text;
        if (c.type == cValue::kString) {
            const char* text = nullptr;
            ASSERT_TRUE(value->GetString(&text));
            EXPECT_STREQ(text, c.text);
        } else {
            // GetFloat reads integers too, so one number column serves both kinds.
            EXPECT_DOUBLE_EQ(value->GetFloat(), c.number) << c.text;
        }
    }
}

TEST_F(ValueTest, SettersReplaceTextAndCopiesAreOwned)
{
    cValue* value = cValue::NewFromText("text", false);
    ASSERT_TRUE(value->IsString());
    ASSERT_TRUE(value->SetInt64(7));
    EXPECT_FALSE(value->IsString());
    // The setter must drop the old text along with the type, or the value would still hand out a
    // string.
    EXPECT_EQ(value->GetStringObject(), nullptr);
    EXPECT_EQ(value->Type(), cValue::kInt64);
    EXPECT_EQ(value->GetInt64(), 7);

    llk::cString* shared = llk::cString::New("shared");
    // The holder keeps this very string object, while Copy below makes a string of its own with
    // equal text.
    cValue* holder = cValue::NewWithString(shared);
    EXPECT_EQ(holder->GetStringObject(), shared);
    EXPECT_EQ(cValue::NewWithString(nullptr), nullptr);

    cValue* copy = holder->Copy();
    ASSERT_NE(copy, nullptr);
    // Copy hands over one reference that the caller must release, unlike the values made by New,
    // which the tests never release.
    EXPECT_EQ(copy->RetainCount(), 1u);
    EXPECT_NE(copy->GetStringObject(), shared);
    EXPECT_TRUE(cValue::Equals(copy, holder));
    copy->Release();

    cValue* empty = cValue::New()->Copy();
    EXPECT_TRUE(empty->IsEmpty());
    // An empty value also reports kInt64, so only IsEmpty tells it from a stored 0.
    EXPECT_EQ(empty->Type(), cValue::kInt64);
    empty->Release();

    EXPECT_EQ(value->ClassCode(), 0x10000000u);
    EXPECT_STREQ(value->ClassName(), "cValue");
}

} // namespace
} // namespace gik::test
