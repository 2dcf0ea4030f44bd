/*
 * Checks the descriptor byte format, the mailbox queue and the union that waits on several
 * mailboxes at once. The descriptor tests build items and read them back or wrap their raw bytes;
 * the others post descriptors and watch what a wait, poll or take returns. Tests of blocked waits
 * share one order: a thread stores its id through Calling, the test sees it asleep, and then it
 * posts, wakes, kills or shuts. The result codes stay as plain numbers: 0 for success, 6 when the
 * time runs out, 10 when a poll or TryTake finds nothing, 11 for bytes Wrap refuses and 14 for an
 * ended wait.
 */
#include "EventUnion.h"
#include "Waiting.h"

#include <GenTL.h>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <gtest/gtest.h>
#include <llk/AutoreleasePool.h>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace llk::gige;
using namespace std::chrono_literals;

// A mailbox with owner 7, the one member of a union (both autoreleased).
std::pair<cDescriptorPostOffice*, cDescriptorMailbox*> BoxInUnion()
{
    cDescriptorPostOffice* office = cDescriptorPostOffice::New();
    cDescriptorMailbox* box = cDescriptorMailbox::New(8);
    box->SetOwner(7);
    office->Linkup(box);
    return {office, box};
}

// Called by a waiter thread just before its wait.
void Calling(std::atomic<pid_t>* waiter)
{
    // Storing the id must stay the last step before the wait. Otherwise the test could see the
    // thread asleep somewhere else and act too early.
    if (waiter)
        *waiter = llk::test::ThreadId();
}

// The owner of the member a union wait of at most 10 s found, else 0.
uint64_t OwnerFound(cDescriptorPostOffice* office, std::atomic<pid_t>* waiter = nullptr)
{
    llk::cAutoreleasePool threadPool;
    // Declared after the pool, so this reference is let go before the pool drains.
    Ref<cDescriptorMailbox> m;
    // The limit makes a lost wake-up fail the test with owner 0 instead of hanging it, so members
    // used here need a nonzero owner.
    uint32_t ms = 10000;
    Calling(waiter);
    const int32_t r = office->Wait(m, &ms);
    return r == 0 && m ? m->Owner() : 0;
}

// A length is 12 bytes of header plus, for each item, 16 bytes and its data rounded up to a
// multiple of 4. One uint32 gives 12 + 16 + 4 = 32.
TEST(Descriptor, SizesOfItems)
{
    llk::cAutoreleasePool pool;
    cDescriptor* empty = cDescriptor::New(0, 0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->Length(), 12u);

    cDescriptor* u32 = cDescriptor::New(1, 4);
    ASSERT_TRUE(u32->AddUInt32(1000, INFO_DATATYPE_UINT32, 7));
    EXPECT_EQ(u32->Length(), 32u);

    // Created with room for no items and no data, yet the add must succeed, so the arguments of
    // New are not a limit.
    cDescriptor* text = cDescriptor::New(0, 0);
    ASSERT_TRUE(text->AddData(0, INFO_DATATYPE_STRING, "1a2b", 5));
    // The terminating zero counts as data: 5 bytes round up to 8, and 12 + 16 + 8 = 36.
    EXPECT_EQ(text->Length(), 36u);

    cDescriptor* u64 = cDescriptor::New(1, 8);
    ASSERT_TRUE(u64->AddUInt64(0, INFO_DATATYPE_PTR, 1));
    EXPECT_EQ(u64->Length(), 36u);

    // A user event: an int32 id and 3 bytes of data.
    cDescriptor* user = cDescriptor::New(2, 3 + 4);
    ASSERT_TRUE(user->AddUInt32(0, INFO_DATATYPE_INT32, 7));
    ASSERT_TRUE(user->AddData(1, INFO_DATATYPE_BUFFER, "xyz", 3));
    // The 3 bytes take 4, so the items are 20 bytes each and 12 + 20 + 20 = 52.
    EXPECT_EQ(user->Length(), 52u);
    // Computed without building a descriptor: 12 + 2 * 16 + 104 = 148.
    EXPECT_EQ(cDescriptor::SizeFor(2, 104), 148u);
}

// Two items share key 5. Lookups must report the earlier one, a uint32 of 4 bytes, and not the
// 8-byte value added after it.
TEST(Descriptor, ReadsTheFirstItemOfAKey)
{
    llk::cAutoreleasePool pool;
    cDescriptor* d = cDescriptor::New(2, 8);
    d->AddUInt32(5, INFO_DATATYPE_UINT32, 1);
    d->AddUInt64(5, INFO_DATATYPE_UINT64, 2);
    int32_t type = 0;
    uint32_t length = 0;
    ASSERT_TRUE(d->ItemInfo(5, &type, &length));
    EXPECT_EQ(type, INFO_DATATYPE_UINT32);
    EXPECT_EQ(length, 4u);
    uint32_t value = 0;
    // One byte less than the item holds, so GetData must refuse instead of copying a part. The
    // size is set again before the retry because the call receives it by pointer.
    size_t size = 3;
    EXPECT_FALSE(d->GetData(5, &value, &size));
    size = sizeof value;
    ASSERT_TRUE(d->GetData(5, &value, &size));
    EXPECT_EQ(value, 1u);
    EXPECT_FALSE(d->ItemInfo(6, &type, &length));
}

std::vector<uint8_t> Bytes(cDescriptor* d)
{
    // CopyTo gets no buffer size, so the vector must already hold Length() bytes.
    std::vector<uint8_t> b(d->Length());
    d->CopyTo(b.data());
    return b;
}

void Put(std::vector<uint8_t>& b, size_t offset, uint32_t v)
{
    // Copies bytewise, so the offset needs no alignment. Nothing checks the range: offset + 4 must
    // not exceed the size of b.
    std::memcpy(b.data() + offset, &v, 4);
}

TEST(Descriptor, WrapChecksHeaderAndEveryItem)
{
    llk::cAutoreleasePool pool;
    cDescriptor* d = cDescriptor::New(2, 8);
    d->AddUInt32(0, INFO_DATATYPE_INT32, 7);
    d->AddData(1, INFO_DATATYPE_BUFFER, "abc", 3);
    // The layout the table below relies on: 52 bytes, with items at 12 and 32, each 20 bytes long.
    // Within an item the data length is at +8 and the item size at +12.
    const std::vector<uint8_t> good = Bytes(d);
    {
        cDescriptor w;
        ASSERT_EQ(w.Wrap(good.data(), good.size()), 0);
        // A wrapped descriptor refuses new items.
        EXPECT_FALSE(w.AddUInt32(3, 6, 1));
        uint8_t out[3];
        size_t size = sizeof out;
        ASSERT_TRUE(w.GetData(1, out, &size));
        EXPECT_EQ(std::memcmp(out, "abc", 3), 0);
    }
    std::vector<uint8_t> longer = good;
    longer.push_back(0);
    // Each row overwrites one 32-bit field of a copy. For example, 24 as the size of the second
    // item makes it end at 32 + 24 = 56, past 52, and a data length of 5 needs 16 + 5 = 21 bytes
    // in an item of 20.
    const struct
    {
        const char* what;
        std::vector<uint8_t> bytes;
        size_t offset;
        uint32_t value;
    } bad[] = {
        {"one byte more than the length", longer, 0, 0x0000600D},
        {"second magic", good, 4, 0xF00E},
        {"length field", good, 8, 12},
        {"item size 0", good, 12 + 12, 0},
        {"item size below 16", good, 12 + 12, 12},
        {"item size not a multiple of 4", good, 12 + 12, 22},
        {"item past the length", good, 32 + 12, 24},
        {"data longer than the item", good, 12 + 8, 5},
    };
    // Taken by value, because Put changes the bytes and the table is const.
    for (auto c : bad) {
        Put(c.bytes, c.offset, c.value);
        cDescriptor w;
        EXPECT_EQ(w.Wrap(c.bytes.data(), c.bytes.size()), 11) << c.what;
    }
    cDescriptor shortOne;
    // 11 bytes cannot hold even the 12-byte header.
    EXPECT_EQ(shortOne.Wrap(good.data(), 11), 11);
}

TEST(Mailbox, ThreePostsWakeTheWaiterAndComeOutInOrder)
{
    llk::cAutoreleasePool pool;
    cDescriptorMailbox* box = cDescriptorMailbox::New(8);
    std::atomic<pid_t> waiter{0};
    auto woke = std::async(std::launch::async, [&] {
        llk::cAutoreleasePool threadPool;
        uint32_t ms = 10000;
        Calling(&waiter);
        return box->Wait(&ms);
    });
    EXPECT_TRUE(llk::test::AsleepInWait(waiter)) << "the waiter did not wait";
    std::vector<cDescriptor*> posted;
    for (uint32_t i = 0; i < 3; ++i) {
        posted.push_back(cDescriptor::New(1, 4));
        posted.back()->AddUInt32(0, INFO_DATATYPE_UINT32, i);
        EXPECT_EQ(box->Post(posted.back()), 0);
    }
    EXPECT_EQ(woke.get(), 0);
    // Wait reports data but takes none, so all three are still queued.
    EXPECT_EQ(box->Count(), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        cDescriptor* d = nullptr;
        // For a mailbox 0 means no time limit, not a poll. The call returns at once here because a
        // descriptor is queued.
        uint32_t ms = 0;
        ASSERT_EQ(box->WaitTake(&d, &ms), 0);
        EXPECT_EQ(d, posted[i]);
    }
    cDescriptor* none = nullptr;
    EXPECT_EQ(box->TryTake(&none), 10);
    EXPECT_EQ(none, nullptr);
    uint32_t ms = 30;
    EXPECT_EQ(box->WaitTake(&none, &ms), 6);
}

// A run of posts without a wake leaves the waiters of the mailbox and of its
// union asleep until Wake, which wakes both once for the whole run; a post
// with a wake after such a run wakes them too.
TEST(Mailbox, PostsWithoutAWakeWaitForWake)
{
    llk::cAutoreleasePool pool;
    const auto [officeMade, boxMade] = BoxInUnion();
    // C++17 lambdas cannot capture structured bindings, so the threads use these plain copies.
    cDescriptorPostOffice* const office = officeMade;
    cDescriptorMailbox* const box = boxMade;
    for (const bool laterPostWakes : {false, true}) {
        // Declared before the futures and so destroyed after them. If an assertion below leaves
        // early, the futures' destructors still block until the threads that write these ids have
        // ended.
        std::atomic<pid_t> boxWaiter{0}, officeWaiter{0};
        auto boxWoke = std::async(std::launch::async, [&] {
            llk::cAutoreleasePool threadPool;
            uint32_t ms = 10000;
            Calling(&boxWaiter);
            return box->Wait(&ms);
        });
        auto officeWoke = std::async(std::launch::async, [&] { return OwnerFound(office, &officeWaiter); });
        // A post that came before the waits would end them at once.
        ASSERT_TRUE(llk::test::AsleepInWait(boxWaiter)) << "the mailbox's waiter did not wait";
        ASSERT_TRUE(llk::test::AsleepInWait(officeWaiter)) << "the union's waiter did not wait";
        EXPECT_EQ(box->Post(cDescriptor::New(0, 0), false), 0);
        EXPECT_EQ(box->Post(cDescriptor::New(0, 0), false), 0);
        // Asleep still: only a wrong early wake-up can end these waits.
        EXPECT_EQ(boxWoke.wait_for(50ms), std::future_status::timeout);
        // Needs no time of its own, since the 50 ms above have passed for this waiter too.
        EXPECT_EQ(officeWoke.wait_for(0ms), std::future_status::timeout);
        if (laterPostWakes)
            EXPECT_EQ(box->Post(cDescriptor::New(0, 0)), 0);
        else
            box->Wake();
        EXPECT_EQ(boxWoke.get(), 0);
        EXPECT_EQ(officeWoke.get(), 7u);
        // Two silent posts, plus the waking one in the second round. Neither waiter removed
        // anything.
        EXPECT_EQ(box->Count(), laterPostWakes ? 3u : 2u);
        // The next round needs an empty mailbox, or its waits would end before they sleep.
        box->Flush();
    }
}

// Nine descriptors go back to a mailbox made for 8, so one is not kept. Each had 32 bytes with its
// item and must return with the bare 12-byte header.
TEST(Mailbox, KeepsAtMostItsSpareCapacity)
{
    llk::cAutoreleasePool pool;
    cDescriptorMailbox* box = cDescriptorMailbox::New(8);
    for (int i = 0; i < 9; ++i) {
        cDescriptor* d = cDescriptor::New(1, 4);
        d->AddUInt32(0, 6, 1);
        box->Recycle(d);
    }
    int spares = 0;
    while (cDescriptor* d = box->TakeSpare()) {
        EXPECT_EQ(d->Length(), 12u) << "recycled descriptors come back empty";
        ++spares;
    }
    EXPECT_EQ(spares, 8);
}

TEST(Mailbox, KillWithoutWaiterAbortsTheNextWaitUnlessDataArrives)
{
    llk::cAutoreleasePool pool;
    cDescriptorMailbox* box = cDescriptorMailbox::New(8);
    // With nobody waiting, the kill stays pending and ends the next wait that finds no data.
    box->Kill(false);
    uint32_t ms = 30;
    EXPECT_EQ(box->Wait(&ms), 14);
    box->Kill(false);
    box->Post(cDescriptor::New(0, 0));
    cDescriptor* d = nullptr;
    ms = 30;
    // Queued data wins over the pending kill. The kill is also gone afterwards, or the waiter
    // below would not fall asleep.
    EXPECT_EQ(box->WaitTake(&d, &ms), 0);
    // A waiter is woken by Kill (one that came after it would not be).
    std::atomic<pid_t> waiter{0};
    auto aborted = std::async(std::launch::async, [&] {
        // No time limit, so Kill is what must end this wait. The sleep check is therefore an
        // EXPECT: leaving the test early would block in the future's destructor.
        uint32_t wait = 0;
        Calling(&waiter);
        return box->Wait(&wait);
    });
    EXPECT_TRUE(llk::test::AsleepInWait(waiter)) << "the waiter did not wait";
    box->Kill(true);
    EXPECT_EQ(aborted.get(), 14);
}

// The producer's end: Shut ends the waits in progress (every one, not one per
// call) and every later wait for data at once, whether or not they come
// before it. Shut twice is the same.
TEST(Mailbox, ShutEndsEveryWaitNowAndLater)
{
    llk::cAutoreleasePool pool;
    cDescriptorMailbox* box = cDescriptorMailbox::New(8);
    cDescriptorPostOffice* office = cDescriptorPostOffice::New();
    office->Linkup(box);
    std::vector<std::future<int32_t>> waits;
    std::array<std::atomic<pid_t>, 4> waiters{};
    // Each step starts one waiter on the mailbox and one on the union, which gives two of each.
    for (size_t i = 0; i < waiters.size(); i += 2) {
        waits.push_back(std::async(std::launch::async, [box, waiter = &waiters[i]] {
            uint32_t unlimited = 0;
            Calling(waiter);
            return box->Wait(&unlimited);
        }));
        waits.push_back(std::async(std::launch::async, [office, waiter = &waiters[i + 1]] {
            Ref<cDescriptorMailbox> m;
            // The union is given the largest value for an endless wait, where the mailbox above
            // gets 0.
            uint32_t ms = UINT32_MAX;
            Calling(waiter);
            return office->Wait(m, &ms);
        }));
    }
    for (const auto& w : waiters)
        EXPECT_TRUE(llk::test::AsleepInWait(w)) << "a waiter did not wait";
    box->Shut();
    office->Shut();
    box->Shut();
    for (auto& w : waits)
        EXPECT_EQ(w.get(), 14);
    uint32_t unlimited = 0;
    EXPECT_EQ(box->Wait(&unlimited), 14);
    cDescriptor* d = nullptr;
    unlimited = 0;
    EXPECT_EQ(box->WaitTake(&d, &unlimited), 14);
    Ref<cDescriptorMailbox> m;
    uint32_t ms = UINT32_MAX;
    EXPECT_EQ(office->Wait(m, &ms), 14);
}

TEST(Union, RoundRobinOverMembersWithData)
{
    llk::cAutoreleasePool pool;
    cDescriptorPostOffice* office = cDescriptorPostOffice::New();
    cDescriptorMailbox* a = cDescriptorMailbox::New(8);
    cDescriptorMailbox* b = cDescriptorMailbox::New(8);
    a->SetOwner(0x0700000000000001);
    b->SetOwner(0x0700000000000002);
    EXPECT_EQ(office->Linkup(a), 0);
    EXPECT_EQ(office->Linkup(b), 0);
    // Linking a member again succeeds but adds no second entry, so the count stays 2.
    EXPECT_EQ(office->Linkup(a), 0);
    EXPECT_EQ(office->MemberCount(), 2u);
    for (int i = 0; i < 3; ++i) {
        a->Post(cDescriptor::New(0, 0));
        b->Post(cDescriptor::New(0, 0));
    }
    std::vector<uint64_t> served;
    for (int i = 0; i < 3; ++i) {
        Ref<cDescriptorMailbox> m;
        // Poll takes nothing from the member. Both keep data throughout, so the order a, b, a
        // comes from moving on after each hit; starting over each time would give a, a, a.
        ASSERT_EQ(office->Poll(m), 0);
        served.push_back(m->Owner());
    }
    EXPECT_EQ(served, (std::vector<uint64_t>{0x0700000000000001, 0x0700000000000002, 0x0700000000000001}));
    // Empties the members as well, so the next poll finds nothing and leaves m empty.
    office->Flush();
    Ref<cDescriptorMailbox> m;
    EXPECT_EQ(office->Poll(m), 10);
    EXPECT_FALSE(m);
    EXPECT_EQ(office->Unlink(a), 0);
    // Unlinking a mailbox that is no longer a member also returns 0 and leaves the count alone.
    EXPECT_EQ(office->Unlink(a), 0);
    EXPECT_EQ(office->MemberCount(), 1u);
}

TEST(Union, WaiterWokenByAPostToAMember)
{
    llk::cAutoreleasePool pool;
    const auto [officeMade, boxMade] = BoxInUnion();
    cDescriptorPostOffice* const office = officeMade;
    cDescriptorMailbox* const box = boxMade;
    std::atomic<pid_t> waiter{0};
    auto found = std::async(std::launch::async, [&] { return OwnerFound(office, &waiter); });
    EXPECT_TRUE(llk::test::AsleepInWait(waiter)) << "the waiter did not wait";
    box->Post(cDescriptor::New(0, 0));
    EXPECT_EQ(found.get(), 7u);
    // Kill ends a union wait (one that came after it would not be).
    box->Flush();
    std::atomic<pid_t> killedWaiter{0};
    auto killed = std::async(std::launch::async, [&] {
        Ref<cDescriptorMailbox> m;
        uint32_t ms = 10000;
        Calling(&killedWaiter);
        return office->Wait(m, &ms);
    });
    EXPECT_TRUE(llk::test::AsleepInWait(killedWaiter)) << "the waiter did not wait";
    office->Kill(true);
    EXPECT_EQ(killed.get(), 14);
}

TEST(Union, AMemberFoundStaysValidWhenItIsUnlinkedAndLetGoMeanwhile)
{
    llk::cAutoreleasePool pool;
    cDescriptorPostOffice* office = cDescriptorPostOffice::New();
    // Lives outside the inner pool, so it still holds the mailbox after that pool drains.
    Ref<cDescriptorMailbox> m;
    {
        llk::cAutoreleasePool inner;
        cDescriptorMailbox* box = cDescriptorMailbox::New(8);
        box->SetOwner(7);
        office->Linkup(box);
        box->Post(cDescriptor::New(0, 0));
        ASSERT_EQ(office->Poll(m), 0);
        // Another thread unlinks the member, and its event record lets go of it.
        office->Unlink(box);
    }
    ASSERT_TRUE(m);
    // The union and the inner pool have let go, which leaves the reference Poll stored in m.
    EXPECT_EQ(m->RetainCount(), 1u);
    EXPECT_EQ(m->Owner(), 7u);
}

TEST(Union, WithoutMembersWaitsTheWholeTime)
{
    llk::cAutoreleasePool pool;
    cDescriptorPostOffice* office = cDescriptorPostOffice::New();
    Ref<cDescriptorMailbox> m;
    uint32_t ms = 60;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(office->Wait(m, &ms), 6);
    // Allows 5 ms of slack below the 60 ms asked for.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 55ms);
    ms = 0;
    // With no members and a time of 0 the union gives 14, not the 6 of a wait that ran out.
    EXPECT_EQ(office->Wait(m, &ms), 14);
}

} // namespace
