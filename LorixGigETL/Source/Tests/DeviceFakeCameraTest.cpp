// The device module against the fake camera in a pair of network namespaces
// of the test's own: open with control, keep the privilege through the
// heartbeat, read the camera's description through the remote port, and
// notice when the camera goes away. Needs root.
#include "Device.h"
#include "DirectGvcp.h"
#include "NetNsBed.h"

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <llk/AutoreleasePool.h>
#include <llk/NetInterfaces.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace gige;
using namespace std::chrono_literals;
using gige::test::NetNsBed;

constexpr uint32_t kHost = 0x0ACD0501;
constexpr uint32_t kFakeCamera = 0x0ACD0502;

tDiscoveredDevice FakeCamera()
{
    tDiscoveredDevice d{};
    d.address.sin_family = AF_INET;
    d.address.sin_addr.s_addr = htonl(kFakeCamera);
    d.address.sin_port = htons(kGvcpPort);
    d.payload.ipAddress = kFakeCamera;
    d.payload.subnetMask = 0xFFFFFF00;
    d.payload.macHigh = 0x0200;
    d.payload.macLow = 0x00123456;
    std::strcpy(d.payload.manufacturer, "Aravis");
    std::strcpy(d.payload.model, "Fake");
    d.reachable = 1;
    d.accessStatus = DEVICE_ACCESS_STATUS_READWRITE;
    FormatDeviceId(d.deviceId, d.payload.macHigh, d.payload.macLow);
    return d;
}

int Checks(pid_t camera)
{
    llk::cAutoreleasePool pool;
    int bad = 0;
    auto check = [&](bool condition, const char* what) {
        if (!condition) {
            std::fprintf(stderr, "failed: %s\n", what);
            ++bad;
        }
    };
    int32_t code = 0;
    cDevice* device = static_cast<cDevice*>(llk::Retained(cDevice::New(kHost, FakeCamera(), &code)));
    if (!device)
        return 50;
    check(device->StartAgent() == 0, "agent starts");
    check(device->Open(DEVICE_ACCESS_CONTROL) == 0, "open with control");
    check(device->AccessMode() == DEVICE_ACCESS_CONTROL, "access mode is control");
    auto ccp = [&] {
        uint8_t raw[4] = {};
        size_t size = 4;
        return device->ReadPort(1, 0x0A00, raw, &size) == 0 ? ReadBE32(raw) : 0xFFFFFFFFu;
    };
    check(ccp() == 2, "CCP holds control");

    // The description named by the camera's URL, against the camera's memory.
    uint32_t urls = 0;
    check(device->GetNumPortURLs(1, &urls) == 0 && urls == 1, "one URL");
    uint64_t address = 0;
    size_t length = 0, size = 8;
    INFO_DATATYPE type = 0;
    check(device->GetPortURLInfo(1, 0, 1001, &type, &address, &size) == 0 && address == 0x10000,
          "URL address");
    size = sizeof length;
    check(device->GetPortURLInfo(1, 0, 1002, &type, &length, &size) == 0 && length == 0x3E67, "URL length");
    // Whole words only: the fake camera must not be asked beyond its memory.
    const size_t words = length & ~size_t(3);
    std::vector<uint8_t> viaPort(words), direct(words);
    size = words;
    check(device->ReadPort(1, address, viaPort.data(), &size) == 0 && size == words, "description read");
    check(gige::test::ReadMemoryDirectly(kFakeCamera, uint32_t(address), direct.data(), words), "direct read");
    check(viaPort == direct, "same bytes");
    check(std::memcmp(viaPort.data(), "<?xml", 5) == 0, "an XML document");

    // A write longer than a word goes by WRITEMEM; the camera acknowledges it
    // with its address as the index.
    const char name[16] = "Line 7 camera";
    uint8_t written[16] = {};
    size = sizeof name;
    check(device->WritePort(1, UserDefinedName::kAddress, name, &size) == 0 && size == sizeof name,
          "user-defined name written");
    check(gige::test::ReadMemoryDirectly(kFakeCamera, UserDefinedName::kAddress, written, sizeof written) &&
              std::memcmp(written, name, sizeof name) == 0,
          "the camera holds the name");

    // The heartbeat keeps the privilege for 10 s.
    std::this_thread::sleep_for(10500ms);
    check(ccp() == 2, "control kept");
    check(device->Agent()->PulsePeriod() != 1000, "still responsive");

    // Without the camera the device becomes unresponsive.
    ::kill(camera, SIGTERM);
    bool lost = false;
    for (int i = 0; i < 150 && !lost; ++i) {
        std::this_thread::sleep_for(100ms);
        lost = device->Agent()->PulsePeriod() == 1000;
    }
    check(lost, "unresponsive after the camera ended");
    uint8_t raw[4];
    size = 4;
    check(device->ReadPort(1, 0x0A00, raw, &size) == GC_ERR_TIMEOUT, "reads time out");
    device->ReleaseAccess();
    device->StopAgent();
    device->Release();
    return bad;
}

TEST(DeviceFakeCamera, ControlHeartbeatDescriptionAndLoss)
{
    if (!NetNsBed::IsRoot())
        GTEST_SKIP() << "network namespaces need root";
    NetNsBed bed;
    ASSERT_TRUE(bed.ok());
    const int camera = bed.StartFakeCamera();
    ASSERT_GT(camera, 0);
    EXPECT_TRUE(bed.RunOnHost([&] {
        ASSERT_EQ(llk::NetStartup(), 0u);
        EXPECT_EQ(Checks(camera), 0);
        llk::NetShutdown();
    }));
}

} // namespace
