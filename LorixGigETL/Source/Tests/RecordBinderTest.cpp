/*
 * Tests the binder, which hands out 64-bit keys for zero-filled records of a fixed size, and the
 * record map that can also be used without it. A key is a base in the top byte plus a counter that
 * runs between two limits. Bind makes the key and its record, Find and Unbind go by key, and
 * RecordAt goes by position in insertion order. The map tests cover what the binder hides: the
 * record pool, the depth limit of the tree and the cursor that reads by index start from.
 */
#include "RecordBinder.h"

#include "HandleRecords.h"

#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <vector>

namespace {

using llk::gige::cRecordBinder;
using llk::gige::cRecordMap;

// The fields fill 8 + 4 + 20 = 32 bytes without padding, so comparing whole records with memcmp is
// meaningful.
struct Payload
{
    uint64_t key;
    uint32_t stamp;
    uint8_t rest[20];
};

// Each bind here is the first of its kind, yet the counters run 1, 2, 3: the kind only sets the
// top byte.
TEST(RecordBinder, FirstHandlesShareOneCounterAcrossKinds)
{
    auto table = cRecordBinder::New(sizeof(gige::ModuleRecord), 128, gige::kFirstCounter, gige::kLastCounter);
    ASSERT_TRUE(table);
    uint64_t key = 0;
    ASSERT_EQ(table->Bind(&key, gige::KindBase(gige::kKindSystem)), 0);
    EXPECT_EQ(key, 0x0100000000000001ull);
    ASSERT_EQ(table->Bind(&key, gige::KindBase(gige::kKindInterface)), 0);
    EXPECT_EQ(key, 0x0200000000000002ull);
    // A base inside the key range is refused without moving the counter.
    uint64_t untouched = 77;
    // 12 is the code for a refused base; the caller's key stays as it was.
    EXPECT_EQ(table->Bind(&untouched, 5), 12);
    EXPECT_EQ(untouched, 77u);
    ASSERT_EQ(table->Bind(&key, gige::KindBase(gige::kKindDevice)), 0);
    EXPECT_EQ(key, 0x0300000000000003ull);
}

// The binder against std::map over rising keys with random removals.
TEST(RecordBinder, MatchesStdMapUnderRisingKeysAndRandomRemoval)
{
    // The upper limit fills the low 56 bits and leaves the top byte to the base. The steps below
    // come nowhere near it, so no wrap occurs in this test.
    auto table = cRecordBinder::New(sizeof(Payload), 128, 1, 0x00FFFFFFFFFFFFFFull);
    ASSERT_TRUE(table);
    std::map<uint64_t, uint32_t> model;
    std::vector<uint64_t> order; // binding order of live keys
    // The fixed seed repeats the same steps on every run, so a failure can be reproduced.
    std::mt19937 rng(1234);
    for (uint32_t step = 0; step < 20000; ++step) {
        // Below 40 live records every step binds; from there on about two steps in three do, so
        // the table keeps growing while removals free records for reuse.
        if (model.size() < 40 || rng() % 3 != 0) {
            uint64_t key = 0;
            // The base is one of 1 to 8, so the counter rises from bind to bind but the whole key
            // need not: base 7 with counter 5 lies above base 2 with counter 6.
            ASSERT_EQ(table->Bind(&key, uint64_t(rng() % 8 + 1) << 56), 0);
            ASSERT_EQ(model.count(key), 0u);
            auto* p = static_cast<Payload*>(table->Find(key));
            ASSERT_NE(p, nullptr);
            // Every new record starts zero-filled, pooled ones included.
            const Payload zero{};
            ASSERT_EQ(std::memcmp(p, &zero, sizeof zero), 0);
            p->key = key;
            p->stamp = step;
            // Dirties the record, so that one reused without clearing would fail the zero check
            // above.
            std::memset(p->rest, 0xAB, sizeof p->rest);
            model[key] = step;
            order.push_back(key);
        } else {
            const size_t victim = rng() % order.size();
            const uint64_t key = order[victim];
            // Erasing keeps the others in sequence; swapping in the last key would spoil the
            // binding order compared below.
            order.erase(order.begin() + long(victim));
            model.erase(key);
            ASSERT_EQ(table->Unbind(key), 1);
            // A second removal finds nothing and reports 0.
            ASSERT_EQ(table->Unbind(key), 0);
            ASSERT_EQ(table->Find(key), nullptr);
        }
        // The full comparison visits every live record, so it runs only at steps 0, 997, 1994 and
        // so on, 21 times in all.
        if (step % 997 == 0) {
            ASSERT_EQ(table->Count(), model.size());
            for (auto [key, stamp] : model) {
                auto* p = static_cast<Payload*>(table->Find(key));
                ASSERT_NE(p, nullptr);
                ASSERT_EQ(p->key, key);
                ASSERT_EQ(p->stamp, stamp);
            }
            // Walking by index gives binding order.
            for (uint32_t i = 0; i < order.size(); ++i) {
                uint64_t key = 0;
                ASSERT_NE(table->RecordAt(i, &key), nullptr);
                ASSERT_EQ(key, order[i]);
            }
            ASSERT_EQ(table->RecordAt(uint32_t(order.size())), nullptr);
            // Rebuilding at the limit keeps the depth logarithmic.
            if (table->Count() > 1) {
                ASSERT_LE(table->Map().Height(), 2 * table->Map().DepthLimit());
            }
        }
    }
}

TEST(RecordBinder, WrapSkipsBusyCountersAndFailsWhenAllAreBusy)
{
    auto table = cRecordBinder::New(sizeof(Payload), 4, 1, 8);
    ASSERT_TRUE(table);
    const uint64_t base = uint64_t(7) << 56;
    uint64_t keys[8];
    for (auto& k : keys)
        ASSERT_EQ(table->Bind(&k, base), 0);
    // The eighth bind has reached the upper limit, so the next one has to wrap.
    EXPECT_EQ(keys[7], base + 8);
    // Counters 3 and 6 become free; after the wrap only those are handed out.
    ASSERT_EQ(table->Unbind(base + 3), 1);
    ASSERT_EQ(table->Unbind(base + 6), 1);
    uint64_t k = 0;
    ASSERT_EQ(table->Bind(&k, base), 0);
    EXPECT_EQ(k, base + 3);
    ASSERT_EQ(table->Bind(&k, base), 0);
    EXPECT_EQ(k, base + 6);
    uint64_t untouched = 99;
    // With all eight counters busy the search has to end with code 9 instead of going round for
    // ever, and the key stays unchanged.
    EXPECT_EQ(table->Bind(&untouched, base), 9);
    EXPECT_EQ(untouched, 99u);
    // Another base has every counter free.
    ASSERT_EQ(table->Bind(&k, uint64_t(8) << 56), 0);
}

TEST(RecordMap, PoolHoldsAtMostItsSizeAndTheNextRecordComesFromTheHeap)
{
    auto map = cRecordMap::New(sizeof(Payload), 128, 0.8f);
    ASSERT_TRUE(map);
    EXPECT_EQ(map->PoolCount(), 128u);
    // Passing true creates the missing record. The first 128 empty the pool and the 129th has to
    // be allocated.
    for (uint64_t k = 1; k <= 129; ++k)
        ASSERT_NE(map->FindByKey(k, true), nullptr);
    EXPECT_EQ(map->PoolCount(), 0u);
    EXPECT_EQ(map->Count(), 129u);
    for (uint64_t k = 1; k <= 129; ++k)
        ASSERT_EQ(map->RemoveByKey(k), 1);
    // 129 records were removed but the pool takes back only 128; the surplus one is not kept.
    EXPECT_EQ(map->PoolCount(), 128u);
    EXPECT_EQ(map->Count(), 0u);
    EXPECT_EQ(map->RecordAt(0, nullptr), nullptr);
}

TEST(RecordMap, DepthLimitFollowsTheBalanceFactor)
{
    auto map = cRecordMap::New(8, 0, 0.8f);
    // The limits agree with the logarithm of the count to base 1 / 0.8, rounded up: for 10 records
    // it is 10.3, which gives 11.
    const std::pair<uint32_t, int> limits[] = {{2, 4}, {10, 11}, {100, 21}, {128, 22}, {1000, 31}};
    uint64_t next = 1;
    for (auto [count, limit] : limits) {
        // Keys go in ascending, the worst order for a search tree: without rebuilding, 1000
        // records would form a chain 1000 deep, against the 62 allowed below.
        while (map->Count() < count)
            map->FindByKey(next++, true);
        EXPECT_EQ(map->DepthLimit(), limit) << count;
        EXPECT_LE(map->Height(), 2 * limit) << count;
    }
}

TEST(RecordMap, RecordAtAfterRemovingTheFirst)
{
    auto map = cRecordMap::New(8, 4, 0.8f);
    for (uint64_t k : {50, 10, 90, 30})
        map->FindByKey(k, true);
    uint64_t key = 0;
    // Leaves the cursor at index 2. Removing 50 then moves every later record down by one, to 10,
    // 90, 30, so a cursor that kept its old index would give wrong answers below.
    map->RecordAt(2, &key);
    EXPECT_EQ(key, 90u);
    ASSERT_EQ(map->RemoveByKey(50), 1);
    map->RecordAt(0, &key);
    EXPECT_EQ(key, 10u);
    map->RecordAt(2, &key);
    EXPECT_EQ(key, 30u);
    EXPECT_EQ(map->RecordAt(3, &key), nullptr);
}

// Reads by index from every cursor to every later index (a forward walk from
// the cursor, or a backward walk from the last node when that is shorter),
// then removes the cursor's own record and reads that index again.
TEST(RecordMap, RecordAtFromTheCursorAndAfterItsRecordIsRemoved)
{
    constexpr uint32_t kCount = 12;
    // Cursors run from 1 to 10, so the removed record has a neighbour on both sides.
    for (uint32_t cursor = 1; cursor + 1 < kCount; ++cursor) {
        auto map = cRecordMap::New(8, 4, 0.8f);
        std::vector<uint64_t> order; // insertion order
        for (uint64_t k = 0; k < kCount; ++k) {
            // Gives 1, 920, 839, 758 and so on, all different, so insertion order and key order do
            // not coincide.
            order.push_back((k * 7919) % 1000 + 1);
            map->FindByKey(order.back(), true);
        }
        uint64_t key = 0;
        for (uint32_t index = cursor; index < kCount; ++index) {
            // Puts the cursor back first, so that each index is reached from the same place and
            // not from the index read before.
            ASSERT_NE(map->RecordAt(cursor, &key), nullptr);
            ASSERT_EQ(key, order[cursor]);
            ASSERT_NE(map->RecordAt(index, &key), nullptr);
            EXPECT_EQ(key, order[index]) << "from " << cursor << " to " << index;
        }
        ASSERT_NE(map->RecordAt(cursor, &key), nullptr);
        // The cursor stands on this very record, so the map must move it off before the record
        // goes.
        ASSERT_EQ(map->RemoveByKey(order[cursor]), 1);
        order.erase(order.begin() + cursor);
        ASSERT_NE(map->RecordAt(cursor, &key), nullptr);
        EXPECT_EQ(key, order[cursor]) << "the removed record's index " << cursor;
        // For cursor 10 the removal leaves 11 records and index 11 no longer exists.
        if (cursor + 1 < order.size()) {
            ASSERT_NE(map->RecordAt(cursor + 1, &key), nullptr);
            EXPECT_EQ(key, order[cursor + 1]);
        }
    }
}

} // namespace
