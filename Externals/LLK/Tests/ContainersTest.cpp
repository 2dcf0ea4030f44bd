/*
 * Exercises the reference-counting containers: a queue with 256 levels, a pile without duplicates,
 * a pool with a maximum, a two-key grid and a fixed-size tuple. Probes come from New with one
 * reference that the autorelease pool will drop, so a RetainCount of 2 means that one container
 * holds the probe. Status results follow a pattern: 0 is success, 2 a null object, 5 an object
 * that is not there, 9 a full pool and 15 a level or index out of range. The churn test also
 * compares the queue with a plain model.
 */
#include "Probe.h"
#include "llk/AutoreleasePool.h"
#include "llk/Crc32.h"
#include "llk/ObjectGrid.h"
#include "llk/ObjectPile.h"
#include "llk/ObjectPool.h"
#include "llk/ObjectQueue.h"
#include "llk/ObjectTuple.h"

#include <deque>
#include <gtest/gtest.h>
#include <random>
#include <vector>

using llk::cAutoreleasePool;
using llk::pObject;
using llk::test::cProbe;

namespace {

// Adds nothing to its base, whose mPool owns the objects made in the tests and is drained by the
// churn test.
class ContainersTest : public llk::test::cProbeTest
{
};

} // namespace

TEST_F(ContainersTest, QueueServesHighestLevelFirst)
{
    llk::cObjectQueue* queue = llk::cObjectQueue::New(2);
    cProbe* a = cProbe::New(1);
    cProbe* b = cProbe::New(2);
    cProbe* c = cProbe::New(3);
    uint32_t level = 77;
    // Peek on an empty queue returns null and leaves the caller's level alone, hence the 77.
    EXPECT_EQ(queue->Peek(&level), nullptr);
    EXPECT_EQ(level, 77u);
    ASSERT_EQ(queue->Push(a, 5), 0u);
    ASSERT_EQ(queue->Push(b, 200), 0u);
    ASSERT_EQ(queue->Push(c, 5), 0u);
    EXPECT_EQ(queue->Push(nullptr, 5), 2u);
    // Levels run from 0 to 255, so 256 is the first one refused; neither failed push changes the
    // count of 3.
    EXPECT_EQ(queue->Push(a, 256), 15u);
    EXPECT_EQ(queue->Count(), 3u);
    EXPECT_EQ(queue->LevelCount(5), 2u);
    EXPECT_EQ(queue->Peek(&level), b);
    EXPECT_EQ(level, 200u);
    EXPECT_EQ(queue->Front(5), a);
    EXPECT_EQ(queue->Pop(true), b);
    pObject* second = queue->Pop(false); // the caller takes the queue's reference
    EXPECT_EQ(second, a);
    // One reference is the autorelease pool's and one came from the queue through Pop(false). The
    // Release below gives back the second.
    EXPECT_EQ(a->RetainCount(), 2u);
    a->Release();
    EXPECT_EQ(queue->Pop(true), c);
    EXPECT_EQ(queue->Pop(true), nullptr);
}

TEST_F(ContainersTest, QueueRemovalsAndWalks)
{
    llk::cObjectQueue* queue = llk::cObjectQueue::New(0);
    cProbe* twice = cProbe::New(1);
    queue->Push(twice, 9);
    queue->Push(twice, 3);
    // Values 10 to 15 go to levels 0, 50, 100, 150, 200 and 250.
    for (int i = 0; i < 6; ++i)
        queue->Push(cProbe::New(10 + i), static_cast<uint32_t>(i * 50));
    // Remove drops a single entry even when the object is queued twice: the one at level 3 goes
    // and the one at level 9 stays.
    EXPECT_EQ(queue->Remove(twice), 0u);
    EXPECT_EQ(queue->LevelCount(3), 0u);
    EXPECT_EQ(queue->LevelCount(9), 1u);
    EXPECT_TRUE(queue->Contains(twice));
    EXPECT_EQ(queue->RemoveFromLevel(twice, 3), 5u);
    std::vector<int> seen;
    // The walk runs from the highest level down and stops when the callback returns false. Value
    // 12 at level 100 is recorded before the stop, so it is the last one seen.
    queue->ForEach(
        [](pObject* o, uint32_t, void* c) {
            static_cast<std::vector<int>*>(c)->push_back(static_cast<cProbe*>(o)->Value());
            return static_cast<cProbe*>(o)->Value() != 12;
        },
        &seen);
    EXPECT_EQ(seen, (std::vector<int>{15, 14, 13, 12}));
    const uint32_t removed =
        queue->RemoveIf([](pObject* o, uint32_t level,
                           void*) { return level >= 100 || static_cast<cProbe*>(o)->Value() == 1; },
                        nullptr);
    // Four entries are at levels 100 to 250, and the probe with value 1 at level 9 is the fifth.
    // Values 10 and 11 remain, at levels 0 and 50.
    EXPECT_EQ(removed, 5u);
    EXPECT_EQ(queue->Count(), 2u);
    EXPECT_EQ(queue->Peek(), queue->Front(50));
    queue->RemoveAll();
    EXPECT_EQ(queue->Count(), 0u);
    EXPECT_EQ(queue->Remove(twice), 5u);
}

TEST_F(ContainersTest, QueueMatchesAModelUnderChurn)
{
    // The extra reference keeps the queue alive through the drains in the loop, the first of which
    // comes at step 0. The Release at the end balances it.
    llk::cObjectQueue* queue = llk::Retained(llk::cObjectQueue::New(4));
    std::vector<std::deque<cProbe*>> model(256);
    std::mt19937 random(3);
    for (int step = 0; step < 5000; ++step) {
        if (random() % 3 != 0) {
            // Gives 16 levels in neighbouring pairs: 0 and 1, 32 and 33, up to 224 and 225.
            const uint32_t level = random() % 8 * 32 + random() % 2;
            cProbe* p = cProbe::New(step);
            ASSERT_EQ(queue->Push(p, level), 0u);
            model[level].push_back(p);
        } else {
            pObject* expected = nullptr;
            // The model pops the oldest probe of the highest non-empty level; with all levels
            // empty, expected stays null and Pop must return null too.
            for (int level = 255; level >= 0 && !expected; --level)
                if (!model[level].empty()) {
                    expected = model[level].front();
                    model[level].pop_front();
                }
            ASSERT_EQ(queue->Pop(true), expected);
        }
        if (step % 500 == 0)
            mPool.Drain(); // probes still queued stay alive through the queue's references
    }
    queue->Release();
}

TEST_F(ContainersTest, PileKeepsOneEntryPerObject)
{
    llk::cObjectPile* pile = llk::cObjectPile::New(4);
    cProbe* p = cProbe::New();
    EXPECT_EQ(pile->Add(p), 0u);
    EXPECT_EQ(pile->Add(p), 0u);
    EXPECT_EQ(pile->Count(), 1u);
    // Adding the same probe twice takes one reference, not two.
    EXPECT_EQ(p->RetainCount(), 2u);
    EXPECT_TRUE(pile->Contains(p));
    EXPECT_EQ(pile->ObjectAt(0), p);
    EXPECT_EQ(pile->Remove(p, true), 0u);
    EXPECT_EQ(pile->Remove(p, true), 5u);
    EXPECT_EQ(p->RetainCount(), 1u);
    EXPECT_EQ(llk::tFactory::Make<llk::cObjectPile>(), nullptr);
}

TEST_F(ContainersTest, PoolLimitsAndOrder)
{
    llk::cObjectPool* pool = llk::cObjectPool::New(2, 2);
    cProbe* a = cProbe::New(1);
    cProbe* b = cProbe::New(2);
    cProbe* c = cProbe::New(3);
    EXPECT_EQ(pool->Give(a), 0u);
    EXPECT_EQ(pool->Give(b), 0u);
    // A full pool refuses the probe without retaining it, so c still has its single reference.
    EXPECT_EQ(pool->Give(c), 9u);
    EXPECT_EQ(c->RetainCount(), 1u);
    // Null is accepted as a no-op even while the pool is full, unlike the queue and the grid,
    // which return 2.
    EXPECT_EQ(pool->Give(nullptr), 0u);
    EXPECT_EQ(pool->Take(), a);
    EXPECT_EQ(pool->Take(), b);
    EXPECT_EQ(pool->Take(), nullptr);

    llk::cObjectPool* open = llk::cObjectPool::New();
    for (cProbe* p : {a, b, c})
        open->Give(p);
    // Lowering the maximum drops the oldest entries at once until the count fits: a and b go.
    open->SetMaximum(1);
    EXPECT_EQ(open->Count(), 1u);
    EXPECT_EQ(open->Maximum(), 1u);
    EXPECT_EQ(open->Take(), c); // the newest stays
    EXPECT_EQ(open->Remove(c), 5u);
}

TEST_F(ContainersTest, GridRowsComeAndGo)
{
    llk::cObjectGrid* grid = llk::cObjectGrid::New(4, 4);
    cProbe* only = cProbe::New();
    ASSERT_EQ(grid->Add("Row", 7, only), 0u);
    EXPECT_TRUE(grid->HasRow("Row"));
    EXPECT_EQ(grid->FindInRow("Row", 7), only);
    // A row exists just as long as it has entries, so removing its last entry removes the row.
    EXPECT_TRUE(grid->Remove("Row", 7, true));
    EXPECT_FALSE(grid->HasRow("Row"));
    EXPECT_EQ(grid->Add("Row", 1, nullptr), 2u);
    // The refused null must not leave an empty row behind.
    EXPECT_FALSE(grid->HasRow("Row"));

    std::vector<cProbe*> probes;
    for (int i = 0; i < 6; ++i)
        probes.push_back(cProbe::New(i));
    grid->AddByKey(100, 1, probes[0]);
    grid->AddByKey(100, 2, probes[1]);
    grid->AddByName("Second", "a", probes[2]);
    grid->AddByName("Second", "b", probes[3]);
    grid->AddByName("Second", "c", probes[4]);
    grid->AddByName("Second", "d", probes[5]);
    EXPECT_EQ(grid->Count(), 6u);
    uint64_t rowKey = 0, entryKey = 0;
    // The index runs across rows: 0 and 1 are in row 100, 2 is "a" and 3 is "b" in row "Second".
    // Names are stored as their CRC-32, which is what the keys report.
    EXPECT_EQ(grid->ObjectAt(3, &rowKey, &entryKey), probes[3]);
    EXPECT_EQ(rowKey, llk::Crc32Text("Second"));
    EXPECT_EQ(grid->FindByName("Second", "c"), probes[4]);
    EXPECT_TRUE(grid->ContainsName("Second", "d"));
    EXPECT_TRUE(grid->ContainsKey(100, 2));
    EXPECT_EQ(grid->RowCountByKey(100), 2u);
    EXPECT_EQ(grid->RowCount("Second"), 4u);
    EXPECT_EQ(grid->RowObjectAtKey(100, 1, &entryKey), probes[1]);
    EXPECT_EQ(entryKey, 2u);
    EXPECT_TRUE(grid->FindKeysOf(probes[5], &rowKey, &entryKey));
    EXPECT_EQ(entryKey, llk::Crc32Text("d"));
    // Replacing an entry keeps the count.
    grid->AddByKey(100, 2, probes[0]);
    EXPECT_EQ(grid->Count(), 6u);
    // With false the grid's reference passes to the caller, who releases it on the next line.
    EXPECT_TRUE(grid->RemoveByName("Second", "a", false));
    probes[2]->Release();
    EXPECT_EQ(grid->Count(), 5u);
    grid->RemoveAll();
    EXPECT_EQ(grid->Count(), 0u);
    EXPECT_FALSE(grid->HasRowKey(100));
}

TEST_F(ContainersTest, TupleSlots)
{
    llk::cObjectTuple* tuple = llk::cObjectTuple::New(3);
    cProbe* p = cProbe::New();
    // Three slots have indexes 0 to 2, so 3 is out of range.
    EXPECT_EQ(tuple->SetObjectAt(3, p), 15u);
    EXPECT_EQ(tuple->SetObjectAt(1, p), 0u);
    EXPECT_EQ(p->RetainCount(), 2u);
    // Storing the object a slot already holds must leave its count at 2.
    EXPECT_EQ(tuple->SetObjectAt(1, p), 0u);
    EXPECT_EQ(p->RetainCount(), 2u);
    EXPECT_EQ(tuple->Used(), 1u);
    EXPECT_EQ(tuple->ObjectAt(1), p);
    EXPECT_EQ(tuple->ObjectAt(9), nullptr);
    // Null empties the slot and releases what it held.
    EXPECT_EQ(tuple->SetObjectAt(1, nullptr), 0u);
    EXPECT_EQ(p->RetainCount(), 1u);
    tuple->SetObjectAt(2, p);
    EXPECT_EQ(tuple->Size(), 3u);
}
