/*
 * Checks the reference counting that the library's objects rest on: retain and release,
 * autorelease pools, descriptions and what the factory does when set-up fails. A new object starts
 * with one reference, which the current pool holds and gives up when it drains. Pools form a stack
 * for each thread, and closing the top one makes the one below it current again. Several tests
 * note the number of live probes first and expect to come back to it once the references are gone.
 */
#include "llk/Object.h"

#include "Probe.h"
#include "llk/AutoreleasePool.h"
#include "llk/String.h"

#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using llk::cAutoreleasePool;
using llk::test::cProbe;

TEST(ObjectTest, NewObjectLivesUntilItsPoolDrains)
{
    const int before = cProbe::Alive();
    cAutoreleasePool pool;
    cProbe* probe = cProbe::New(7);
    ASSERT_NE(probe, nullptr);
    EXPECT_EQ(probe->RetainCount(), 1u);
    EXPECT_EQ(pool.Count(), 1u);
    EXPECT_EQ(cProbe::Alive(), before + 1);
    pool.Drain();
    EXPECT_EQ(cProbe::Alive(), before);
    EXPECT_EQ(pool.Count(), 0u);
}

TEST(ObjectTest, ThirdReleaseAfterTwoRetainsDestroys)
{
    const int before = cProbe::Alive();
    cProbe* probe;
    {
        cAutoreleasePool pool;
        // Adds a reference of the test's own. When the inner scope closes its pool, the probe goes
        // on with a count of 1.
        probe = llk::Retained(cProbe::New());
    }
    probe->Retain();
    probe->Retain();
    EXPECT_EQ(probe->RetainCount(), 3u);
    probe->Release();
    probe->Release();
    EXPECT_EQ(probe->RetainCount(), 1u);
    EXPECT_EQ(cProbe::Alive(), before + 1);
    // The count went from 1 to 3 and back to 1, so this release gives up the last reference and
    // destroys the probe.
    probe->Release();
    EXPECT_EQ(cProbe::Alive(), before);
}

TEST(ObjectTest, SixtyFiveAutoreleasesFillTwoBlocks)
{
    const int before = cProbe::Alive();
    cAutoreleasePool pool;
    for (int i = 0; i < 65; ++i)
        ASSERT_NE(cProbe::New(i), nullptr);
    EXPECT_EQ(pool.Count(), 65u);
    EXPECT_EQ(cProbe::Alive(), before + 65);
    pool.Drain();
    EXPECT_EQ(cProbe::Alive(), before);
    // The pool stays open and current after a drain.
    EXPECT_EQ(cAutoreleasePool::Current(), &pool);
}

namespace {
// Autoreleases a fresh probe when it goes away, into whatever pool is draining.
class cChained : public llk::pObject
{
    // The constructor is protected, so the factory needs this friendship to build the object.
    friend struct llk::tFactory;

public:
    static cChained* New() { return llk::tFactory::Make<cChained>(); }
    ~cChained() override { cProbe::New(); }

protected:
    cChained() = default;
};
} // namespace

TEST(ObjectTest, ObjectsAutoreleasedDuringADrainAreReleasedByIt)
{
    const int before = cProbe::Alive();
    cAutoreleasePool pool;
    ASSERT_NE(cChained::New(), nullptr);
    // Destroying the chained object puts a new probe into the pool that is being emptied. The
    // drain has to go on until the pool is empty; one that stopped at the objects it started with
    // would leave a count of 1 and a live probe.
    pool.Drain();
    EXPECT_EQ(pool.Count(), 0u);
    EXPECT_EQ(cProbe::Alive(), before);
}

TEST(ObjectTest, NestedPoolsRestoreTheOuterPool)
{
    cAutoreleasePool outer;
    {
        cAutoreleasePool inner;
        EXPECT_EQ(cAutoreleasePool::Current(), &inner);
        cProbe::New();
        EXPECT_EQ(inner.Count(), 1u);
        EXPECT_EQ(outer.Count(), 0u);
    }
    EXPECT_EQ(cAutoreleasePool::Current(), &outer);
}

TEST(ObjectTest, OutOfOrderCloseUnlinksTheClosedPool)
{
    cAutoreleasePool* base = cAutoreleasePool::Current();
    const int before = cProbe::Alive();
    // Made with new because pools in nested scopes close in reverse order, and this test needs the
    // lower one to go first.
    auto* outer = new cAutoreleasePool;
    cProbe::New();
    auto* inner = new cAutoreleasePool;
    cProbe::New();
    testing::internal::CaptureStdout();
    delete outer; // not the top: drained, logged, unlinked
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("Autorelease pool deleted without being the top"), std::string::npos);
    EXPECT_NE(log.find(" [E] "), std::string::npos);
    // Only the probe in the outer pool is gone. The one made after inner was opened belongs to
    // that pool and lives until it is deleted.
    EXPECT_EQ(cProbe::Alive(), before + 1);
    EXPECT_EQ(cAutoreleasePool::Current(), inner);
    delete inner;
    EXPECT_EQ(cProbe::Alive(), before);
    // The dead outer pool must not come back as the current pool.
    EXPECT_EQ(cAutoreleasePool::Current(), base);
}

TEST(ObjectDeathTest, AutoreleaseWithoutAPoolWritesTheErrorLine)
{
    // In this style the statement runs in a newly started copy of the test program, so threads
    // already running here do not disturb it.
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    // The line goes to standard output; route it to standard error for the matcher.
    EXPECT_DEATH(
        {
            dup2(2, 1);
            auto* raw = llk::tFactory::MakeOwned<cProbe>([](cProbe*) { return llk::kOK; });
            raw->Autorelease();
        },
        "\\[E\\] Object autoreleased without a pool!");
}

TEST(ObjectTest, DescribeNamesTheClassAndAddress)
{
    cAutoreleasePool pool;
    cProbe* probe = cProbe::New();
    llk::cString* text = probe->Describe();
    ASSERT_NE(text, nullptr);
    // Even a 64-bit address fits easily: 11 characters before the digits, up to 16 digits and the
    // closing bracket make 28.
    char expected[64];
    std::snprintf(expected, sizeof expected, "<cProbe: 0x%lX>",
                  static_cast<unsigned long>(reinterpret_cast<uintptr_t>(probe)));
    EXPECT_STREQ(text->Text(), expected);
    EXPECT_EQ(text->Length(), std::strlen(expected));
}

TEST(ObjectTest, BaseReportsCodeZeroAndItsName)
{
    cAutoreleasePool pool;
    auto* object = llk::tFactory::Make<llk::pObject>([](llk::pObject*) { return llk::kOK; });
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->ClassCode(), 0u);
    EXPECT_STREQ(object->ClassName(), "pObject");
    EXPECT_EQ(object->Init(), 0u);
    EXPECT_EQ(object->Context(), nullptr);
}

TEST(ObjectTest, FailedSetUpGivesNullAndDestroysTheObject)
{
    const int before = cProbe::Alive();
    cAutoreleasePool pool;
    // By the time set-up answers kNoMemory the object has been constructed. The factory must
    // destroy it and keep it out of the pool, which is why the pool's count stays 0.
    auto* probe = llk::tFactory::Make<cProbe>([](cProbe*) { return llk::kNoMemory; });
    EXPECT_EQ(probe, nullptr);
    EXPECT_EQ(pool.Count(), 0u);
    EXPECT_EQ(cProbe::Alive(), before);
}

TEST(ObjectTest, CountsStayExactAcrossThreads)
{
    cProbe* shared;
    {
        cAutoreleasePool pool;
        shared = llk::Retained(cProbe::New());
    }
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([shared] {
            // Each thread has its own pool stack.
            cAutoreleasePool pool;
            for (int i = 0; i < 5000; ++i) {
                shared->Retain();
                // Each retain is matched by one release: 2,500 per thread happen at once and 2,500
                // wait in the thread's own pool until it closes.
                if (i % 2)
                    shared->Autorelease();
                else
                    shared->Release();
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    // Read only after the joins, when the threads' pools are closed. 20,000 retains and as many
    // releases cancel out and leave the test's own reference.
    EXPECT_EQ(shared->RetainCount(), 1u);
    llk::pObject::LockObjects(true);
    llk::pObject::LockObjects(false);
    shared->Release();
}
