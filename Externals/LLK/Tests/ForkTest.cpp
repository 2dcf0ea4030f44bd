// A forked child has only the thread that forked. Another thread of the parent may hold one of the
// kit's process-wide locks at the fork (every reference count takes the object lock, every
// interface query the table's): the child still makes and counts objects and lists interfaces,
// and does not stay inside fork().
#include "Waiting.h"

#include <llk/AutoreleasePool.h>
#include <llk/Mutex.h>
#include <llk/NetInterfaces.h>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <functional>
#include <pthread.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// The test's own fork handlers, armed only by the row that runs: registered once, after the kit's,
// so that the one before the fork runs ahead of the kit's and the one in the parent after it.
std::atomic<bool> gArmed{false};
std::atomic<bool> gForkBegun{false};
std::atomic<bool> gForkReturned{false};

void RegisterForkWatch()
{
    static const bool registered = [] {
        pthread_atfork([] { gForkBegun = gArmed.load(); }, [] { gForkReturned = gArmed.load(); }, nullptr);
        return true;
    }();
    (void)registered;
}

struct tHeldLock
{
    const char* name;
    // Takes the lock on the calling thread (false when it cannot), and lets it go there.
    std::function<bool()> hold;
    std::function<void()> release;
    // In the child: whether what needs the lock works.
    std::function<bool()> use;
};

const tHeldLock kHeldLocks[] = {
    {"object lock",
     [] {
         llk::pObject::LockObjects(true);
         return true;
     },
     [] { llk::pObject::LockObjects(false); },
     [] {
         llk::cAutoreleasePool pool;
         llk::cMutex* made = llk::cMutex::New();
         return made && made->Retain() && made->RetainCount() == 2;
     }},
    {"interface table lock", [] { return llk::LockInterfaces(); }, [] { llk::UnlockInterfaces(); },
     [] {
         if (!llk::LockInterfaces())
             return false;
         llk::UnlockInterfaces();
         return true;
     }},
};

// "" when the child forked while a thread holds the lock has used what needs it and ended.
std::string ForkWhileHeld(const tHeldLock& lock)
{
    RegisterForkWatch();
    gForkBegun = false;
    gForkReturned = false;
    std::atomic<pid_t> forker{llk::test::ThreadId()};
    std::atomic<bool> held{false};
    std::atomic<bool> holds{true};
    // Holds the lock until the fork has returned, or until the forking thread waits for it: a fork
    // that takes it first leaves a child that finds it free.
    std::thread holder([&] {
        if (!lock.hold()) {
            holds = false;
            return;
        }
        held = true;
        llk::test::Eventually([] { return gForkBegun.load(); }, 30000);
        const auto forkerWaits = [&] { return llk::test::SleepingIn(forker, SYS_futex); };
        llk::test::Eventually([&] { return gForkReturned || llk::test::HoldsSteadily(forkerWaits, 5, 50); }, 30000);
        lock.release();
        // Still there at the fork: the thread sanitizer counts a thread that has ended unjoined
        // in the child as a leak.
        llk::test::Eventually([] { return gForkReturned.load(); }, 30000);
    });
    if (!llk::test::Eventually([&] { return held || !holds; }, 30000) || !holds) {
        holder.join();
        return "the lock was not taken";
    }
    gArmed = true;
    const pid_t child = fork();
    if (child == 0)
        _exit(lock.use() ? 0 : 1);
    gArmed = false;
    holder.join();
    if (child < 0)
        return "no child";
    int status = 0;
    if (!llk::test::Eventually([&] { return waitpid(child, &status, WNOHANG) == child; }, 30000)) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        return "the child hung";
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "the child could not use the kit";
    return "";
}

TEST(ForkTest, AChildUsesTheKitWhateverLockAParentThreadHeldAtTheFork)
{
    ASSERT_EQ(llk::NetStartup(), llk::kOK);
    for (const tHeldLock& lock : kHeldLocks)
        EXPECT_EQ(ForkWhileHeld(lock), "") << lock.name;
    llk::NetShutdown();
}

} // namespace
