/*
 * Checks the ownership rules and limits of a tagged object pool and of a heap that gives each
 * object a handle, using counted probes as the objects. The probes are handed over without a
 * matching release, apart from one deliberate Release. The fixture drains its autorelease pool
 * after the test body and expects the number of living probes to be what it was before, so a
 * reference held too long fails a test whose own expectations all passed. Result codes are
 * compared as plain numbers, 0 meaning success.
 */
#include "Probe.h"
#include "llk/AutoreleasePool.h"
#include "llk/ObjectHeap.h"
#include "llk/ObjectList.h"
#include "llk/Runtime.h"
#include "llk/TaggedPool.h"

#include <gtest/gtest.h>
#include <set>
#include <vector>

using llk::cAutoreleasePool;
using llk::cObjectHeap;
using llk::cTaggedPool;
using llk::test::cProbe;

namespace {

class PoolsAndHeapTest : public llk::test::cProbeTest
{
};

} // namespace

TEST_F(PoolsAndHeapTest, TaggedPoolKeepsTagsApart)
{
    cTaggedPool* pool = cTaggedPool::New();
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->Take("cRequest"), nullptr);
    EXPECT_EQ(pool->Count("cRequest"), 0u);
    EXPECT_EQ(pool->Maximum("cRequest"), 0u); // taking made no pool
    cProbe* a = cProbe::New(1);
    cProbe* b = cProbe::New(2);
    EXPECT_EQ(pool->Give("cRequest", a), 0u);
    EXPECT_EQ(pool->Give("cRequest", b), 0u);
    EXPECT_EQ(pool->Take("cMessage"), nullptr);
    // Objects come back in the order they were given, so a precedes b.
    EXPECT_EQ(pool->Take("cRequest"), a);
    EXPECT_EQ(pool->Take("cRequest"), b);
    EXPECT_EQ(pool->Take("cRequest"), nullptr);
    // Colliding tag names are two tags.
    pool->Give("plumless", a);
    EXPECT_EQ(pool->Take("buckeroo"), nullptr);
    EXPECT_EQ(pool->Remove("plumless", a), 0u);
    // The first Remove took the only entry; a second one answers 5, just as a tag never used does.
    EXPECT_EQ(pool->Remove("plumless", a), 5u);
    EXPECT_EQ(pool->Remove("none", a), 5u);
}

TEST_F(PoolsAndHeapTest, TaggedPoolHoldsAtMostSixteenPerTag)
{
    cTaggedPool* pool = cTaggedPool::New();
    std::vector<cProbe*> probes;
    for (int i = 0; i < 20; ++i) {
        probes.push_back(cProbe::New(i));
        EXPECT_EQ(pool->Give("cMessage", probes.back()), 0u);
    }
    // Give answered 0 for all 20 probes, yet only numbers 0 to 15 were kept, so success does not
    // prove that the pool holds the object.
    EXPECT_EQ(pool->Count("cMessage"), 16u);
    EXPECT_EQ(pool->Maximum("cMessage"), 16u);
    EXPECT_EQ(probes[19]->RetainCount(), 1u); // not kept
    EXPECT_EQ(pool->SetMaximum("cMessage", 1), 0u);
    EXPECT_EQ(pool->Count("cMessage"), 1u);
    EXPECT_EQ(pool->Take("cMessage"), probes[15]); // the newest stays
    EXPECT_EQ(pool->Give("cMessage", nullptr), 0u);
}

TEST_F(PoolsAndHeapTest, HeapHandlesStayInRangeAndUnique)
{
    llk::SeedRandom(42);
    // The first argument is no cap, since 2000 objects go into a heap made with 64. The range 100
    // to 10000 has 9901 handles, enough for all.
    cObjectHeap* heap = cObjectHeap::New(64, 100, 10000);
    ASSERT_NE(heap, nullptr);
    std::set<uint64_t> handles;
    for (int i = 0; i < 2000; ++i) {
        uint64_t handle = 0;
        ASSERT_EQ(heap->Add(cProbe::New(i), &handle), 0u);
        EXPECT_GE(handle, 100u);
        EXPECT_LE(handle, 10000u);
        EXPECT_TRUE(handles.insert(handle).second);
    }
    EXPECT_EQ(heap->Count(), 2000u);
    uint64_t handle = 0;
    cProbe* third = static_cast<cProbe*>(heap->ObjectAt(2, &handle));
    EXPECT_EQ(third->Value(), 2);
    EXPECT_EQ(heap->Find(handle), third);
    llk::cObjectList* list = heap->ListObjects();
    ASSERT_EQ(list->Count(), 2000u);
    EXPECT_EQ(list->ObjectAt(2), third);
    heap->RemoveAll();
    EXPECT_EQ(list->Count(), 2000u); // a snapshot
}

TEST_F(PoolsAndHeapTest, FullRangeAnswersFullAndFreedHandlesComeBack)
{
    cObjectHeap* one = cObjectHeap::New(0, 7, 7);
    uint64_t handle = 0;
    ASSERT_EQ(one->Add(cProbe::New(), &handle), 0u);
    EXPECT_EQ(handle, 7u);
    // 9 is the answer once each handle of the range is in use.
    EXPECT_EQ(one->Add(cProbe::New(), &handle), 9u);
    EXPECT_TRUE(one->Remove(7, true));
    EXPECT_EQ(one->Add(cProbe::New(), &handle), 0u);
    EXPECT_EQ(handle, 7u);

    // Nearly full: every free handle is still found.
    cObjectHeap* small = cObjectHeap::New(0, 1, 300);
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ(small->Add(cProbe::New(), &handle), 0u) << i;
    EXPECT_EQ(small->Add(cProbe::New(), &handle), 9u);

    // A range with 0 in it never hands out 0.
    cObjectHeap* zero = cObjectHeap::New(0, 0, 1);
    ASSERT_EQ(zero->Add(cProbe::New(), &handle), 0u);
    EXPECT_EQ(handle, 1u);
    EXPECT_EQ(zero->Add(cProbe::New(), &handle), 9u);

    // 0 to UINT64_MAX spans 2^64 values, one more than a uint64_t can count.
    EXPECT_EQ(cObjectHeap::New(0, 0, UINT64_MAX), nullptr);
    EXPECT_EQ(cObjectHeap::New(0, 5, 4), nullptr);
    cObjectHeap* wide = cObjectHeap::New(4);
    ASSERT_EQ(wide->Add(cProbe::New(), &handle), 0u);
    EXPECT_GE(handle, 1u);
    EXPECT_LE(handle, (uint64_t(1) << 31));
}

TEST_F(PoolsAndHeapTest, HeapRemovalFlags)
{
    cObjectHeap* heap = cObjectHeap::New(4, 100, 10000);
    cProbe* p = cProbe::New();
    uint64_t first = 0, second = 0;
    heap->Add(p, &first);
    heap->Add(p, &second);
    uint64_t found = 0;
    EXPECT_TRUE(heap->FindHandle(p, &found));
    EXPECT_EQ(found, first);
    // One reference from New and one for each of the two entries make 3.
    EXPECT_EQ(p->RetainCount(), 3u);
    // With false the entry goes but its reference stays, now the caller's to drop; hence the
    // Release below. With true the heap drops it itself: 3, then 2 after Release, then 1.
    EXPECT_TRUE(heap->Remove(first, false));
    EXPECT_EQ(p->RetainCount(), 3u);
    p->Release();
    EXPECT_TRUE(heap->RemoveObject(p, true));
    EXPECT_EQ(p->RetainCount(), 1u);
    EXPECT_FALSE(heap->RemoveObject(p, true));
    EXPECT_FALSE(heap->Contains(second));
    EXPECT_EQ(heap->Add(nullptr, &found), 2u);
    EXPECT_EQ(heap->ObjectAt(0, &found), nullptr);
}
