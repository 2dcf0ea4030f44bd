#include "KPX/System/StaticData.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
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
    pid_t ended = 0;
    for (int i = 0; i < 3000 && (ended = ::waitpid(child, &status, WNOHANG)) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (ended == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    }
    EXPECT_EQ(child, ended) << "the child's end waited for a thread of its parent";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}
