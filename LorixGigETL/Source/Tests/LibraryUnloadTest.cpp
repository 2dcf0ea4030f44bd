// The library's unload as a consumer drives it with dlopen and dlclose: a
// wait for event or union data that has ended leaves the unload to the
// consumer's last reference, and a dlclose during a running wait keeps the
// code mapped until the waiter has come back.
#include "NetNsBed.h"
#include "Waiting.h"

#include <GenTL.h>
#include <LorixGigETLExtensions.h>
#include <atomic>
#include <cstdlib>
#include <dlfcn.h>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <thread>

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
        const std::string command = "rm -rf '" + dir_ + "'";
        (void)!std::system(command.c_str());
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

const WaitKind kWaits[] = {
    {"EventGetData",
     [](void* l, EVENT_HANDLE e, UNION_HANDLE, uint32_t ms) {
         char data[64];
         size_t size = sizeof data;
         return Fn<PEventGetData>(l, "EventGetData")(e, data, &size, ms);
     },
     KillEvent},
    {"EventGetDataStacked",
     [](void* l, EVENT_HANDLE e, UNION_HANDLE, uint32_t ms) {
         char data[64];
         LORIX_EVENT_DATA_ITEM item{data, sizeof data, 0};
         size_t filled = 0;
         return Fn<PEventGetDataStacked>(l, "EventGetDataStacked")(e, &item, 1, &filled, ms);
     },
     KillEvent},
    {"EventWait",
     [](void* l, EVENT_HANDLE e, UNION_HANDLE, uint32_t ms) { return Fn<PEventWait>(l, "EventWait")(e, ms); },
     KillEvent},
    {"UnionWait",
     [](void* l, EVENT_HANDLE, UNION_HANDLE u, uint32_t ms) {
         EVENT_HANDLE from = nullptr;
         return Fn<PUnionWait>(l, "UnionWait")(u, &from, ms);
     },
     KillUnion},
    {"UnionGetData",
     [](void* l, EVENT_HANDLE, UNION_HANDLE u, uint32_t ms) {
         EVENT_HANDLE from = nullptr;
         char data[64];
         size_t size = sizeof data;
         return Fn<PUnionGetData>(l, "UnionGetData")(u, &from, data, &size, ms);
     },
     KillUnion},
    {"UnionGetDataStacked",
     [](void* l, EVENT_HANDLE, UNION_HANDLE u, uint32_t ms) {
         char data[64];
         LORIX_UNION_DATA_ITEM item{data, sizeof data, 0, nullptr};
         size_t filled = 0;
         return Fn<PUnionGetDataStacked>(l, "UnionGetDataStacked")(u, &item, 1, &filled, ms);
     },
     KillUnion},
};

// A loaded copy, initialised, with an empty user event and a union of it.
struct Opened
{
    void* library = nullptr;
    EVENT_HANDLE event = nullptr;
    UNION_HANDLE both = nullptr;
};

void Open(const ProducerCopy& copy, Opened& o)
{
    o.library = copy.Load();
    ASSERT_NE(o.library, nullptr) << ::dlerror();
    ASSERT_EQ(Fn<PGCInitLib>(o.library, "GCInitLib")(), GC_ERR_SUCCESS);
    ASSERT_EQ(Fn<PEventCreate>(o.library, "EventCreate")(1, &o.event, 0), GC_ERR_SUCCESS);
    ASSERT_EQ(Fn<PUnionCreate>(o.library, "UnionCreate")(&o.both), GC_ERR_SUCCESS);
    ASSERT_EQ(Fn<PUnionLinkup>(o.library, "UnionLinkup")(o.both, o.event), GC_ERR_SUCCESS);
}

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
            if (killed)
                EXPECT_EQ(kind.kill(o.library, o.event, o.both), GC_ERR_SUCCESS);
            ::dlclose(o.library);
            if (!killed)
                EXPECT_TRUE(copy.Mapped()) << "unloaded under a waiter";
            waiter.join();
            if (killed)
                EXPECT_NE(waited, GC_ERR_SUCCESS);
            else
                EXPECT_EQ(waited, GC_ERR_TIMEOUT);
            EXPECT_FALSE(copy.Mapped()) << "the ended wait kept the library loaded";
        }
    }
}

} // namespace
