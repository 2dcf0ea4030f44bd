/*
 * Checks how versions are parsed, compared, padded and printed, mostly from tables of cases. A
 * parsed version must lie between a minimum and a maximum count of components, and a refused text
 * is compared by its failure message. SCOPED_TRACE names the text of a failing parse case.
 */
#include "KPX/System/Exception.h"
#include "KPX/Tools/Version.h"

#include <gtest/gtest.h>

#include "FailureOf.h"

#include <cstdint>
#include <string>
#include <vector>

using KPX::Tools::Version;

namespace {

std::string ParseFailure(const std::string& text, std::uint64_t minCount, std::uint64_t maxCount)
{
    return KpxTest::FailureOf([&] { Version(text, '.', minCount, maxCount); });
}

} // namespace

// Blanks around the text and empty components are dropped, so "1..2" counts as two. The base is
// chosen for each component: in "10.1a" the first stays decimal 10, while the letter makes the
// second hexadecimal, 1 * 16 + 10 = 26. An empty text passes only because its minimum is 0, and
// gives an invalid version.
TEST(Version, ParseTable)
{
    const struct {
        const char* text;
        std::uint64_t minCount, maxCount;
        std::vector<std::uint64_t> components;
    } cases[] = {
        {"  1.2.3 \t", 2, 3, {1, 2, 3}},
        {"1..2", 2, 3, {1, 2}},
        {".1.2.", 2, 3, {1, 2}},
        {"1.F", 2, 3, {1, 15}},
        {"10.1a", 2, 3, {10, 26}},
        {"", 0, 3, {}},
        {"18446744073709551615.ffffffffffffffff", 2, 2, {UINT64_MAX, UINT64_MAX}},
        {"3.4.5.6", 3, 4, {3, 4, 5, 6}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const Version version(c.text, '.', c.minCount, c.maxCount);
        EXPECT_EQ(c.components, version.GetComponents(0));
        EXPECT_EQ(!c.components.empty(), version.IsValid());
    }
}

// Blanks inside the text, signs and a "0x" prefix are refused. The first two cases break the count
// limits: four components against a maximum of 3, one against a minimum of 2.
TEST(Version, ParseFailures)
{
    const struct {
        const char* text;
        std::uint64_t minCount, maxCount;
    } cases[] = {
        {"1.2.3.4", 2, 3},
        {"1", 2, 3},
        {"1.x", 2, 3},
        {"0x1.2", 2, 3},
        {"1.-2", 2, 3},
        {"1 .2", 2, 3},
        {"", 1, 3},
        // One more than 64 bits can hold, in each base.
        {"18446744073709551616.1", 2, 3},
        {"1.1000000000000000a", 2, 3},
        {"99999999999999999999999.1", 2, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ("Invalid version string passed.", ParseFailure(c.text, c.minCount, c.maxCount));
    }
}

// Missing components count as 0, and components compare as numbers, so 1.2 is below 1.10.
// UINT64_MAX against 1 would come out negative if the result were a signed 64-bit difference.
TEST(Version, CompareTable)
{
    const struct {
        Version a, b;
        int result;
    } cases[] = {
        {Version(1, 2), Version(1, 2, 0), 0},
        {Version(1, 2), Version(1, 10), -1},
        {Version(1, 10), Version(1, 2), 1},
        {Version(2), Version(1, 99, 99), 1},
        {Version(), Version(), 0},
        {Version(), Version(std::uint64_t{0}, 0), 0},
        {Version(UINT64_MAX), Version(1), 1},
        {Version(1, 2, 3, 4), Version(1, 2, 3, 5), -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.result, c.a.Compare(c.b));
        EXPECT_EQ(c.result == 0, c.a == c.b);
        EXPECT_EQ(c.result != 0, c.a != c.b);
        EXPECT_EQ(c.result < 0, c.a < c.b);
        EXPECT_EQ(c.result <= 0, c.a <= c.b);
        EXPECT_EQ(c.result > 0, c.a > c.b);
        EXPECT_EQ(c.result >= 0, c.a >= c.b);
    }
}

TEST(Version, ComponentsAndText)
{
    const Version version(1, 2);
    EXPECT_EQ(0u, version.GetComponent(5));
    EXPECT_EQ(2u, version.GetComponent(1));
    // The count is a minimum: 4 pads with zeros, 1 cuts nothing off.
    EXPECT_EQ((std::vector<std::uint64_t>{1, 2, 0, 0}), version.GetComponents(4));
    EXPECT_EQ((std::vector<std::uint64_t>{1, 2}), version.GetComponents(1));
    EXPECT_EQ("1.2.0.0", version.ToString('.', 4));
    EXPECT_EQ("1_2", version.ToString('_', 0));
    EXPECT_EQ("", Version().ToString('.', 0));
    EXPECT_EQ("0.0", Version().ToString('.', 2));

    const std::uint64_t parts[] = {4, 5, 6};
    // Only the first two of the three parts are taken.
    EXPECT_EQ("4.5", Version(parts, 2).ToString('.', 0));
    EXPECT_FALSE(Version(nullptr, 0).IsValid());
    EXPECT_EQ("No components passed.", KpxTest::FailureOf([] { Version(nullptr, 1); }));
    Version copy;
    copy = version;
    EXPECT_EQ(version, copy);
}
