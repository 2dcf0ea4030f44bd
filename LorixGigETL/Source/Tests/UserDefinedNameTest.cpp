// The user-defined name kept for the display name: the part of a write that
// falls into the field replaces it, nothing else does.
#include "UserDefinedName.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>

using gige::UserDefinedName;

TEST(UserDefinedName, WritesReplaceTheBytesThatFallIntoTheField)
{
    const struct
    {
        const char* name;
        uint64_t address;
        std::string bytes;
        std::string field; // the 16 bytes afterwards, from "abcdefghijklmnop"
    } cases[] = {
        {"the whole field", 0xE8, "ABCDEFGHIJKLMNOP", "ABCDEFGHIJKLMNOP"},
        {"one word inside", 0xEC, "WXYZ", "abcdWXYZijklmnop"},
        {"starting before it", 0xE4, "12345678", "5678efghijklmnop"},
        {"running past its end", 0xF4, "12345678", "abcdefghijkl1234"},
        {"covering it and more", 0xE0, std::string(32, '#'), std::string(16, '#')},
        {"just before it", 0xE4, "1234", "abcdefghijklmnop"},
        {"just after it", 0xF8, "1234", "abcdefghijklmnop"},
        {"wrapping the address space", UINT64_MAX - 1, "1234", "abcdefghijklmnop"},
    };
    for (const auto& c : cases) {
        UserDefinedName name("abcdefghijklmnop");
        name.Written(c.address, c.bytes.data(), c.bytes.size());
        const UserDefinedName::Field f = name.Get();
        EXPECT_EQ(std::string(f.data(), f.size()), c.field) << c.name;
    }
    UserDefinedName name("abcdefghijklmnop");
    name.Written(0xE8, nullptr, 16);
    name.Set("Line 3\0\0\0\0\0\0\0\0\0");
    EXPECT_EQ(std::string(name.Get().data()), "Line 3");
}
