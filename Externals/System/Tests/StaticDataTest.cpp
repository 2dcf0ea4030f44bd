#include "KPX/System/StaticData.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

using KPX::System::StaticData;

namespace {

std::atomic<int> g_constructions{0};

struct Raced
{
    struct Data
    {
        Data()
        {
            ++g_constructions;
            // Widen the window in which other threads find the data under construction.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    };
    static boost::shared_ptr<Data> _GetStaticData()
    {
        static StaticData::DataContainerTemplate<Data>* pPointer = nullptr;
        return StaticData::GetData(pPointer);
    }
};

std::atomic<int> g_failuresLeft{1};

struct Flaky
{
    struct Data
    {
        Data()
        {
            if (g_failuresLeft-- > 0)
                throw std::runtime_error("not yet");
        }
        int value = 7;
    };
    static boost::shared_ptr<Data> _GetStaticData()
    {
        static StaticData::DataContainerTemplate<Data>* pPointer = nullptr;
        return StaticData::GetData(pPointer);
    }
};

// Data that stops a thread of its own at its release and waits until the thread says it has left,
// as a producer's device handler does.
struct Worker
{
    struct Data
    {
        Data() : thread([this] { Run(); }) {}
        ~Data()
        {
            std::unique_lock<std::mutex> lock(mutex);
            stopping = true;
            changed.notify_all();
            changed.wait(lock, [this] { return left; });
            lock.unlock();
            thread.join();
        }
        void Run()
        {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [this] { return stopping; });
            left = true;
            changed.notify_all();
        }
        std::mutex mutex; // protects: stopping, left
        std::condition_variable changed;
        bool stopping = false;
        bool left = false;
        std::thread thread;
    };
    static boost::shared_ptr<Data> _GetStaticData()
    {
        static StaticData::DataContainerTemplate<Data>* pPointer = nullptr;
        return StaticData::GetData(pPointer);
    }
};

} // namespace

TEST(StaticData, CreatedOnceUnderARace)
{
    std::vector<boost::shared_ptr<Raced::Data>> seen(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = Raced::_GetStaticData(); });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(1, g_constructions.load());
    for (const auto& data : seen)
        EXPECT_EQ(seen[0], data);
}

TEST(StaticData, ThrowingConstructorIsTriedAgain)
{
    EXPECT_THROW(Flaky::_GetStaticData(), std::runtime_error);
    const boost::shared_ptr<Flaky::Data> data = Flaky::_GetStaticData();
    ASSERT_TRUE(data);
    EXPECT_EQ(7, data->value);
    EXPECT_EQ(data, Flaky::_GetStaticData());
}

TEST(StaticData, ReleasedInReverseOrderAtExit)
{
    std::FILE* pipe = ::popen(KPX_STATIC_DATA_ORDER_PROGRAM, "r");
    ASSERT_NE(nullptr, pipe);
    std::string output;
    char chunk[256];
    while (std::fgets(chunk, sizeof chunk, pipe) != nullptr)
        output += chunk;
    EXPECT_EQ(0, ::pclose(pipe));
    EXPECT_EQ("made Early\n"
              "made Late\n"
              "made Inner\n"
              "made Outer\n"
              "main ends\n"
              "released Outer\n"
              "released Inner\n"
              "released Late\n"
              "releasing Early\n"
              "made Late\n"
              "released Early\n"
              "released Late\n"
              "refused after the end: Static data released.\n",
              output);
}

namespace {

// Whether the forked child has ended within 30 s (it is killed otherwise), with its status.
bool ChildEnds(pid_t child, int* status)
{
    pid_t ended = 0;
    for (int i = 0; i < 3000 && (ended = ::waitpid(child, status, WNOHANG)) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (ended == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, status, 0);
    }
    return ended == child;
}

} // namespace

// A forked child has none of its parent's threads: at its end it releases none of the data its
// parent made, whose release would wait for them for ever.
TEST(StaticData, AForkedChildReleasesNothingItsParentMade)
{
    ASSERT_TRUE(Worker::_GetStaticData());
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0)
        std::exit(0);
    ASSERT_GT(child, 0);
    int status = 0;
    EXPECT_TRUE(ChildEnds(child, &status)) << "the child's end waited for a thread of its parent";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

namespace {

// Data that tells which process made it.
struct Made
{
    struct Data
    {
        pid_t maker = ::getpid();
    };
    static boost::shared_ptr<Data> _GetStaticData()
    {
        static StaticData::DataContainerTemplate<Data>* pPointer = nullptr;
        return StaticData::GetData(pPointer);
    }
};

// Data whose making in the test's own process waits until the test lets it go on.
pid_t g_testProcess = 0;
std::mutex g_slowMutex; // protects: g_slowBegun, g_slowGoesOn
std::condition_variable g_slowChanged;
bool g_slowBegun = false;
bool g_slowGoesOn = false;

struct Slow
{
    struct Data
    {
        Data()
        {
            if (::getpid() != g_testProcess)
                return;
            std::unique_lock<std::mutex> lock(g_slowMutex);
            g_slowBegun = true;
            g_slowChanged.notify_all();
            g_slowChanged.wait(lock, [] { return g_slowGoesOn; });
        }
        pid_t maker = ::getpid();
    };
    static boost::shared_ptr<Data> _GetStaticData()
    {
        static StaticData::DataContainerTemplate<Data>* pPointer = nullptr;
        return StaticData::GetData(pPointer);
    }
};

// The thread's state in /proc: 'S' while it sleeps in the kernel (blocked on a lock).
bool Sleeping(pid_t thread)
{
    std::FILE* stat = std::fopen(("/proc/self/task/" + std::to_string(thread) + "/stat").c_str(), "r");
    if (!stat)
        return false;
    char line[512] = {};
    const bool read = std::fgets(line, sizeof line, stat) != nullptr;
    std::fclose(stat);
    const char* end = read ? std::strrchr(line, ')') : nullptr;
    return end && end[1] == ' ' && end[2] == 'S';
}

std::atomic<bool> g_forkArmed{false};
std::atomic<bool> g_forkReturned{false};

// "" when a child forked now makes its own data of the kind at once, or what went wrong.
template <class Kind> std::string ChildMakesItsOwn()
{
    std::fflush(nullptr);
    g_forkArmed = true;
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(Kind::_GetStaticData()->maker == ::getpid() ? 0 : 1);
    g_forkArmed = false;
    if (child < 0)
        return "no child";
    int status = 0;
    if (!ChildEnds(child, &status))
        return "the child waited for a thread of its parent";
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? "" : "the child was handed its parent's data";
}

} // namespace

// A forked child makes data of its own, whatever another thread of its parent did with the registry
// at the fork: a thread that held the registry's lock, or one that was making the data, left a child
// that waited for it for ever, and data its parent had made is its parent's (it may wait for the
// parent's threads).
TEST(StaticData, AForkedChildMakesItsOwnData)
{
    g_testProcess = ::getpid();
    static const bool registered = [] {
        ::pthread_atfork(nullptr, [] { g_forkReturned = g_forkArmed.load(); }, nullptr);
        return true;
    }();
    (void)registered;
    ASSERT_EQ(Made::_GetStaticData()->maker, ::getpid());
    {
        SCOPED_TRACE("the registry's lock held");
        g_forkReturned = false;
        const pid_t forker = static_cast<pid_t>(::syscall(SYS_gettid));
        std::atomic<bool> held{false};
        // Holds the lock until the fork has returned, or until the forking thread waits for it.
        std::thread holder([&] {
            StaticData::m_pInternalData->mutex.lock();
            held = true;
            int steady = 0;
            for (int i = 0; i < 3000 && !g_forkReturned && steady < 5; ++i) {
                steady = g_forkArmed && Sleeping(forker) ? steady + 1 : 0;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            StaticData::m_pInternalData->mutex.unlock();
            // Still there at the fork: the thread sanitizer counts a thread that has ended unjoined
            // in the child as a leak.
            for (int i = 0; i < 3000 && !g_forkReturned; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        });
        while (!held)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(ChildMakesItsOwn<Made>(), "");
        holder.join();
    }
    {
        SCOPED_TRACE("data being made");
        std::thread maker([] { Slow::_GetStaticData(); });
        {
            std::unique_lock<std::mutex> lock(g_slowMutex);
            ASSERT_TRUE(g_slowChanged.wait_for(lock, std::chrono::seconds(30), [] { return g_slowBegun; }));
        }
        EXPECT_EQ(ChildMakesItsOwn<Slow>(), "");
        {
            std::lock_guard<std::mutex> lock(g_slowMutex);
            g_slowGoesOn = true;
        }
        g_slowChanged.notify_all();
        maker.join();
        EXPECT_EQ(Slow::_GetStaticData()->maker, ::getpid());
    }
}
