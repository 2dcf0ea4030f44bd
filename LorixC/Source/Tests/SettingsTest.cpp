// Scheduler limits and the listener switch read from configuration bundles.
#include "Helper.h"
#include "llk/AutoreleasePool.h"
#include "llk/LibraryConfiguration.h"
#include "llk/XMLBundle.h"

#include <gtest/gtest.h>

namespace lrx::test {
namespace {

// Checks how cHelper turns configuration text into scheduler limits and into the choice of the
// union listener. Each case fills an empty bundle with the keys it needs, passes it to a static
// reader and compares the result. A null text in a case means that the key is left out, which is
// how the defaults are reached.
struct tSchedulerCase
{
    const char* min;
    const char* max;
    const char* stride;
    const char* timeout;
    llk::tSchedulerSettings expected;
};

TEST(SchedulerSettings, AreClampedAsConfigured)
{
    // Limits given in reverse are exchanged, so 10 and 4 become 4 and 10. Stride is held within 5
    // to 32 and timeout within 10 to 200: 4 and 9 rise to 5 and 10, 100 and 1000 fall to 32 and
    // 200. Text that is no plain number, "-1" and "" included, gives the default.
    const tSchedulerCase cases[] = {
        {nullptr, nullptr, nullptr, nullptr, {1, 6, 5, 150, 4}},
        {"10", "4", nullptr, nullptr, {4, 10, 5, 150, 4}},
        {"40", "50", nullptr, nullptr, {40, 32, 5, 150, 4}},
        {"0", "0", nullptr, nullptr, {1, 1, 5, 150, 4}},
        {"0", "100", nullptr, nullptr, {1, 32, 5, 150, 4}},
        {nullptr, nullptr, "0", "0", {1, 6, 5, 10, 4}},
        {nullptr, nullptr, "4", "9", {1, 6, 5, 10, 4}},
        {nullptr, nullptr, "5", "10", {1, 6, 5, 10, 4}},
        {nullptr, nullptr, "100", "1000", {1, 6, 32, 200, 4}},
        {nullptr, nullptr, "32", "200", {1, 6, 32, 200, 4}},
        {"x", "-1", "junk", "", {1, 6, 5, 150, 4}},
    };
    for (const tSchedulerCase& c : cases) {
        // One pool for each case, so autoreleased objects do not pile up over the loop.
        llk::cAutoreleasePool pool;
        llk::cXMLBundle* bundle = llk::cXMLBundle::NewEmpty(nullptr);
        ASSERT_NE(bundle, nullptr);
        const std::pair<const char*, const char*> keys[] = {{llk::kKeyConcurrencyMin, c.min},
                                                            {llk::kKeyConcurrencyMax, c.max},
                                                            {llk::kKeySchedulerStride, c.stride},
                                                            {llk::kKeySchedulerTimeout, c.timeout}};
        for (const auto& [key, text] : keys) {
            // An empty string is still written, which keeps it distinct from a key that is absent.
            if (text) {
                ASSERT_TRUE(bundle->SetText(key, text));
            }
        }
        // No case expects 99, so a field the reader leaves unset is caught.
        llk::tSchedulerSettings settings{99, 99, 99, 99, 99};
        cHelper::ReadSchedulerSettings(bundle, &settings);
        const auto describe =
            ::testing::PrintToString(std::vector<const char*>{c.min, c.max, c.stride, c.timeout});
        EXPECT_EQ(settings.minimum, c.expected.minimum) << describe;
        EXPECT_EQ(settings.maximum, c.expected.maximum) << describe;
        EXPECT_EQ(settings.stride, c.expected.stride) << describe;
        EXPECT_EQ(settings.timeout, c.expected.timeout) << describe;
        // No key sets the priority; it is 4 whatever the bundle holds.
        EXPECT_EQ(settings.priority, 4u) << describe;
    }
}

TEST(SchedulerSettings, NoConfigurationGivesTheDefaults)
{
    // Zero is none of the defaults, so each field must really be written without a bundle.
    llk::tSchedulerSettings settings{0, 0, 0, 0, 0};
    cHelper::ReadSchedulerSettings(nullptr, &settings);
    EXPECT_EQ(settings.minimum, 1u);
    EXPECT_EQ(settings.maximum, 6u);
    EXPECT_EQ(settings.stride, 5u);
    EXPECT_EQ(settings.timeout, 150u);
    EXPECT_EQ(settings.priority, 4u);
}

TEST(ProducerUnion, OnlyFalseTurnsTheUnionListenerOff)
{
    EXPECT_TRUE(cHelper::UnionListenerWanted(nullptr));
    // Both spellings of false switch it off, while an unrelated word such as "no" leaves it on.
    const std::pair<const char*, bool> cases[] = {
        {"true", true}, {"True", true}, {"false", false}, {"False", false}, {"no", true}};
    for (const auto& [text, wanted] : cases) {
        llk::cAutoreleasePool pool;
        llk::cXMLBundle* bundle = llk::cXMLBundle::NewEmpty(nullptr);
        ASSERT_TRUE(bundle->SetText(llk::kKeyProducerUnion, text));
        EXPECT_EQ(cHelper::UnionListenerWanted(bundle), wanted) << text;
    }
}

} // namespace
} // namespace lrx::test
