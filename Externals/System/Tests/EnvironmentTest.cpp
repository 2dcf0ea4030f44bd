/*
 * Checks the byte swapping, the file name rules and the character sets behind Environment. The
 * swap and the names run through tables, where each row holds an input and the answers expected
 * for it. The last test looks at the static data directly, to pin the sizes of the sets.
 */
#include "KPX/System/Environment.h"
#include "KPX/System/Exception.h"

#include <gtest/gtest.h>

#include "FailureOf.h"

#include <cstdint>
#include <string>
#include <vector>

using KPX::System::Environment;

TEST(Environment, ByteOrderAndSwap)
{
    EXPECT_EQ(0, Environment::GetByteOrder());
    const struct {
        std::vector<std::uint8_t> in, out;
    } cases[] = {
        {{}, {}},
        {{1}, {1}},
        {{1, 2, 3}, {3, 2, 1}},
        {{1, 2, 3, 4}, {4, 3, 2, 1}},
    };
    for (const auto& c : cases) {
        std::vector<std::uint8_t> bytes = c.in;
        std::uint8_t dummy = 0;
        // data() of an empty vector may be null, and a null pointer is what the last check expects
        // to be refused. The dummy byte gives the empty row a real address with size 0.
        Environment::SwapByteOrder(bytes.empty() ? &dummy : bytes.data(), bytes.size());
        EXPECT_EQ(c.out, bytes);
    }
    EXPECT_EQ("No data passed.", KpxTest::FailureOf([] { Environment::SwapByteOrder(nullptr, 4); }));
}

TEST(Environment, NameChecks)
{
    struct Case {
        std::string name;
        bool native, posix, windows, portable, directory, file;
    };
    // The flags follow the field order of Case. A name can pass one rule and fail the next:
    // "file.txt" is a portable file name but no directory name, and "file.text" passes as portable
    // yet fails both narrower checks. The row with an embedded null gives its length, 6, because a
    // plain literal would end at "nul".
    const std::vector<Case> cases = {
        {"", false, false, false, false, false, false},
        {".", true, true, true, true, true, false},
        {"..", true, true, true, true, true, false},
        {"name", true, true, true, true, true, true},
        {"file.txt", true, true, true, true, false, true},
        {"file.text", true, true, true, true, false, false},
        {"a.b.c", true, true, true, true, false, false},
        {".hidden", true, true, true, false, false, false},
        {"-dash", true, true, true, false, false, false},
        {"dot.", true, true, false, false, false, false},
        {" lead", false, false, false, false, false, false},
        {"trail ", true, false, false, false, false, false},
        {"c:d", true, false, false, false, false, false},
        {"what?", true, false, true, false, false, false},
        {"a/b", false, false, false, false, false, false},
        {"back\\slash", true, false, false, false, false, false},
        {std::string("nul\0in", 6), true, false, false, false, false, false},
        {"tab\there", true, false, false, false, false, false},
    };
    for (const Case& c : cases) {
        // Names the row in a failure message, since the six checks below look alike for every row.
        SCOPED_TRACE("name '" + c.name + "'");
        EXPECT_EQ(c.native, Environment::IsNativeName(c.name));
        EXPECT_EQ(c.posix, Environment::IsPortablePosixName(c.name));
        EXPECT_EQ(c.windows, Environment::IsWindowsName(c.name));
        EXPECT_EQ(c.portable, Environment::IsPortableName(c.name));
        EXPECT_EQ(c.directory, Environment::IsPortableDirectoryName(c.name));
        EXPECT_EQ(c.file, Environment::IsPortableFileName(c.name));
    }
}

TEST(Environment, CharacterSets)
{
    const auto data = Environment::_GetStaticData();
    EXPECT_EQ(39u, data->invalidWindowsCharacters.size());
    // The null character belongs to the set and is its last element, so the set must be built with
    // an explicit length; reading it as a C string would drop it.
    EXPECT_EQ('\0', data->invalidWindowsCharacters.back());
    EXPECT_EQ(65u, data->portablePosixCharacters.size());
}
