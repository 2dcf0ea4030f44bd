/*
 * Checks that a handle carries its kind in the top four bits and a serial below it, and that
 * cHandleCounters counts serials separately for each kind. Every test makes its own counters, so
 * serials start at 1 unless the test moves a counter with SetLast.
 */
#include "HandleEncoding.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

namespace {

TEST(HandleEncoding, SerialsCountPerKindFromOne)
{
    lrx::cHandleCounters counters;
    LrxHandle h = 0;
    ASSERT_EQ(counters.Next(lrx::kClassRemoteDeviceProxy, &h), 0u);
    EXPECT_EQ(h, 0x5000000000000001ull);
    ASSERT_EQ(counters.Next(lrx::kClassSystemProxy, &h), 0u);
    EXPECT_EQ(h, 0x2000000000000001ull);
    ASSERT_EQ(counters.Next(lrx::kClassRemoteDeviceProxy, &h), 0u);
    EXPECT_EQ(h, 0x5000000000000002ull);
    ASSERT_EQ(counters.Next(lrx::kClassStreamProxy, &h), 0u);
    EXPECT_EQ(lrx::HandleKind(h), 6u);
    ASSERT_EQ(counters.Next(lrx::kClassSupervisorProxy, &h), 0u);
    EXPECT_EQ(h, LRXC_SUPERVISOR_HANDLE);
}

TEST(HandleEncoding, ClassesWithoutHandlesAndExhaustedKinds)
{
    lrx::cHandleCounters counters;
    LrxHandle h = 7;
    EXPECT_EQ(counters.Next(0x20000007, &h), 12u) << "an actor class";
    EXPECT_EQ(h, 7u);
    // One below the mask leaves a single serial. The next call hands out kSerialMask itself, which
    // gives 3 followed by fifteen F digits, and later calls answer 3 and leave the output as it
    // was.
    counters.SetLast(lrx::kKindInterface, lrx::kSerialMask - 1);
    ASSERT_EQ(counters.Next(lrx::kClassInterfaceProxy, &h), 0u);
    EXPECT_EQ(h, 0x3FFFFFFFFFFFFFFFull);
    EXPECT_EQ(counters.Next(lrx::kClassInterfaceProxy, &h), 3u);
    EXPECT_EQ(counters.Next(lrx::kClassInterfaceProxy, &h), 3u) << "the counter stays at its end";
    EXPECT_EQ(h, 0x3FFFFFFFFFFFFFFFull);
}

TEST(HandleEncoding, ConcurrentCallersNeverShareASerial)
{
    lrx::cHandleCounters counters;
    std::vector<std::vector<LrxHandle>> got(4);
    std::vector<std::thread> threads;
    for (auto& list : got)
        threads.emplace_back([&counters, &list] {
            for (int i = 0; i < 1000; ++i) {
                LrxHandle h = 0;
                if (counters.Next(lrx::kClassDeviceProxy, &h) == 0)
                    list.push_back(h);
            }
        });
    for (auto& t : threads)
        t.join();
    std::set<LrxHandle> all;
    for (const auto& list : got)
        all.insert(list.begin(), list.end());
    // The set drops duplicates, so 4 threads with 1000 handles each leave 4000 entries only if no
    // serial was given twice.
    EXPECT_EQ(all.size(), 4000u);
    EXPECT_EQ(*all.rbegin(), lrx::MakeHandle(lrx::kKindLocalDevice, 4000));
}

} // namespace
