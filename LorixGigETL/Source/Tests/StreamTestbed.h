// The test bed of the stream tests: both namespaces with, when asked, the
// fake camera, and the calling thread (with every thread it starts
// afterwards) moved to the host side until the bed goes. Needs root; names
// are unique per process and bed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sched.h>
#include <string>
#include <unistd.h>

namespace gige::test {

constexpr uint32_t kStreamCamera = 0x0ACD0502; // 10.205.5.2
constexpr uint32_t kStreamHost = 0x0ACD0501;   // 10.205.5.1

inline std::string TestbedScript()
{
    return GIGE_TESTBED;
}

// Both namespaces with the fake camera; the calling thread (and every thread
// it starts afterwards) lives on the host side until the bed is torn down.
class StreamTestbed
{
public:
    static std::string Missing()
    {
        if (geteuid() != 0)
            return "needs root for network namespaces";
        if (access("/usr/bin/arv-fake-gv-camera-0.8", X_OK) != 0)
            return "the fake camera is not installed";
        if (access(TestbedScript().c_str(), R_OK) != 0)
            return "no test bed script";
        return {};
    }

    // Without fake camera arguments (null) only the namespaces are made.
    explicit StreamTestbed(const char* fakeArguments)
        : name_("g5s" + std::to_string(getpid() % 100000) + std::to_string(++count_)),
          fakeArguments_(fakeArguments ? fakeArguments : "")
    {
        const std::string script = "bash " + TestbedScript() + " ";
        Run(script + "down " + name_);
        ok_ = Run(script + "up " + name_) &&
              (!fakeArguments || Run(script + "fake " + name_ + " " + fakeArguments + " >/dev/null"));
        if (!ok_)
            return;
        own_ = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
        const int host = open(("/var/run/netns/" + name_ + "-host").c_str(), O_RDONLY | O_CLOEXEC);
        ok_ = own_ >= 0 && host >= 0 && setns(host, CLONE_NEWNET) == 0;
        if (host >= 0)
            close(host);
    }

    ~StreamTestbed()
    {
        if (own_ >= 0) {
            setns(own_, CLONE_NEWNET);
            close(own_);
        }
        Run("bash " + TestbedScript() + " down " + name_);
    }

    bool ok() const { return ok_; }

    // A reboot in two steps: the fake camera ended as by a power cut (true
    // once its port is free), then started again on the same address with
    // the bed's arguments (true once it answers).
    bool KillFakeCamera() const { return Run("bash " + TestbedScript() + " kill " + name_); }
    bool StartFakeCamera() const
    {
        return Run("bash " + TestbedScript() + " fake " + name_ + " " + fakeArguments_ + " >/dev/null");
    }

    // A cable pulled (true) or plugged in again: nothing from the host side
    // reaches the camera; what the camera sends and what reaches it on its
    // own side still go.
    bool CutCable(bool cut) const
    {
        const std::string nft = "ip netns exec " + name_ + "-cam nft ";
        const std::string link = name_.substr(0, 10) + "-c";
        return Run(cut ? nft +
                             "'add table netdev cable; add chain netdev cable in { type filter hook ingress "
                             "device " +
                             link + " priority 0; policy drop; }'"
                       : nft + "delete table netdev cable");
    }

    // A second address (dotted text) on the camera side's link.
    bool AddCameraAddress(const char* address) const
    {
        const std::string link = name_.substr(0, 10) + "-c";
        return Run("ip -n " + name_ + "-cam addr add " + address + "/24 dev " + link);
    }

    // Runs body with the calling thread on the camera side, then back on the
    // host side. Sockets made meanwhile stay in the camera's namespace.
    template <class Body> bool OnCameraSide(Body&& body)
    {
        const int host = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
        const int camera = open(("/var/run/netns/" + name_ + "-cam").c_str(), O_RDONLY | O_CLOEXEC);
        const bool moved = host >= 0 && camera >= 0 && setns(camera, CLONE_NEWNET) == 0;
        if (moved)
            body();
        const bool back = host >= 0 && setns(host, CLONE_NEWNET) == 0;
        for (int fd : {host, camera})
            if (fd >= 0)
                close(fd);
        return moved && back;
    }

    // The process id of what runs in the camera's namespace (the fake
    // camera), or 0.
    int CameraProcess() const
    {
        FILE* pids = popen(("ip netns pids " + name_ + "-cam").c_str(), "r");
        int pid = 0;
        if (pids) {
            if (std::fscanf(pids, "%d", &pid) != 1)
                pid = 0;
            pclose(pids);
        }
        return pid;
    }

private:
    static bool Run(const std::string& command) { return std::system(command.c_str()) == 0; }
    static inline int count_ = 0;
    std::string name_;
    std::string fakeArguments_;
    bool ok_ = false;
    int own_ = -1;
};

#define REQUIRE_TESTBED()                                                                                    \
    do {                                                                                                     \
        const std::string missing = ::gige::test::StreamTestbed::Missing();                                  \
        if (!missing.empty())                                                                                \
            GTEST_SKIP() << missing;                                                                         \
    } while (0)

} // namespace gige::test
