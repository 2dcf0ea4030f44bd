#include "NetNsBed.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <thread>
#include <unistd.h>

namespace gige::test {

int InPrivateNamespace(int (*body)())
{
    // A thread of its own unshares its network: the rest of the process stays
    // where it is, and no forked child of a threaded process starts threads
    // (which the thread sanitizer does not allow).
    int result = 100;
    std::thread runner([&] {
        if (::unshare(CLONE_NEWNET) == 0)
            result = body();
    });
    runner.join();
    return result;
}

namespace {
std::atomic<int> counter{0};
}

bool NetNsBed::IsRoot()
{
    return geteuid() == 0;
}

NetNsBed::NetNsBed()
{
    char name[32];
    std::snprintf(name, sizeof name, "g3%05d%c", int(getpid() % 100000), char('a' + counter++ % 26));
    name_ = name;
    ok_ = IsRoot() && Script("up") == 0;
}

NetNsBed::~NetNsBed()
{
    if (IsRoot())
        Script("down");
}

std::string NetNsBed::CameraLink() const
{
    return name_.substr(0, 10) + "-c";
}

std::string NetNsBed::HostLink() const
{
    return name_.substr(0, 10) + "-h";
}

int NetNsBed::Script(const std::string& arguments) const
{
    std::string action = arguments;
    std::string rest;
    const size_t space = arguments.find(' ');
    if (space != std::string::npos) {
        action = arguments.substr(0, space);
        rest = arguments.substr(space);
    }
    const std::string command =
        std::string(GIGE_TESTBED) + " " + action + " " + name_ + rest + " >/dev/null 2>&1";
    return std::system(command.c_str());
}

int NetNsBed::StartFakeCamera(const std::string& arguments) const
{
    const std::string command = std::string(GIGE_TESTBED) + " fake " + name_ +
                                (arguments.empty() ? "" : " " + arguments) + " 2>/dev/null";
    FILE* out = ::popen(command.c_str(), "r");
    if (!out)
        return -1;
    int pid = 0;
    const bool read = std::fscanf(out, "%d", &pid) == 1 && pid > 0;
    ::pclose(out);
    return read ? pid : -1;
}

bool NetNsBed::EnterNamespace(const std::string& netns)
{
    const int ns = open(("/var/run/netns/" + netns).c_str(), O_RDONLY | O_CLOEXEC);
    const bool entered = ns >= 0 && setns(ns, CLONE_NEWNET) == 0;
    if (ns >= 0)
        close(ns);
    return entered;
}

bool NetNsBed::RunOnHost(const std::function<void()>& body) const
{
    // A thread of its own enters the host side: the threads the body starts
    // inherit its namespace while the rest of the process stays where it is.
    // (A forked child of a process with threads may not start threads under
    // the thread sanitizer.)
    bool entered = false;
    std::thread runner([&] {
        entered = EnterNamespace(HostNamespace());
        if (entered)
            body();
    });
    runner.join();
    return entered && !::testing::Test::HasFailure();
}

} // namespace gige::test
