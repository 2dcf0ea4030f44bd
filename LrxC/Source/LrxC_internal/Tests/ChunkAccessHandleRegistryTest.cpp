/*
 * Checks that the registry counts handles up from 0x8000000000000001 and finds the object behind
 * each one until it is removed or cleared. One test walks through insert, remove and clear on a
 * single thread; the other has four threads insert into one shared registry and then compares the
 * handles they got.
 */
#include "ChunkAccessHandleRegistry.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

namespace {

llk::pObject* Tag(uintptr_t n)
{
    return reinterpret_cast<llk::pObject*>(n * 16); // never dereferenced
}

TEST(ChunkAccessHandles, RiseFromTheFirstAndSurviveClear)
{
    lrx::cChunkAccessHandleRegistry registry;
    const LrxHandle first = registry.Insert(Tag(1));
    EXPECT_EQ(first, 0x8000000000000001ull);
    EXPECT_EQ(registry.Find(first), Tag(1));
    registry.Remove(first);
    EXPECT_EQ(registry.Find(first), nullptr);
    EXPECT_EQ(registry.Insert(Tag(2)), 0x8000000000000002ull) << "rising, whether or not the earlier one ended";
    registry.Clear();
    // Clear drops the entries but not the counter, so a handle kept from before it cannot match a
    // newer object.
    EXPECT_EQ(registry.Insert(Tag(3)), 0x8000000000000003ull);
    EXPECT_EQ(registry.Find(0x8000000000000002ull), nullptr);
    EXPECT_EQ(registry.Find(0), nullptr);
}

TEST(ChunkAccessHandles, ConcurrentCallbacksGetDifferentHandles)
{
    lrx::cChunkAccessHandleRegistry registry;
    std::vector<std::vector<LrxHandle>> got(4);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < got.size(); ++t)
        threads.emplace_back([&, t] {
            for (uintptr_t i = 1; i <= 500; ++i) {
                // Thread 0 uses 1 to 500 and thread 3 uses 3001 to 3500, so no two threads insert
                // the same tag.
                const LrxHandle h = registry.Insert(Tag(t * 1000 + i));
                got[t].push_back(h);
                EXPECT_EQ(registry.Find(h), Tag(t * 1000 + i));
            }
        });
    for (auto& thread : threads)
        thread.join();
    std::set<LrxHandle> all;
    for (const auto& list : got)
        all.insert(list.begin(), list.end());
    EXPECT_EQ(all.size(), 2000u);
    EXPECT_EQ(all.count(0), 0u);
}

} // namespace
