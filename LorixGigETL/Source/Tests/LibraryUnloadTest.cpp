// The library's unload as a consumer drives it with dlopen and dlclose: a
// wait for event or union data that has ended leaves the unload to the
// consumer's last reference (or to its GCCloseLib, for threads of a pool that
// live on), and a dlclose during a running wait keeps the code mapped until
// the waiter has come back.
#include "NetNsBed.h"
#include "Waiting.h"

#include <GenTL.h>
#include <LorixGigETLExtensions.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <link.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <pthread.h>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using gige::test::NetNsBed;

// A private copy of the producer in a fresh directory, loaded and unloaded by
// the test itself: every dlopen of its path finds the same file.
class ProducerCopy
{
public:
    ProducerCopy()
    {
        char folder[] = "/tmp/gigetl-unload-XXXXXX";
        if (!::mkdtemp(folder))
            return;
        dir_ = folder;
        path_ = dir_ + "/LorixGigETL.cti";
        std::ifstream in(GIGETL_PRODUCER, std::ios::binary);
        std::ofstream out(path_, std::ios::binary);
        out << in.rdbuf();
    }
    ~ProducerCopy()
    {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    ProducerCopy(const ProducerCopy&) = delete;
    ProducerCopy& operator=(const ProducerCopy&) = delete;

    void* Load() const { return ::dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL); }
    // Whether the copy is still mapped; the probe's own reference goes again.
    bool Mapped() const
    {
        void* probe = ::dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
        if (probe)
            ::dlclose(probe);
        return probe != nullptr;
    }

private:
    std::string dir_;
    std::string path_;
};

template <class F> F Fn(void* library, const char* name)
{
    return reinterpret_cast<F>(::dlsym(library, name));
}

// One wait for event or union data on an empty user event, or on a union of
// one, with a time limit in ms, and the call that kills it.
struct WaitKind
{
    const char* name;
    std::function<GC_ERROR(void* library, EVENT_HANDLE event, UNION_HANDLE both, uint32_t ms)> wait;
    std::function<GC_ERROR(void* library, EVENT_HANDLE event, UNION_HANDLE both)> kill;
    GC_ERROR killed; // what the killed wait answers
};

GC_ERROR KillEvent(void* l, EVENT_HANDLE e, UNION_HANDLE)
{
    return Fn<PEventKill>(l, "EventKill")(e);
}
GC_ERROR KillUnion(void* l, EVENT_HANDLE, UNION_HANDLE u)
{
    return Fn<PUnionKill>(l, "UnionKill")(u);
}

constexpr uint32_t kEndless = 0xFFFFFFFFu;

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define LIBRARY_UNLOAD_TEST_TSAN 1
#endif
#endif
#if defined(LIBRARY_UNLOAD_TEST_TSAN) || defined(__SANITIZE_THREAD__)
constexpr bool kThreadSanitizer = true;
#else
constexpr bool kThreadSanitizer = false;
#endif

const WaitKind kWaits[] = {
    {"EventGetData",
     [](void* l, EVENT_HANDLE e, UNION_HANDLE, uint32_t ms) {
         char data[64];
         size_t size = sizeof data;
         return Fn<PEventGetData>(l, "EventGetData")(e, data, &size, ms);
     },
     KillEvent, GC_ERR_ABORT},
    {"EventGetDataStacked",
     [](void* l, EVENT_HANDLE e, UNION_HANDLE, uint32_t ms) {
         char data[64];
         LORIX_EVENT_DATA_ITEM item{data, sizeof data, 0};
         size_t filled = 0;
         return Fn<PEventGetDataStacked>(l, "EventGetDataStacked")(e, &item, 1, &filled, ms);
     },
     KillEvent, GC_ERR_ABORT},
    {"EventWait",
     [](void* l, EVENT_HANDLE e, UNION_HANDLE, uint32_t ms) { return Fn<PEventWait>(l, "EventWait")(e, ms); },
     KillEvent, GC_ERR_ABORT},
    {"UnionWait",
     [](void* l, EVENT_HANDLE, UNION_HANDLE u, uint32_t ms) {
         EVENT_HANDLE from = nullptr;
         return Fn<PUnionWait>(l, "UnionWait")(u, &from, ms);
     },
     KillUnion, GC_ERR_ERROR},
    {"UnionGetData",
     [](void* l, EVENT_HANDLE, UNION_HANDLE u, uint32_t ms) {
         EVENT_HANDLE from = nullptr;
         char data[64];
         size_t size = sizeof data;
         return Fn<PUnionGetData>(l, "UnionGetData")(u, &from, data, &size, ms);
     },
     KillUnion, GC_ERR_ERROR},
    {"UnionGetDataStacked",
     [](void* l, EVENT_HANDLE, UNION_HANDLE u, uint32_t ms) {
         char data[64];
         LORIX_UNION_DATA_ITEM item{data, sizeof data, 0, nullptr};
         size_t filled = 0;
         return Fn<PUnionGetDataStacked>(l, "UnionGetDataStacked")(u, &item, 1, &filled, ms);
     },
     KillUnion, GC_ERR_ERROR},
};

// Ends waiter's wait with kill, again every 10 ms (for 30 s at most) until
// it has returned, and joins it.
void KillUntilBack(const std::function<void()>& kill, std::thread& waiter)
{
    std::atomic<bool> back{false};
    std::thread killer([&] {
        for (int i = 0; i < 3000 && !back; ++i) {
            kill();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    waiter.join();
    back = true;
    killer.join();
}

// A loaded copy, initialised, with an empty user event and a union of it.
struct Opened
{
    void* library = nullptr;
    EVENT_HANDLE event = nullptr;
    UNION_HANDLE both = nullptr;
};

// Initialises the loaded copy and makes the event and the union.
void Begin(Opened& o)
{
    ASSERT_EQ(Fn<PGCInitLib>(o.library, "GCInitLib")(), GC_ERR_SUCCESS);
    ASSERT_EQ(Fn<PEventCreate>(o.library, "EventCreate")(1, &o.event, 0), GC_ERR_SUCCESS);
    ASSERT_EQ(Fn<PUnionCreate>(o.library, "UnionCreate")(&o.both), GC_ERR_SUCCESS);
    ASSERT_EQ(Fn<PUnionLinkup>(o.library, "UnionLinkup")(o.both, o.event), GC_ERR_SUCCESS);
}

void Open(const ProducerCopy& copy, Opened& o)
{
    o.library = copy.Load();
    ASSERT_NE(o.library, nullptr) << ::dlerror();
    Begin(o);
}

// Open for a child's body, which answers instead of asserting.
bool Opens(const ProducerCopy& copy, Opened& o)
{
    Open(copy, o);
    return !::testing::Test::HasFatalFailure();
}

// Threads that live across loads of the producer, as a plug-in host's pool:
// each runs the job of a round once.
class Pool
{
public:
    explicit Pool(size_t size)
    {
        for (size_t i = 0; i < size; ++i)
            threads_.emplace_back([this] { Serve(); });
    }
    ~Pool() { Stop(); }
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    // Runs job once on every thread; false when they are not all done within 30 s.
    bool OnEach(const std::function<void()>& job)
    {
        std::unique_lock<std::mutex> l(mutex_);
        job_ = &job;
        done_ = 0;
        ++round_;
        changed_.notify_all();
        const bool done =
            changed_.wait_for(l, std::chrono::seconds(30), [&] { return done_ == threads_.size(); });
        job_ = nullptr;
        return done;
    }
    void Stop()
    {
        {
            std::lock_guard<std::mutex> l(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        for (std::thread& t : threads_)
            if (t.joinable())
                t.join();
    }

private:
    void Serve()
    {
        uint64_t seen = 0;
        std::unique_lock<std::mutex> l(mutex_);
        for (;;) {
            changed_.wait(l, [&] { return stop_ || (round_ != seen && job_); });
            if (stop_)
                return;
            seen = round_;
            const std::function<void()>* job = job_;
            l.unlock();
            (*job)();
            l.lock();
            ++done_;
            changed_.notify_all();
        }
    }

    std::mutex mutex_; // protects: the fields below
    std::condition_variable changed_;
    const std::function<void()>* job_ = nullptr;
    uint64_t round_ = 0;
    size_t done_ = 0;
    bool stop_ = false;
    std::vector<std::thread> threads_;
};

// A consumer that loads the producer, opens the system, waits until the wait
// runs out (on a thread of its own, joined, or on its own thread followed by
// one more call), and unloads it without GCCloseLib: the unload ends
// the copy, so the next load of the same file starts anew, cycle after cycle.
TEST(LibraryUnload, AnEndedWaitLeavesTheUnloadToTheConsumer)
{
    if (!NetNsBed::IsRoot())
        GTEST_SKIP() << "network namespaces need root";
    NetNsBed bed;
    ASSERT_TRUE(bed.ok());
    const bool ok = bed.RunOnHost([&] {
        ProducerCopy copy;
        constexpr int kCycles = 20;
        for (int cycle = 0; cycle < kCycles; ++cycle) {
            const WaitKind& kind = kWaits[cycle % (sizeof kWaits / sizeof kWaits[0])];
            const bool ownThread = cycle % 2 == 0;
            SCOPED_TRACE(std::string(kind.name) + (ownThread ? " on a thread of its own" : " on the caller's"));
            SCOPED_TRACE("cycle " + std::to_string(cycle));
            void* library = copy.Load();
            ASSERT_NE(library, nullptr) << ::dlerror();
            TL_HANDLE system = nullptr;
            EVENT_HANDLE event = nullptr;
            UNION_HANDLE both = nullptr;
            EXPECT_EQ(Fn<PGCInitLib>(library, "GCInitLib")(), GC_ERR_SUCCESS);
            EXPECT_EQ(Fn<PTLOpen>(library, "TLOpen")(&system), GC_ERR_SUCCESS);
            EXPECT_EQ(Fn<PEventCreate>(library, "EventCreate")(1, &event, 0), GC_ERR_SUCCESS);
            EXPECT_EQ(Fn<PUnionCreate>(library, "UnionCreate")(&both), GC_ERR_SUCCESS);
            EXPECT_EQ(Fn<PUnionLinkup>(library, "UnionLinkup")(both, event), GC_ERR_SUCCESS);
            // Two waits in a row: the second ends while the first one's
            // reference is still parked with the thread.
            GC_ERROR waited[2] = {GC_ERR_SUCCESS, GC_ERR_SUCCESS};
            auto waitTwice = [&] {
                for (GC_ERROR& w : waited)
                    w = kind.wait(library, event, both, 10);
            };
            if (ownThread) {
                std::thread waiter(waitTwice);
                waiter.join();
            } else {
                waitTwice();
                EXPECT_EQ(Fn<PEventFlush>(library, "EventFlush")(event), GC_ERR_SUCCESS);
            }
            EXPECT_EQ(waited[0], GC_ERR_TIMEOUT);
            EXPECT_EQ(waited[1], GC_ERR_TIMEOUT);
            ::dlclose(library);
            ASSERT_FALSE(copy.Mapped()) << "the consumer's dlclose left the library loaded";
        }
    });
    EXPECT_TRUE(ok);
}

// The consumer unloads the library while a thread of it waits: the waiter
// still comes back through mapped code, whether its time runs out or a kill
// just before the dlclose ends a wait without a limit, and once it has come
// back and its thread has ended nothing holds the library any more.
TEST(LibraryUnload, DlcloseDuringAWaitKeepsTheCodeUntilTheWaiterIsBack)
{
    for (const WaitKind& kind : kWaits) {
        for (const bool killed : {false, true}) {
            SCOPED_TRACE(std::string(kind.name) + (killed ? ", killed" : ", with a time limit"));
            ProducerCopy copy;
            Opened o;
            ASSERT_NO_FATAL_FAILURE(Open(copy, o));
            std::atomic<pid_t> id{0};
            std::atomic<GC_ERROR> waited{GC_ERR_SUCCESS};
            std::thread waiter([&] {
                id = llk::test::ThreadId();
                waited = kind.wait(o.library, o.event, o.both, killed ? kEndless : 2000);
            });
            // Inside the producer's wait once it sleeps.
            EXPECT_TRUE(llk::test::AsleepInWait(id)) << "the waiter did not wait";
            if (killed) {
                EXPECT_EQ(kind.kill(o.library, o.event, o.both), GC_ERR_SUCCESS);
            }
            ::dlclose(o.library);
            if (!killed) {
                EXPECT_TRUE(copy.Mapped()) << "unloaded under a waiter";
            }
            waiter.join();
            EXPECT_EQ(waited, killed ? kind.killed : GC_ERR_TIMEOUT);
            EXPECT_FALSE(copy.Mapped()) << "the ended wait kept the library loaded";
        }
    }
}

// A plug-in host whose pool threads waited in the producer and live on: its
// GCCloseLib ends what their ended waits keep, so its dlclose unloads the
// copy, cycle after cycle. Without GCCloseLib the copy stays while those
// threads live and have made no call since, and goes when they end.
TEST(LibraryUnload, PoolThreadsThatWaitedLeaveTheUnloadToTheHost)
{
    constexpr size_t kThreads = 3;
    for (const bool closes : {true, false}) {
        SCOPED_TRACE(closes ? "with GCCloseLib" : "without GCCloseLib");
        ProducerCopy copy;
        Pool pool(kThreads);
        // Two cycles take every kind of wait once.
        for (int cycle = 0; cycle < (closes ? 2 : 1); ++cycle) {
            SCOPED_TRACE("cycle " + std::to_string(cycle));
            Opened o;
            ASSERT_NO_FATAL_FAILURE(Open(copy, o));
            std::atomic<size_t> next{0};
            std::atomic<size_t> ranOut{0};
            ASSERT_TRUE(pool.OnEach([&] {
                const WaitKind& kind = kWaits[cycle * kThreads + next++];
                if (kind.wait(o.library, o.event, o.both, 10) == GC_ERR_TIMEOUT)
                    ++ranOut;
            }));
            EXPECT_EQ(ranOut, kThreads);
            if (closes) {
                EXPECT_EQ(Fn<PGCCloseLib>(o.library, "GCCloseLib")(), GC_ERR_SUCCESS);
            }
            ::dlclose(o.library);
            if (closes) {
                ASSERT_FALSE(copy.Mapped()) << "the pool's ended waits kept the library loaded";
            }
        }
        if (!closes) {
            EXPECT_TRUE(copy.Mapped()) << "unloaded before the pool's threads ended or called in";
            pool.Stop();
            EXPECT_FALSE(copy.Mapped()) << "the pool's ended threads kept the library loaded";
        }
    }
}

// One load of a fresh copy by a host that loads one per session: its pool
// threads wait, then GCCloseLib and dlclose. Empty, or what went wrong.
std::string FreshCopySession(Pool& pool)
{
    ProducerCopy copy;
    Opened o;
    Open(copy, o);
    if (::testing::Test::HasFatalFailure())
        return "the copy did not open";
    const bool waited = pool.OnEach([&] {
        char data[64];
        size_t size = sizeof data;
        Fn<PEventGetData>(o.library, "EventGetData")(o.event, data, &size, 1);
    });
    const GC_ERROR closed = Fn<PGCCloseLib>(o.library, "GCCloseLib")();
    ::dlclose(o.library);
    if (!waited || closed != GC_ERR_SUCCESS)
        return "the waits or GCCloseLib failed";
    return copy.Mapped() ? "the copy stays mapped" : "";
}

// Runs body in a child process of its own (the process's per-thread keys are
// at stake): it exits 0 when body answers empty, else prints the answer.
void InChild(const std::function<std::string()>& body)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const std::string failure = body();
            std::fprintf(stderr, "%s\n", failure.c_str());
            std::fflush(stderr);
            ::_exit(failure.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// A fresh copy per session, more sessions than the process has per-thread
// keys for the copies' own: each copy unloads, and the host can still make a
// key of its own.
TEST(LibraryUnload, FreshCopiesPastTheKeyLimitUnloadAndLeaveTheHostItsKeys)
{
    InChild([] {
        Pool pool(2);
        constexpr int kSessions = 400;
        for (int session = 0; session < kSessions; ++session)
            if (std::string failure = FreshCopySession(pool); !failure.empty())
                return "session " + std::to_string(session) + ": " + failure;
        pthread_key_t key;
        if (pthread_key_create(&key, nullptr) != 0)
            return std::string("the host can make no per-thread key");
        pthread_key_delete(key);
        return std::string();
    });
}

// The host has used up the process's per-thread keys but for the two the
// runtime kit makes at load: the producer parks its ended waits without a key
// of its own, and GCCloseLib still leaves the copy to the host's dlclose.
TEST(LibraryUnload, WithTheKeysUsedUpACopyStillUnloads)
{
    InChild([] {
        std::vector<pthread_key_t> taken;
        for (pthread_key_t key; taken.size() < 100000 && pthread_key_create(&key, nullptr) == 0;)
            taken.push_back(key);
        for (int kit = 0; kit < 2 && !taken.empty(); ++kit) {
            pthread_key_delete(taken.back());
            taken.pop_back();
        }
        std::string failure;
        {
            Pool pool(2);
            for (int session = 0; session < 3 && failure.empty(); ++session)
                failure = FreshCopySession(pool);
        }
        for (pthread_key_t key : taken)
            pthread_key_delete(key);
        return failure;
    });
}

// What a forked child answered with its exit: empty for 0, else what went
// wrong (codes 2 to 8 as the children below use them). A child that has not
// ended within 30 s is killed.
std::string ChildAnswer(pid_t child)
{
    int status = 0;
    const bool ended =
        child > 0 && llk::test::Eventually([&] { return ::waitpid(child, &status, WNOHANG) == child; }, 30000);
    if (!ended && child > 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    }
    if (!ended)
        return "the child hung";
    if (!WIFEXITED(status))
        return "the child ended with signal " + std::to_string(WTERMSIG(status));
    switch (WEXITSTATUS(status)) {
    case 0:
        return "";
    case 2:
        return "the child's dlclose left its copy mapped";
    case 3:
        return "a new load in the child did not initialise";
    case 4:
        return "the child's copy was unloaded inside fork()";
    case 5:
        return "a wait of the child's did not wait";
    case 6:
        return "the child's kill did not end the child's wait";
    case 7:
        return "data posted in the child did not reach the child's wait";
    case 8:
        return "the child's GCCloseLib failed";
    case 9:
        return "the parent's event or union was not refused at once in the child";
    case 10:
        return "the child's GCInitLib did not start the library anew";
    default:
        return "the child exited with " + std::to_string(WEXITSTATUS(status));
    }
}

// Forks. When the parent still held the library, the child makes one call
// into it, drops the consumer's reference, and answers whether its copy is
// gone and a new load initialises. When the parent had left it to its
// threads, the child answers whether the copy is still there: nothing is
// unloaded inside fork() (another parent thread may have held the loader's
// lock), the copy is left to the child's end.
std::string ChildUnloads(const ProducerCopy& copy, void* library, bool held)
{
    const pid_t child = ::fork();
    if (child == 0) {
        if (!held)
            ::_exit(copy.Mapped() ? 0 : 4);
        GC_ERROR code = GC_ERR_SUCCESS;
        size_t size = 0;
        Fn<PGCGetLastError>(library, "GCGetLastError")(&code, nullptr, &size);
        ::dlclose(library);
        int answer = copy.Mapped() ? 2 : 0;
        if (answer == 0) {
            void* again = copy.Load();
            answer = again && Fn<PGCInitLib>(again, "GCInitLib")() == GC_ERR_SUCCESS ? 0 : 3;
        }
        ::_exit(answer);
    }
    return ChildAnswer(child);
}

// A forked child has only the thread that forked: what the parent's other
// threads parked is dropped there at its next call, so that the child's
// dlclose unloads its copy of the library and a new load starts anew. When the
// parent held the library no more (its copy stayed for its pool), the child's
// copy is left to the child.
TEST(LibraryUnload, AForkedChildDropsWhatOtherThreadsParked)
{
    for (const bool held : {true, false}) {
        SCOPED_TRACE(held ? "held by the parent" : "left by the parent");
        InChild([held] {
            ProducerCopy copy;
            Opened o;
            Open(copy, o);
            if (::testing::Test::HasFatalFailure())
                return std::string("the copy did not open");
            Pool pool(2);
            const bool waited = pool.OnEach([&] {
                char data[64];
                size_t size = sizeof data;
                Fn<PEventGetData>(o.library, "EventGetData")(o.event, data, &size, 1);
            });
            if (!waited)
                return std::string("the pool did not wait");
            if (!held)
                ::dlclose(o.library);
            const std::string failure = ChildUnloads(copy, o.library, held);
            if (held)
                ::dlclose(o.library);
            pool.Stop();
            return failure;
        });
    }
}

// A thread of the process inside dl_iterate_phdr, as unwinders, profilers and
// sanitizers are, holds the loader's lock until it is let go.
class LoaderLockHolder
{
public:
    LoaderLockHolder()
        : thread_([this] {
              ::dl_iterate_phdr(
                  [](dl_phdr_info*, size_t, void* self) {
                      static_cast<LoaderLockHolder*>(self)->Hold();
                      return 1;
                  },
                  this);
          })
    {
    }
    ~LoaderLockHolder()
    {
        {
            std::lock_guard<std::mutex> l(mutex_);
            released_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    // Whether the thread holds the lock within 30 s.
    bool Holds()
    {
        std::unique_lock<std::mutex> l(mutex_);
        return changed_.wait_for(l, std::chrono::seconds(30), [&] { return holding_; });
    }

private:
    void Hold()
    {
        std::unique_lock<std::mutex> l(mutex_);
        holding_ = true;
        changed_.notify_all();
        changed_.wait_for(l, std::chrono::seconds(60), [&] { return released_; });
    }

    std::mutex mutex_; // protects: the flags
    std::condition_variable changed_;
    bool holding_ = false;
    bool released_ = false;
    std::thread thread_;
};

// The parent left its copy to its threads (parked by a pool, or held by a
// wait still running) and another of its threads holds the loader's lock at
// the fork: the child leaves fork() and ends.
TEST(LibraryUnload, AForkedChildLeavesForkWhileAParentThreadHoldsTheLoadersLock)
{
    for (const bool running : {false, true}) {
        SCOPED_TRACE(running ? "held by a wait that runs" : "parked by a pool");
        InChild([running] {
            ProducerCopy copy;
            Opened o;
            if (!Opens(copy, o))
                return std::string("the copy did not open");
            Pool pool(2);
            std::atomic<pid_t> id{0};
            std::thread waiter;
            bool waited = false;
            if (running) {
                waiter = std::thread([&] {
                    id = llk::test::ThreadId();
                    kWaits[0].wait(o.library, o.event, o.both, kEndless);
                });
                waited = llk::test::AsleepInWait(id);
            } else {
                waited = pool.OnEach([&] { kWaits[0].wait(o.library, o.event, o.both, 1); });
            }
            // Looked up while the consumer still holds the copy.
            const auto kill = Fn<PEventKill>(o.library, "EventKill");
            ::dlclose(o.library);
            std::string failure = waited ? "" : "the waits did not run";
            if (failure.empty()) {
                LoaderLockHolder holder;
                if (!holder.Holds())
                    return std::string("no thread took the loader's lock");
                const pid_t child = ::fork();
                if (child == 0)
                    ::_exit(0);
                failure = ChildAnswer(child);
            }
            if (running) {
                // Holding the copy meanwhile: the waiter's end may let its
                // last reference go.
                void* kept = copy.Load();
                KillUntilBack([&] { kill(o.event); }, waiter);
                if (kept)
                    ::dlclose(kept);
            }
            pool.Stop();
            return failure;
        });
    }
}

// The same for what the parent's waits still running hold: their threads do
// not exist in the child either.
TEST(LibraryUnload, AForkedChildDropsWhatRunningWaitsHold)
{
    for (const WaitKind& kind : kWaits) {
        SCOPED_TRACE(kind.name);
        InChild([&kind] {
            ProducerCopy copy;
            Opened o;
            Open(copy, o);
            if (::testing::Test::HasFatalFailure())
                return std::string("the copy did not open");
            std::atomic<pid_t> id{0};
            std::thread waiter([&] {
                id = llk::test::ThreadId();
                kind.wait(o.library, o.event, o.both, kEndless);
            });
            std::string failure = llk::test::AsleepInWait(id) ? ChildUnloads(copy, o.library, true)
                                                              : std::string("the waiter did not wait");
            KillUntilBack([&] { kind.kill(o.library, o.event, o.both); }, waiter);
            ::dlclose(o.library);
            return failure;
        });
    }
}

// In a forked child, one wait of the kind on a thread of the child's own, with
// a limit: 0 with its answer, or 5 when it did not wait. The thread's stack
// may be the one a parent's thread had (the C library hands those out again
// in the child): it is written over first, as any use of it would.
int ChildWaits(const WaitKind& kind, const Opened& o, const std::function<void()>& act, GC_ERROR* answer)
{
    if (kThreadSanitizer) {
        // No thread may start in a forked child of a threaded process there:
        // the act comes first and the wait on this thread. A kill then finds
        // no wait, and is the next call's to take.
        act();
        *answer = kind.wait(o.library, o.event, o.both, 20000);
        return 0;
    }
    std::atomic<pid_t> id{0};
    std::atomic<GC_ERROR> result{1};
    std::thread waiter([&] {
        volatile char used[16 * 1024];
        for (size_t i = 0; i < sizeof used; ++i)
            used[i] = char(0xA5);
        id = llk::test::ThreadId();
        result = kind.wait(o.library, o.event, o.both, 20000);
    });
    const bool waits = llk::test::AsleepInWait(id);
    act();
    waiter.join();
    *answer = result;
    return waits ? 0 : 5;
}

// What a forked child does with the copy it started anew and its own
// handles: each wait on a thread of its own, as ChildWaits makes it.
int ChildUsesTheWaits(const WaitKind& kind, const Opened& o)
{
    GC_ERROR answer = 0;
    // Where the kill comes before the wait (ChildWaits), only an event keeps
    // it for the next call.
    if (!kThreadSanitizer || kind.killed == GC_ERR_ABORT) {
        if (int code = ChildWaits(kind, o, [&] { kind.kill(o.library, o.event, o.both); }, &answer))
            return code;
        if (answer != kind.killed)
            return 6;
    }
    const uint8_t data = 1;
    for (int round = 0; round < 3; ++round) {
        const auto post = [&] { Fn<PEventSetData>(o.library, "EventSetData")(o.event, 1, &data, sizeof data); };
        if (int code = ChildWaits(kind, o, post, &answer))
            return code;
        if (answer != GC_ERR_SUCCESS)
            return 7;
        Fn<PEventFlush>(o.library, "EventFlush")(o.event);
    }
    return 0;
}

// The child ends what it has: each deletion repeats without limit while a
// call uses its handle.
int ChildEnds(const ProducerCopy& copy, const Opened& o)
{
    Fn<PUnionDelete>(o.library, "UnionDelete")(o.both);
    Fn<PEventDelete>(o.library, "EventDelete")(o.event);
    if (Fn<PGCCloseLib>(o.library, "GCCloseLib")() != GC_ERR_SUCCESS)
        return 8;
    ::dlclose(o.library);
    return copy.Mapped() ? 2 : 0;
}

// In the child: what the parent made (its threads, one of them asleep in a
// wait on it, are not there) is refused at once, the kill too; GCCloseLib
// ends the copy the child inherited, and a GCInitLib starts it anew, with an
// event and a union of the child's own.
int ChildStartsAnew(const WaitKind& kind, const Opened& parents, Opened* own)
{
    if (kind.wait(parents.library, parents.event, parents.both, kEndless) != GC_ERR_NOT_INITIALIZED ||
        kind.kill(parents.library, parents.event, parents.both) != GC_ERR_NOT_INITIALIZED)
        return 9;
    if (Fn<PGCCloseLib>(parents.library, "GCCloseLib")() != GC_ERR_SUCCESS)
        return 8;
    own->library = parents.library;
    Begin(*own);
    return ::testing::Test::HasFatalFailure() ? 10 : 0;
}

// A forked child has none of the parent's waits and calls, whose threads it
// lacks. With a parent's thread asleep in each kind of wait at the fork, a
// child is refused the parent's union and event at once, ends the library it
// inherited and starts it anew; it deletes its own union and event, ends the
// library and unloads its copy, at once or after waits of its own: a wait of
// the child's is the one the child's kill ends, and data the child posts
// reach its waits, round after round.
TEST(LibraryUnload, AForkedChildsWaitsAreItsOwn)
{
    for (const WaitKind& kind : kWaits) {
        for (const bool waits : {false, true}) {
            SCOPED_TRACE(std::string(kind.name) + (waits ? ", the child waits first" : ", the child ends at once"));
            InChild([&kind, waits] {
                ProducerCopy copy;
                Opened o;
                if (!Opens(copy, o))
                    return std::string("the copy did not open");
                std::atomic<pid_t> id{0};
                std::thread waiter([&] {
                    id = llk::test::ThreadId();
                    kind.wait(o.library, o.event, o.both, kEndless);
                });
                std::string failure = "the waiter did not wait";
                if (llk::test::AsleepInWait(id)) {
                    const pid_t child = ::fork();
                    if (child == 0) {
                        Opened own;
                        int code = ChildStartsAnew(kind, o, &own);
                        if (code == 0 && waits)
                            code = ChildUsesTheWaits(kind, own);
                        ::_exit(code != 0 ? code : ChildEnds(copy, own));
                    }
                    failure = ChildAnswer(child);
                }
                KillUntilBack([&] { kind.kill(o.library, o.event, o.both); }, waiter);
                ::dlclose(o.library);
                return failure;
            });
        }
    }
}

} // namespace

namespace {

// Armed by the test below, the process's first fork handler (handlers run
// newest first, so before those of a copy loaded earlier) holds the fork until
// another thread's registration has returned.
std::atomic<bool> forkAwaitsRegistration{false};
std::atomic<int> forkStage{0}; // 1: a fork has begun; 2: the registration has returned

void AwaitRegistration()
{
    if (!forkAwaitsRegistration)
        return;
    forkStage = 1;
    if (!llk::test::Eventually([] { return forkStage == 2; }, 30000)) {
        // The registration waits for this fork, which then waits for what the
        // registration holds: the process can go on no more.
        std::fprintf(stderr, "the registration waited for the fork\n");
        std::fflush(stderr);
        ::_exit(9);
    }
}

} // namespace

// The first event of a copy, registered on one thread while another forks:
// the registration waits for nothing the fork holds, so the fork goes on.
TEST(LibraryUnload, AFirstEventRegisteredDuringAForkLeavesTheForkToGoOn)
{
    InChild([] {
        ProducerCopy copy;
        void* library = copy.Load();
        TL_HANDLE tl = nullptr;
        if (!library || Fn<PGCInitLib>(library, "GCInitLib")() != GC_ERR_SUCCESS ||
            Fn<PTLOpen>(library, "TLOpen")(&tl) != GC_ERR_SUCCESS)
            return std::string("the copy did not open");
        ::pthread_atfork(AwaitRegistration, nullptr, nullptr);
        forkAwaitsRegistration = true;
        EVENT_HANDLE event = nullptr;
        GC_ERROR registered = GC_ERR_ERROR;
        std::thread registrar([&] {
            if (llk::test::Eventually([] { return forkStage == 1; }, 30000))
                registered = Fn<PGCRegisterEvent>(library, "GCRegisterEvent")(tl, EVENT_ERROR, &event);
            forkStage = 2;
        });
        const pid_t child = ::fork();
        if (child == 0)
            ::_exit(0);
        registrar.join();
        forkAwaitsRegistration = false;
        std::string failure = ChildAnswer(child);
        if (failure.empty() && registered != GC_ERR_SUCCESS)
            failure = "the registration answered " + std::to_string(registered);
        Fn<PGCUnregisterEvent>(library, "GCUnregisterEvent")(tl, EVENT_ERROR);
        Fn<PTLClose>(library, "TLClose")(tl);
        Fn<PGCCloseLib>(library, "GCCloseLib")();
        ::dlclose(library);
        return failure;
    });
}
