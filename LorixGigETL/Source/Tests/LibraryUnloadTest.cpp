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

// One wait for event or union data that runs out: an empty user event, or a
// union of one.
struct WaitKind
{
    const char* name;
    std::function<GC_ERROR(void* library, EVENT_HANDLE event, UNION_HANDLE both)> wait;
};

const WaitKind kWaits[] = {
    {"EventGetData",
     [](void* l, EVENT_HANDLE e, UNION_HANDLE) {
         char data[64];
         size_t size = sizeof data;
         return Fn<PEventGetData>(l, "EventGetData")(e, data, &size, 10);
     }},
    {"EventGetDataStacked",
     [](void* l, EVENT_HANDLE e, UNION_HANDLE) {
         char data[64];
         LORIX_EVENT_DATA_ITEM item{data, sizeof data, 0};
         size_t filled = 0;
         return Fn<PEventGetDataStacked>(l, "EventGetDataStacked")(e, &item, 1, &filled, 10);
     }},
    {"EventWait", [](void* l, EVENT_HANDLE e, UNION_HANDLE) { return Fn<PEventWait>(l, "EventWait")(e, 10); }},
    {"UnionWait",
     [](void* l, EVENT_HANDLE, UNION_HANDLE u) {
         EVENT_HANDLE from = nullptr;
         return Fn<PUnionWait>(l, "UnionWait")(u, &from, 10);
     }},
    {"UnionGetData",
     [](void* l, EVENT_HANDLE, UNION_HANDLE u) {
         EVENT_HANDLE from = nullptr;
         char data[64];
         size_t size = sizeof data;
         return Fn<PUnionGetData>(l, "UnionGetData")(u, &from, data, &size, 10);
     }},
    {"UnionGetDataStacked",
     [](void* l, EVENT_HANDLE, UNION_HANDLE u) {
         char data[64];
         LORIX_UNION_DATA_ITEM item{data, sizeof data, 0, nullptr};
         size_t filled = 0;
         return Fn<PUnionGetDataStacked>(l, "UnionGetDataStacked")(u, &item, 1, &filled, 10);
     }},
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
                    w = kind.wait(library, event, both);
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

// The consumer unloads the library while a thread of it waits with a time
// limit: the waiter still runs out in mapped code, and once it has come back
// and its thread has ended nothing holds the library any more.
TEST(LibraryUnload, DlcloseDuringAWaitKeepsTheCodeUntilTheWaiterIsBack)
{
    ProducerCopy copy;
    void* library = copy.Load();
    ASSERT_NE(library, nullptr) << ::dlerror();
    EVENT_HANDLE event = nullptr;
    ASSERT_EQ(Fn<PGCInitLib>(library, "GCInitLib")(), GC_ERR_SUCCESS);
    ASSERT_EQ(Fn<PEventCreate>(library, "EventCreate")(1, &event, 0), GC_ERR_SUCCESS);
    auto getData = Fn<PEventGetData>(library, "EventGetData");
    std::atomic<pid_t> id{0};
    std::atomic<GC_ERROR> waited{GC_ERR_SUCCESS};
    std::thread waiter([&] {
        id = llk::test::ThreadId();
        char data[64];
        size_t size = sizeof data;
        waited = getData(event, data, &size, 1500);
    });
    // Inside the producer's wait once it sleeps.
    EXPECT_TRUE(llk::test::Eventually([&] { return id != 0 && llk::test::Sleeping(id); }, 10000));
    ::dlclose(library);
    EXPECT_TRUE(copy.Mapped()) << "unloaded under a waiter";
    waiter.join();
    EXPECT_EQ(waited, GC_ERR_TIMEOUT);
    EXPECT_FALSE(copy.Mapped()) << "the ended wait kept the library loaded";
}

} // namespace
