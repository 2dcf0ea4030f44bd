// Where LrxC's build of the runtime kit differs from the kit's own behaviour.
#include "llk/AutoreleasePool.h"
#include "llk/Object.h"
#include "llk/String.h"

#include <gtest/gtest.h>

namespace {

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
        uint32_t value = 99;
        EXPECT_EQ(llk::cString::ParseUInt32(c.text, &value), c.ok) << '"' << c.text << '"';
        EXPECT_EQ(value, c.ok ? c.value : 99u) << '"' << c.text << '"';
    }
    uint32_t value = 0;
    EXPECT_FALSE(llk::cString::ParseUInt32(nullptr, &value));
}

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
        object = llk::Retained(llk::cString::New("kept"));
    }
    ASSERT_NE(object, nullptr);
    ASSERT_EQ(object->RetainCount(), 1u);
    object->Retain();
    object->Autorelease(); // no pool on this thread now
    EXPECT_EQ(object->RetainCount(), 2u);
    object->Release();
    object->Release();
}

} // namespace
