// A release handed to a thread of its own belongs to the process that started it: a child forked
// meanwhile does not have that thread, and its end waits for none of them.
#include "WorkerRelease.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

TEST(WorkerRelease, AForkedChildsEndWaitsForNoReleaseOfItsParent)
{
    // The release's own: it may still run after the test has returned.
    struct tRelease
    {
        std::mutex mutex; // protects: begun, goOn
        std::condition_variable changed;
        bool begun = false;
        bool goOn = false;
    };
    const auto release = std::make_shared<tRelease>();
    KPX::USBTools::LibUSB::ReleaseOnOwnThread([release] {
        std::unique_lock<std::mutex> lock(release->mutex);
        release->begun = true;
        release->changed.notify_all();
        release->changed.wait(lock, [&] { return release->goOn; });
    });
    {
        std::unique_lock<std::mutex> lock(release->mutex);
        ASSERT_TRUE(release->changed.wait_for(lock, std::chrono::seconds(30), [&] { return release->begun; }));
    }
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0)
        std::exit(0);
    int status = 0;
    pid_t ended = 0;
    for (int i = 0; i < 3000 && (ended = ::waitpid(child, &status, WNOHANG)) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (ended == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    }
    {
        std::lock_guard<std::mutex> lock(release->mutex);
        release->goOn = true;
    }
    release->changed.notify_all();
    EXPECT_EQ(ended, child) << "the child's end waited for its parent's release";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

} // namespace
