// A forked child has only the thread that forked. libusb keeps process-wide locks of its own,
// which a context's start and end and every device list's scan take: a child forked while a thread
// of its parent lists devices starts libusb anew there and finds the camera.
#include "LibUSBTestBed.h"

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace libusbtest;
using namespace KPX::USBTools::LibUSB;

// Forks beside the lister; a lock it held at the fork stayed held in nearly every child.
constexpr int kForks = 20;

// In the child: a library of its own that lists the one camera.
int ChildStartsLibusb()
{
    try {
        const boost::shared_ptr<Library> own = Library::Create();
        return own->GetDeviceInfoList()->GetCount() == 1 ? 0 : 1;
    } catch (...) {
        return 2;
    }
}

// "" when the child ended with status 0 within the bound; it is killed otherwise.
std::string ChildAnswer(pid_t child)
{
    if (child < 0)
        return "no child";
    int status = 0;
    if (!WaitFor([&] { return ::waitpid(child, &status, WNOHANG) == child; }, 30000)) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        return "the child stayed in libusb";
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "the child's library answered " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    return "";
}

TEST_F(LibUSBTest, AForkedChildStartsLibusbWhileAParentThreadLists)
{
    bus->Plug(u3vsim::CameraConfig());
    library = Library::Create();
    std::atomic<bool> stop{false};
    std::atomic<unsigned> lists{0};
    std::thread lister([&] {
        while (!stop) {
            library->GetDeviceInfoList();
            ++lists;
        }
    });
    std::string failure = WaitFor([&] { return lists > 0; }) ? "" : "the parent listed nothing";
    for (int i = 0; i < kForks && failure.empty(); ++i) {
        std::fflush(nullptr);
        const pid_t child = ::fork();
        if (child == 0)
            ::_exit(ChildStartsLibusb());
        failure = ChildAnswer(child);
        if (!failure.empty())
            failure += " (fork " + std::to_string(i) + ")";
    }
    stop = true;
    lister.join();
    EXPECT_EQ(failure, "");
}

} // namespace
