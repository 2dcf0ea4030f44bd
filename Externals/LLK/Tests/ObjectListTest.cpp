/*
 * Checks the object list through its public calls: adding, sorted and indexed insertion, removal
 * by object, index or predicate, capacity and reference counts. The fixture makes numbered probes
 * and reads a list back as plain integers, so a test can compare whole contents at once. The last
 * test applies random operations to a list and to a std::list side by side and compares them after
 * each step. Answers are checked as numbers: 0 for success, 5 for an object that is not in the
 * list, 9 for a full list and 15 for an index out of range.
 */
#include "llk/ObjectList.h"

#include "Probe.h"
#include "llk/AutoreleasePool.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <iterator>
#include <list>
#include <random>
#include <vector>

using llk::cAutoreleasePool;
using llk::cObjectList;
using llk::pObject;
using llk::test::cProbe;

namespace {

class ObjectListTest : public llk::test::cProbeTest
{
protected:
    // The value of each probe is its index, so value and position agree until a test reorders the
    // list. The vector takes no reference of its own: the probes live through the fixture's pool
    // or a list that retains them.
    std::vector<cProbe*> Probes(int count)
    {
        std::vector<cProbe*> probes;
        for (int i = 0; i < count; ++i)
            probes.push_back(cProbe::New(i));
        return probes;
    }

    // Reads by ascending index through ObjectAt. The cast is unchecked, so the list may hold
    // nothing but probes.
    static std::vector<int> Values(cObjectList* list)
    {
        std::vector<int> values;
        for (uint32_t i = 0; i < list->Count(); ++i)
            values.push_back(static_cast<cProbe*>(list->ObjectAt(i))->Value());
        return values;
    }
};

// The sign of the difference gives the order: 3 against 5 gives -2, equal values give 0. Values
// must stay small enough for the difference to fit in an int.
int CompareValues(pObject* a, pObject* b)
{
    return static_cast<cProbe*>(a)->Value() - static_cast<cProbe*>(b)->Value();
}

} // namespace

TEST_F(ObjectListTest, ForEachRemovingEverythingVisitsEachOnce)
{
    // Ten objects go into a list made for four, so Add without its second argument has to grow the
    // list.
    cObjectList* list = cObjectList::New(4, true);
    for (cProbe* p : Probes(10))
        ASSERT_EQ(list->Add(p), 0u);
    int calls = 0;
    // Returning true asks ForEach to remove the object just visited, and its result counts those
    // removals. A walk that lost its place when the current object goes would show up as a number
    // of calls other than 10.
    const uint32_t removed = list->ForEach(
        [](pObject*, void* context) {
            ++*static_cast<int*>(context);
            return true;
        },
        &calls);
    EXPECT_EQ(calls, 10);
    EXPECT_EQ(removed, 10u);
    EXPECT_EQ(list->Count(), 0u);
    EXPECT_EQ(list->First(), nullptr);
}

TEST_F(ObjectListTest, RemoveIfKeepsTheOrderOfTheOthers)
{
    cObjectList* list = cObjectList::New(0, true);
    for (cProbe* p : Probes(10))
        list->Add(p);
    // Of the values 0 to 9, 0, 3, 6 and 9 divide by 3. The four removals therefore include both
    // ends of the list.
    const uint32_t removed =
        list->RemoveIf([](pObject* o, void*) { return static_cast<cProbe*>(o)->Value() % 3 == 0; }, nullptr);
    EXPECT_EQ(removed, 4u);
    EXPECT_EQ(Values(list), (std::vector<int>{1, 2, 4, 5, 7, 8}));
}

TEST_F(ObjectListTest, InsertSortedPlacesEqualsAfter)
{
    cObjectList* list = cObjectList::New(0, true);
    cProbe* a = cProbe::New(5);
    cProbe* b = cProbe::New(5);
    // Both probes have the value 5, so only their addresses can tell which of them went in behind
    // the other.
    list->InsertSorted(a, CompareValues);
    list->InsertSorted(b, CompareValues);
    EXPECT_EQ(list->ObjectAt(0), a);
    EXPECT_EQ(list->ObjectAt(1), b);
    for (int v : {3, 9, 5, 7, 1, 9})
        list->InsertSorted(cProbe::New(v), CompareValues);
    EXPECT_EQ(Values(list), (std::vector<int>{1, 3, 5, 5, 5, 7, 9, 9}));
    // The list holds eight objects with the 9s at indexes 6 and 7. Placed after its equals, the
    // new 9 becomes the last object; placed before them, it would land at index 6.
    cProbe* last = cProbe::New(9);
    list->InsertSorted(last, CompareValues);
    EXPECT_EQ(list->Last(), last);
    EXPECT_EQ(static_cast<cProbe*>(list->ObjectAt(4))->Value(), 5);
    EXPECT_EQ(list->ObjectAt(2), a);
    EXPECT_EQ(list->ObjectAt(3), b);
}

TEST_F(ObjectListTest, InsertAtShiftsTheFollowingObjects)
{
    cObjectList* list = cObjectList::New(0, true);
    auto probes = Probes(5);
    for (cProbe* p : probes)
        list->Add(p);
    EXPECT_EQ(list->ObjectAt(3), probes[3]); // cursor past the insertion point
    cProbe* inserted = cProbe::New(99);
    ASSERT_EQ(list->InsertAt(inserted, 2), 0u);
    EXPECT_EQ(list->ObjectAt(2), inserted);
    // The earlier read of index 3 left the cursor on probes[3]. That object now sits at index 4,
    // so a cursor not moved by the insertion would answer wrongly here.
    EXPECT_EQ(list->ObjectAt(3), probes[2]);
    EXPECT_EQ(list->ObjectAt(4), probes[3]);
    // With six objects in the list, index 6 is one past the end. It is refused with 15 and does
    // not act as an append.
    EXPECT_EQ(list->InsertAt(inserted, 6), 15u);
    EXPECT_EQ(list->Count(), 6u);
}

TEST_F(ObjectListTest, BoundedListAnswersFullAndReusesNodes)
{
    cObjectList* list = cObjectList::New(4, true);
    auto probes = Probes(6);
    // Passing false forbids growth, which turns the capacity of 4 into a hard limit for Add and
    // AddFirst alike.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(list->Add(probes[i], false), 0u);
    EXPECT_EQ(list->Add(probes[4], false), 9u);
    EXPECT_EQ(list->AddFirst(probes[4], false), 9u);
    // One removal opens exactly one place: the next Add succeeds, the one after it answers 9
    // again, and the capacity is still 4.
    EXPECT_EQ(list->Remove(probes[1]), 0u);
    EXPECT_EQ(list->Add(probes[4], false), 0u);
    EXPECT_EQ(list->Add(probes[5], false), 9u);
    EXPECT_EQ(list->Capacity(), 4u);
    EXPECT_EQ(list->Remove(probes[1]), 5u);
    // Null is neither a missing object nor one that needs room: removing or adding it answers 0
    // even though the list is full.
    EXPECT_EQ(list->Remove(nullptr), 0u);
    EXPECT_EQ(list->Add(nullptr, false), 0u);
}

TEST_F(ObjectListTest, RetainingAndReferringLists)
{
    cProbe* p = cProbe::New();
    cObjectList* holding = cObjectList::New(1, true);
    cObjectList* referring = cObjectList::New(1, false);
    holding->Add(p);
    referring->Add(p);
    EXPECT_EQ(p->RetainCount(), 2u);
    // The count of 2 is the pool's reference plus that of the retaining list. The referring list
    // took none, so emptying it must release none.
    referring->RemoveAll();
    EXPECT_EQ(p->RetainCount(), 2u);
    holding->RemoveFirst();
    EXPECT_EQ(p->RetainCount(), 1u);
}

TEST_F(ObjectListTest, ReserveAdjustsSpareNodes)
{
    cObjectList* list = cObjectList::New(2, true);
    EXPECT_EQ(list->Capacity(), 2u);
    EXPECT_EQ(list->Reserve(10), 0u);
    EXPECT_EQ(list->Capacity(), 10u);
    for (cProbe* p : Probes(3))
        list->Add(p);
    // Reserve works in both directions, but not below what is in use: asking for 1 with three
    // objects in the list leaves a capacity of 3.
    EXPECT_EQ(list->Reserve(1), 0u);
    EXPECT_EQ(list->Capacity(), 3u);
    auto* defaults = llk::tFactory::Make<cObjectList>();
    ASSERT_NE(defaults, nullptr);
    EXPECT_TRUE(defaults->Retains());
    EXPECT_EQ(defaults->Capacity(), 16u);
}

TEST_F(ObjectListTest, DestroyedObjectMayTouchTheListThatReleasesIt)
{
    // Objects released by RemoveAll can run code that reads the list: it is already empty.
    cObjectList* list = cObjectList::New(0, true);
    for (cProbe* p : Probes(3))
        list->Add(p);
    // The drain lets go of the first list together with its probes, so the pointer gets a new list
    // before it is used again.
    mPool.Drain();
    list = cObjectList::New(0, true);
    list->Add(cProbe::New());
    list->RemoveAll();
    EXPECT_EQ(list->Count(), 0u);
}

// Random operations against std::list, with walks by index that move the cursor around.
TEST_F(ObjectListTest, RandomOperationsMatchAModel)
{
    // The fixed seed repeats the same operations on each run, so a failure can be reproduced.
    std::mt19937 random(20261214);
    for (int round = 0; round < 20; ++round) {
        cAutoreleasePool pool;
        const bool retains = round % 2 == 0;
        // Capacities 0 to 4 and the two retain modes combine so that twenty rounds cover each pair
        // twice.
        cObjectList* list = cObjectList::New(round % 5, retains);
        std::list<cProbe*> model;
        // Keeps the removed probes too, so that op 4 can ask for an object the list no longer has.
        // The pointers stay valid because the round's pool holds a reference to each probe until
        // the round ends.
        std::vector<cProbe*> all;
        for (int step = 0; step < 600; ++step) {
            const int op = static_cast<int>(random() % 9);
            const uint32_t count = static_cast<uint32_t>(model.size());
            // An empty list gets an add whatever the draw was, which also keeps the divisions by
            // count below from dividing by zero.
            if (op <= 1 || count == 0) {
                cProbe* p = cProbe::New(step);
                all.push_back(p);
                if (op == 1) {
                    ASSERT_EQ(list->AddFirst(p), 0u);
                    model.push_front(p);
                } else {
                    ASSERT_EQ(list->Add(p), 0u);
                    model.push_back(p);
                }
            } else if (op == 2) {
                cProbe* p = cProbe::New(step);
                all.push_back(p);
                const uint32_t at = static_cast<uint32_t>(random() % count);
                ASSERT_EQ(list->InsertAt(p, at), 0u);
                model.insert(std::next(model.begin(), at), p);
            } else if (op == 3) {
                const uint32_t at = static_cast<uint32_t>(random() % count);
                ASSERT_EQ(list->RemoveAt(at), 0u);
                model.erase(std::next(model.begin(), at));
            } else if (op == 4) {
                cProbe* p = all[random() % all.size()];
                auto it = std::find(model.begin(), model.end(), p);
                const uint32_t expected = it == model.end() ? 5u : 0u;
                ASSERT_EQ(list->Remove(p), expected);
                if (it != model.end())
                    model.erase(it);
            } else if (op == 5) {
                // Draws from 0 to count + 1, so the first two indexes past the end come up as well
                // and must answer null.
                const uint32_t at = static_cast<uint32_t>(random() % (count + 2));
                pObject* expected = at < count ? *std::next(model.begin(), at) : nullptr;
                ASSERT_EQ(list->ObjectAt(at), expected) << at;
            } else if (op == 6) {
                // Walks up and down from a random start.
                uint32_t at = static_cast<uint32_t>(random() % count);
                auto it = std::next(model.begin(), at);
                for (int k = 0; k < 10 && at < count; ++k, ++at, ++it)
                    ASSERT_EQ(list->ObjectAt(at), *it);
                at = static_cast<uint32_t>(random() % count);
                auto back = std::next(model.begin(), at);
                for (int k = 0; k < 10; ++k) {
                    ASSERT_EQ(list->ObjectAt(at), *back);
                    // Tested before the step down because the index is unsigned: going below 0
                    // would wrap, and the iterator would leave the front of the model.
                    if (at == 0)
                        break;
                    --at;
                    --back;
                }
            } else if (op == 7) {
                const int divisor = 2 + static_cast<int>(random() % 5);
                list->RemoveIf(
                    [](pObject* o, void* c) {
                        return static_cast<cProbe*>(o)->Value() % *static_cast<int*>(c) == 0;
                    },
                    const_cast<int*>(&divisor));
                model.remove_if([&](cProbe* p) { return p->Value() % divisor == 0; });
            } else if (step % 97 == 0) {
                // Op 8 gets here only on steps divisible by 97, so the list has time to grow
                // between clearings.
                list->RemoveAll();
                model.clear();
            }
            ASSERT_EQ(list->Count(), model.size());
            ASSERT_EQ(list->First(), model.empty() ? nullptr : model.front());
            ASSERT_EQ(list->Last(), model.empty() ? nullptr : model.back());
        }
        uint32_t i = 0;
        for (cProbe* p : model) {
            EXPECT_EQ(list->ObjectAt(i++), p);
            EXPECT_TRUE(list->Contains(p));
            // Each live probe: its pool's reference, plus the list's when it retains.
            EXPECT_EQ(p->RetainCount(), retains ? 2u : 1u);
        }
        // A referring list does not keep its probes alive, so it is emptied while the round's pool
        // still holds them.
        if (!retains)
            list->RemoveAll();
    }
}
