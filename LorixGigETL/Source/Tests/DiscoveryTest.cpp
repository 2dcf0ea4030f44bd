// System and interface modules on a veth pair between two network namespaces
// of the test's own: the adapter list and its change event, the embedded
// descriptions read through the ports, discovery of the fake camera and of
// our simulator, the probe timeline, Force IP and action commands on the
// wire. The namespace tests need root and skip otherwise.
#include "EventMailbox.h"
#include "InterfaceModule.h"
#include "ModuleDescriptions.h"
#include "NetNsBed.h"
#include "ProducerLoader.h"
#include "Simulator/GvcpSimulator.h"
#include "SystemModule.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <gige/GvcpDiscovery.h>
#include <gtest/gtest.h>
#include <llk/AutoreleasePool.h>
#include <llk/NetInterfaces.h>
#include <llk/XMLBundle.h>
#include <mutex>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace gige;
using gige::test::GvcpSimulator;
using gige::test::MakeAck;
using gige::test::NetNsBed;
using llk::gige::cDescriptor;
using llk::gige::cDescriptorMailbox;
using llk::gige::Ref;

namespace {

constexpr uint64_t kAgent = 0xF0000000;

bool XmlIsWellFormed(const std::string& text)
{
    char path[] = "/tmp/gige-description-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
        return false;
    const bool written = write(fd, text.data(), text.size()) == ssize_t(text.size());
    close(fd);
    const int rc = std::system((std::string("xmllint --noout ") + path + " 2>/dev/null").c_str());
    unlink(path);
    return written && rc == 0;
}

std::string ReadDescription(pModule& module, uint64_t address, size_t length)
{
    std::string text(length, '\0');
    size_t size = length;
    EXPECT_EQ(module.ReadPort(0, address, text.data(), &size), 0);
    EXPECT_EQ(size, length);
    return text;
}

uint32_t Read32(pModule& module, uint64_t address)
{
    uint32_t v = 0xDEADBEEF;
    size_t size = 4;
    EXPECT_EQ(module.ReadPort(0, address, &v, &size), 0) << std::hex << address;
    return v;
}

int32_t Write32(pModule& module, uint64_t address, uint32_t v)
{
    size_t size = 4;
    return module.WritePort(0, address, &v, &size);
}

template <class Pred> bool WaitFor(Pred pred, int ms)
{
    for (int i = 0; i < ms / 20; ++i) {
        if (pred())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return pred();
}

// An unanswered Force IP: its state stays busy (1) and never reads done
// before the limit; after it every read of the state fails with a time-out,
// a second reader's too, until the next Force IP, which is busy again.
// beforeRead runs before every read (a device-list update, say).
void ExpectForceIpFailedUntilTheNext(
    pModule& module, uint64_t address, const std::function<void()>& beforeRead = [] {})
{
    int32_t code = 0;
    uint32_t state = 1;
    const bool ended = WaitFor(
        [&] {
            beforeRead();
            size_t size = 4;
            state = 0xDEADBEEF;
            code = module.ReadPort(0, address, &state, &size);
            return code != 0 || state != 1;
        },
        int(kForceIpLimitMs) + 3000);
    EXPECT_TRUE(ended);
    EXPECT_EQ(code, GC_ERR_TIMEOUT) << "state " << state;
    for (int reader = 0; reader < 2; ++reader) {
        std::thread([&] {
            llk::cAutoreleasePool threadPool;
            beforeRead();
            size_t size = 4;
            EXPECT_EQ(module.ReadPort(0, address, &state, &size), GC_ERR_TIMEOUT) << "reader " << reader;
        }).join();
    }
    EXPECT_EQ(Write32(module, address, 1), 0);
    EXPECT_EQ(Read32(module, address), 1u);
}

// An unanswered Force IP's state reads busy (1) before the limit. `written` is taken before the
// command was written, so a read that ends before written + limit came before the limit; a test
// thread that stalled past it cannot tell.
void ExpectBusyBeforeTheLimit(pModule& module, uint64_t address, std::chrono::steady_clock::time_point written)
{
    uint32_t state = 0xDEADBEEF;
    size_t size = 4;
    const int32_t code = module.ReadPort(0, address, &state, &size);
    if (std::chrono::steady_clock::now() - written < std::chrono::milliseconds(kForceIpLimitMs)) {
        EXPECT_EQ(code, 0);
        EXPECT_EQ(state, 1u);
    }
}

struct DeviceEvent
{
    uint32_t kind, detail;
    bool operator==(const DeviceEvent& o) const { return kind == o.kind && detail == o.detail; }
};

// Takes every event 1001 that arrives within ms.
std::vector<DeviceEvent> TakeEvents(cDescriptorMailbox* mailbox, uint32_t ms)
{
    std::vector<DeviceEvent> events;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end && events.size() < 32) {
        uint32_t wait = 50;
        cDescriptor* d = nullptr;
        if (mailbox->WaitTake(&d, &wait) != 0 || !d)
            continue;
        DeviceEvent e{};
        size_t size = 4;
        d->GetData(1002, &e.kind, &size);
        size = 4;
        d->GetData(1003, &e.detail, &size);
        events.push_back(e);
    }
    return events;
}

struct DiscoveryStarted
{
    Ref<cSystem> system;
    Ref<cInterface> iface;
    std::string id;
};

// NetStartup, the system module and the one interface of the bed.
bool OpenAll(DiscoveryStarted& s, llk::cXMLBundle* settings, uint32_t modeWord = 0)
{
    if (llk::NetStartup() != 0)
        return false;
    s.system = Ref<cSystem>::Share(cSystem::New());
    if (!s.system || s.system->Start() != 0)
        return false;
    bool8_t changed = 0;
    uint32_t count = 0;
    if (s.system->UpdateInterfaceList(&changed) != 0 || !changed || s.system->GetNumInterfaces(&count) != 0 ||
        count != 1)
        return false;
    char id[64];
    size_t size = sizeof id;
    if (s.system->GetInterfaceID(0, id, &size) != 0)
        return false;
    s.id = id;
    int32_t code = 0;
    s.iface = Ref<cInterface>::Share(cInterface::New(id, modeWord, settings, &code));
    return s.iface && s.iface->Start() == 0;
}

void CloseAll(DiscoveryStarted& s)
{
    if (s.iface)
        s.iface->Stop();
    if (s.system)
        s.system->Stop();
    s.iface = {};
    s.system = {};
    llk::NetShutdown();
}

llk::cXMLBundle* Settings(const char* xml)
{
    char path[] = "/tmp/gige-settings-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
        return nullptr;
    const bool ok = write(fd, xml, std::strlen(xml)) == ssize_t(std::strlen(xml));
    close(fd);
    llk::cXMLBundle* bundle = ok ? llk::cXMLBundle::New(path, nullptr) : nullptr;
    unlink(path);
    return bundle;
}

// One more address (a /24) on the camera side of the bed; one it has already is kept.
bool AddCameraAddress(const NetNsBed& bed, const std::string& address)
{
    return std::system(("ip -n " + bed.CameraNamespace() + " addr replace " + address + "/24 dev " +
                        bed.CameraLink())
                           .c_str()) == 0;
}

#define SKIP_WITHOUT_ROOT()                                                                                  \
    if (!NetNsBed::IsRoot())                                                                                 \
    GTEST_SKIP() << "network namespaces need root"

} // namespace

TEST(ModuleDescriptions, AreWellFormedAndUseTheirLineEnds)
{
    if (access("/usr/bin/xmllint", X_OK) != 0)
        GTEST_SKIP() << "xmllint is not installed";
    EXPECT_TRUE(XmlIsWellFormed(SystemDescription()));
    EXPECT_TRUE(XmlIsWellFormed(InterfaceDescription()));
    EXPECT_NE(SystemDescription().find("\r\n"), std::string::npos);
    EXPECT_EQ(InterfaceDescription().find('\r'), std::string::npos);
    EXPECT_EQ(cSystem::Port().Url().substr(0, 32), "local:TLPort_1.9.2.xml;     698;");
}

TEST(VendorFilter, PrefixesAndNamedMakers)
{
    struct Case
    {
        uint16_t high;
        uint32_t low;
        const char* maker;
        bool accepted;
    } cases[] = {{0x024E, 0x56000001, "Anyone", true},   {0x024B, 0x50000001, "Anyone", true},
                 {0x0200, 0x00123456, "Norvane", true},  {0x0200, 0x00123456, "Aravis", false},
                 {0x0000, 0x00000000, "Norvane", false}, {0x024E, 0x00000001, "Norvane", false}};
    for (const Case& c : cases) {
        tDiscoveryAck ack;
        ack.macHigh = c.high;
        ack.macLow = c.low;
        std::strncpy(ack.manufacturer, c.maker, sizeof ack.manufacturer - 1);
        EXPECT_EQ(cInterfaceAgent::IsAcceptedVendor(ack), c.accepted) << c.maker << " " << std::hex << c.low;
    }
}

TEST(SystemModule, OneVethGivesOneInterfaceAndValidDescriptions)
{
    SKIP_WITHOUT_ROOT();
    NetNsBed bed;
    ASSERT_TRUE(bed.ok());
    const bool ok = bed.RunOnHost([&] {
        llk::cAutoreleasePool pool;
        DiscoveryStarted s;
        ASSERT_TRUE(OpenAll(s, nullptr, 1));
        EXPECT_EQ(s.id, bed.HostLink());
        bool8_t changed = 1;
        EXPECT_EQ(s.system->UpdateInterfaceList(&changed), 0);
        EXPECT_EQ(changed, 0);

        const std::string tl = ReadDescription(*s.system, 0x698, SystemDescription().size());
        EXPECT_EQ(tl, SystemDescription());
        EXPECT_TRUE(XmlIsWellFormed(tl));
        const std::string itf = ReadDescription(*s.iface, 0x200, InterfaceDescription().size());
        EXPECT_EQ(itf, InterfaceDescription());
        EXPECT_TRUE(XmlIsWellFormed(itf));

        char url[128];
        size_t size = 0;
        ASSERT_EQ(s.system->GetPortURL(0, nullptr, &size), 0);
        ASSERT_EQ(s.system->GetPortURL(0, url, &size), 0);
        char expected[128];
        std::snprintf(expected, sizeof expected, "local:TLPort_1.9.2.xml;     698;%X",
                      unsigned(SystemDescription().size()));
        EXPECT_STREQ(url, expected);

        // The interface's registers: its address and MAC, and its ID text.
        EXPECT_EQ(ntohl(Read32(*s.iface, kAgent + 0x2A8)), 0x0ACD0501u);
        EXPECT_EQ(ntohl(Read32(*s.iface, kAgent + 0x2AC)), 0xFFFFFF00u);
        EXPECT_EQ(Read32(*s.system, kAgent + 0x004), 1u);
        EXPECT_EQ(Write32(*s.system, kAgent + 0x008, 1), GC_ERR_INVALID_PARAMETER);
        uint32_t v = 0;
        size = 4;
        EXPECT_EQ(s.system->ReadPort(0, kAgent + 0x11C, &v, &size), 21);
        CloseAll(s);
    });
    EXPECT_TRUE(ok);
}

TEST(SystemModule, EventWhenAnAdaptersAddressGoesAway)
{
    SKIP_WITHOUT_ROOT();
    NetNsBed bed;
    ASSERT_TRUE(bed.ok());
    const bool ok = bed.RunOnHost([&] {
        llk::cAutoreleasePool pool;
        ASSERT_EQ(llk::NetStartup(), 0u);
        auto system = Ref<cSystem>::Share(cSystem::New());
        ASSERT_TRUE(system);
        ASSERT_EQ(system->Start(), 0);
        auto mailbox = Ref<cDescriptorMailbox>::Share(cDescriptorMailbox::New(8));
        ASSERT_EQ(system->RegisterEvent(1000, mailbox.get(), nullptr), 0);
        EXPECT_EQ(system->RegisterEvent(1000, mailbox.get(), nullptr), GC_ERR_RESOURCE_IN_USE);
        EXPECT_EQ(system->RegisterEvent(1001, mailbox.get(), nullptr), GC_ERR_NOT_IMPLEMENTED);
        bool8_t changed = 0;
        ASSERT_EQ(system->UpdateInterfaceList(&changed), 0);
        ASSERT_EQ(std::system(("ip addr del 10.205.5.1/24 dev " + bed.HostLink()).c_str()), 0);
        uint32_t wait = 6000;
        cDescriptor* d = nullptr;
        ASSERT_EQ(mailbox->WaitTake(&d, &wait), 0);
        uint32_t known = 0;
        size_t size = 4;
        ASSERT_TRUE(d->GetData(1000, &known, &size));
        EXPECT_EQ(known, 1u); // the vanished adapter still counts
        ASSERT_EQ(system->UpdateInterfaceList(&changed), 0);
        EXPECT_EQ(changed, 1);
        uint32_t count = 9;
        EXPECT_EQ(system->GetNumInterfaces(&count), 0);
        EXPECT_EQ(count, 0u);
        system->Stop();
        llk::NetShutdown();
    });
    EXPECT_TRUE(ok);
}

// The interface selector names an adapter, not a place in the list: with
// the bed's adapter and two more, the second selected, the first goes away
// and the selection follows its adapter; when the selected one goes too, the
// selector selects nothing until it is written again.
TEST(SystemModule, InterfaceSelectionFollowsItsAdapterAndEndsWithIt)
{
    SKIP_WITHOUT_ROOT();
    NetNsBed bed;
    ASSERT_TRUE(bed.ok());
    const std::string host = "ip -n " + bed.HostNamespace() + " ";
    // Two more veth pairs on the host side, one end of each with an address.
    for (const std::string name : {"lxa", "lxb"})
        ASSERT_EQ(std::system((host + "link add " + name + " type veth peer name " + name + "p && " + host +
                               "link set " + name + " up && " + host + "link set " + name + "p up")
                                  .c_str()),
                  0);
    ASSERT_EQ(std::system((host + "addr add 10.206.1.1/24 dev lxa && " + host + "addr add 10.206.2.1/24 dev lxb")
                              .c_str()),
              0);
    const bool ok = bed.RunOnHost([&] {
        llk::cAutoreleasePool pool;
        ASSERT_EQ(llk::NetStartup(), 0u);
        auto system = Ref<cSystem>::Share(cSystem::New());
        ASSERT_EQ(system->Start(), 0);
        auto update = [&](uint32_t wanted) {
            return WaitFor(
                [&] {
                    bool8_t changed = 0;
                    uint32_t count = 0;
                    return system->UpdateInterfaceList(&changed) == 0 && system->GetNumInterfaces(&count) == 0 &&
                           count == wanted;
                },
                6000);
        };
        auto selectedId = [&] {
            char id[256] = {};
            size_t size = sizeof id;
            const int32_t r = system->ReadPort(0, kAgent + 0x00C, id, &size);
            return r == 0 ? std::string(id) : "error " + std::to_string(r);
        };
        auto idAt = [&](uint32_t index) {
            EXPECT_EQ(Write32(*system, kAgent + 0x008, index), 0);
            return selectedId();
        };
        ASSERT_TRUE(update(3));
        std::vector<std::string> ids;
        for (uint32_t i = 0; i < 3; ++i)
            ids.push_back(idAt(i));
        ASSERT_EQ(Write32(*system, kAgent + 0x008, 1), 0);
        // The first goes; the second, selected, moves to index 0.
        ASSERT_EQ(std::system((host + "link del " + ids[0]).c_str()), 0);
        ASSERT_TRUE(update(2));
        EXPECT_EQ(Read32(*system, kAgent + 0x008), 0u);
        EXPECT_EQ(selectedId(), ids[1]);
        // The selected one goes: nothing is selected until the selector is written.
        ASSERT_EQ(std::system((host + "link del " + ids[1]).c_str()), 0);
        ASSERT_TRUE(update(1));
        EXPECT_EQ(selectedId(), "error " + std::to_string(GC_ERR_INVALID_PARAMETER));
        EXPECT_EQ(idAt(0), ids[2]);
        system->Stop();
        llk::NetShutdown();
    });
    EXPECT_TRUE(ok);
}

TEST(InterfaceModule, FakeCameraListedOnlyWhenAllVendorsAreAllowed)
{
    SKIP_WITHOUT_ROOT();
    if (access("/usr/bin/arv-fake-gv-camera-0.8", X_OK) != 0)
        GTEST_SKIP() << "the fake camera is not installed";
    NetNsBed bed;
    ASSERT_TRUE(bed.ok());
    ASSERT_EQ(bed.Script("fake"), 0);
    for (const bool allowAll : {true, false}) {
        const bool ok = bed.RunOnHost([&] {
            llk::cAutoreleasePool pool;
            llk::cXMLBundle* settings =
                Settings(allowAll ? "<Settings><AllowAllVendors>true</AllowAllVendors></Settings>"
                                  : "<Settings><AllowAllVendors>false</AllowAllVendors></Settings>");
            ASSERT_NE(settings, nullptr);
            DiscoveryStarted s;
            testing::internal::CaptureStdout();
            ASSERT_TRUE(OpenAll(s, settings));
            uint32_t count = 0;
            WaitFor(
                [&] {
                    bool8_t changed = 0;
                    return s.iface->UpdateDeviceList(&changed) == 0 && s.iface->GetNumDevices(&count) == 0 &&
                           count > 0;
                },
                3000);
            const std::string console = testing::internal::GetCapturedStdout();
            EXPECT_EQ(count, allowAll ? 1u : 0u) << "allow all " << allowAll;
            // A camera the maker filter leaves out is named once, with the key that lets it in.
            const std::string note = "camera 000000000000 of maker \"Aravis\"";
            const size_t first = console.find(note);
            if (allowAll) {
                EXPECT_EQ(first, std::string::npos) << console;
            } else {
                ASSERT_NE(first, std::string::npos) << console;
                EXPECT_NE(console.find("AllowAllVendors", first), std::string::npos) << console;
                EXPECT_EQ(console.find(note, first + 1), std::string::npos) << console;
            }
            if (allowAll && count == 1) {
                char vendor[64] = {};
                size_t size = sizeof vendor;
                EXPECT_EQ(
                    s.iface->GetDeviceInfo("DEV_000000000000", DEVICE_INFO_VENDOR, nullptr, vendor, &size),
                    0);
                EXPECT_STREQ(vendor, "Aravis");
            }
            CloseAll(s);
        });
        EXPECT_TRUE(ok) << "allow all " << allowAll;
    }
}

TEST(InterfaceModule, ProbeTimelineOfASimulatedCamera)
{
    SKIP_WITHOUT_ROOT();
    NetNsBed bed;
    ASSERT_TRUE(bed.ok());
    const bool ok = bed.RunOnHost([&] {
        llk::cAutoreleasePool pool;
        // Served from this process, so that the camera can be silenced.
        GvcpSimulator sim;
        ASSERT_TRUE(sim.Start(bed.CameraNamespace(), GvcpSimulator::Config{}));
        DiscoveryStarted s;
        ASSERT_TRUE(OpenAll(s, nullptr, 1)); // discovery Off until asked
        auto mailbox = Ref<cDescriptorMailbox>::Share(cDescriptorMailbox::New(8));
        ASSERT_EQ(s.iface->RegisterEvent(1001, mailbox.get(), nullptr), 0);
        ASSERT_EQ(Write32(*s.iface, kAgent + 0x29C, 1), 0); // Auto: discovers now
        const auto first = TakeEvents(mailbox.get(), 700);
        ASSERT_EQ(first.size(), 2u);
        EXPECT_EQ(first[0], (DeviceEvent{1, 1}));
        EXPECT_EQ(first[1], (DeviceEvent{2, 3}));
        bool8_t changed = 0;
        ASSERT_EQ(s.iface->UpdateDeviceList(&changed), 0);
        EXPECT_EQ(changed, 1);
        int32_t status = 0;
        size_t size = 4;
        EXPECT_EQ(
            s.iface->GetDeviceInfo("DEV_024E56123456", DEVICE_INFO_ACCESS_STATUS, nullptr, &status, &size),
            0);
        EXPECT_EQ(status, DEVICE_ACCESS_STATUS_READWRITE);

        sim.SetAnswering(false); // the camera goes silent
        const auto later = TakeEvents(mailbox.get(), 6000);
        ASSERT_EQ(later.size(), 2u);
        EXPECT_EQ(later[0], (DeviceEvent{2, 1}));
        EXPECT_EQ(later[1], (DeviceEvent{1, 0}));
        CloseAll(s);
        // The probes read the MAC, the privilege and the pending timeout in one command.
        const auto reads = sim.Datagrams(kReadRegCmd);
        ASSERT_FALSE(reads.empty());
        EXPECT_EQ(reads[0].size(), 20u);
        sim.Stop();
    });
    EXPECT_TRUE(ok);
}

TEST(SystemModule, ForceIpAndActionCommandsOnTheWire)
{
    SKIP_WITHOUT_ROOT();
    NetNsBed bed;
    ASSERT_TRUE(bed.ok());
    // The camera answers from the address it is forced to.
    ASSERT_TRUE(AddCameraAddress(bed, "10.205.5.9"));
    const bool ok = bed.RunOnHost([&] {
        llk::cAutoreleasePool pool;
        // Served from this process, on a thread that enters the camera side.
        GvcpSimulator answering;
        ASSERT_TRUE(answering.Start(bed.CameraNamespace(), GvcpSimulator::Config{}));
        ASSERT_EQ(llk::NetStartup(), 0u);
        auto system = Ref<cSystem>::Share(cSystem::New());
        ASSERT_EQ(system->Start(), 0);
        const uint8_t mac[8] = {0, 0, 0x02, 0x4E, 0x56, 0x12, 0x34, 0x56};
        size_t size = 8;
        ASSERT_EQ(system->WritePort(0, kAgent + 0x158, mac, &size), 0);
        in_addr ip{}, mask{}, bad{};
        inet_pton(AF_INET, "10.205.5.9", &ip);
        inet_pton(AF_INET, "255.255.255.0", &mask);
        inet_pton(AF_INET, "255.0.255.0", &bad);
        EXPECT_EQ(Write32(*system, kAgent + 0x160, ip.s_addr), 0);
        EXPECT_EQ(Write32(*system, kAgent + 0x164, bad.s_addr), GC_ERR_INVALID_PARAMETER);
        EXPECT_EQ(Write32(*system, kAgent + 0x164, mask.s_addr), 0);
        EXPECT_EQ(Write32(*system, kAgent + 0x154, 1), 0); // a real result, not an OR of codes
        EXPECT_TRUE(WaitFor([&] { return Read32(*system, kAgent + 0x154) == 0; }, 2000));

        EXPECT_EQ(Write32(*system, kAgent + 0x138, 0x11223344), 0);
        EXPECT_EQ(Write32(*system, kAgent + 0x13C, 0x55667788), 0);
        EXPECT_EQ(Write32(*system, kAgent + 0x140, 0xFF), 0);
        EXPECT_EQ(Write32(*system, kAgent + 0x134, 1), 0);
        system->Stop();
        llk::NetShutdown();
        EXPECT_TRUE(WaitFor([&] { return !answering.Datagrams(0x0100).empty(); }, 1000));
        const auto forceIp = answering.Datagrams(kForceIpCmd);
        ASSERT_EQ(forceIp.size(), 1u);
        ASSERT_EQ(forceIp[0].size(), 64u);
        EXPECT_EQ(forceIp[0][1], 0x01);
        EXPECT_EQ(ReadBE16(forceIp[0].data() + 8 + 2), 0x024E);
        EXPECT_EQ(ReadBE32(forceIp[0].data() + 8 + 4), 0x56123456u);
        EXPECT_EQ(ReadBE32(forceIp[0].data() + 8 + 20), 0x0ACD0509u);
        EXPECT_EQ(ReadBE32(forceIp[0].data() + 8 + 36), 0xFFFFFF00u);
        const auto action = answering.Datagrams(0x0100);
        ASSERT_EQ(action.size(), 1u);
        ASSERT_EQ(action[0].size(), 20u);
        EXPECT_EQ(action[0][1], 0x00);
        EXPECT_EQ(ReadBE16(action[0].data() + 6), 1);
        EXPECT_EQ(ReadBE32(action[0].data() + 8), 0x11223344u);
        EXPECT_EQ(ReadBE32(action[0].data() + 12), 0x55667788u);
        EXPECT_EQ(ReadBE32(action[0].data() + 16), 0xFFu);
    });
    EXPECT_TRUE(ok);
}

TEST(SystemModule, UnansweredForceIpStaysBusyThenFailsAfterItsLimit)
{
    SKIP_WITHOUT_ROOT();
    NetNsBed bed;
    ASSERT_TRUE(bed.ok());
    const bool ok = bed.RunOnHost([&] {
        llk::cAutoreleasePool pool;
        // Served from this process, on a thread that enters the camera side.
        GvcpSimulator silent;
        GvcpSimulator::Config config;
        config.forceIp = GvcpSimulator::ForceIpAnswer::kNone;
        ASSERT_TRUE(silent.Start(bed.CameraNamespace(), config));
        ASSERT_EQ(llk::NetStartup(), 0u);
        auto system = Ref<cSystem>::Share(cSystem::New());
        ASSERT_EQ(system->Start(), 0);
        in_addr ip{};
        inet_pton(AF_INET, "10.205.5.9", &ip);
        EXPECT_EQ(Write32(*system, kAgent + 0x160, ip.s_addr), 0);
        const auto written = std::chrono::steady_clock::now();
        EXPECT_EQ(Write32(*system, kAgent + 0x154, 1), 0);
        ExpectBusyBeforeTheLimit(*system, kAgent + 0x154, written);
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        ExpectBusyBeforeTheLimit(*system, kAgent + 0x154, written);
        ExpectForceIpFailedUntilTheNext(*system, kAgent + 0x154);
        system->Stop();
        llk::NetShutdown();
    });
    EXPECT_TRUE(ok);
}

TEST(InterfaceModule, ForceIpAcknowledgedByBroadcastFromAnotherSubnet)
{
    SKIP_WITHOUT_ROOT();
    NetNsBed bed;
    ASSERT_TRUE(bed.ok());
    ASSERT_TRUE(AddCameraAddress(bed, "192.168.77.2"));
    const bool ok = bed.RunOnHost([&] {
        llk::cAutoreleasePool pool;
        // Served from this process, on a thread that enters the camera side.
        GvcpSimulator sim;
        GvcpSimulator::Config config;
        config.forceIp = GvcpSimulator::ForceIpAnswer::kBroadcastFromOtherSubnet;
        config.otherSubnetAddress = 0xC0A84D02;
        ASSERT_TRUE(sim.Start(bed.CameraNamespace(), config));
        DiscoveryStarted s;
        ASSERT_TRUE(OpenAll(s, nullptr, 0));
        uint32_t count = 0;
        ASSERT_TRUE(WaitFor(
            [&] {
                bool8_t changed = 0;
                return s.iface->UpdateDeviceList(&changed) == 0 && s.iface->GetNumDevices(&count) == 0 &&
                       count == 1;
            },
            3000));
        // Forced into another subnet, it answers from its new address by broadcast.
        in_addr ip{};
        inet_pton(AF_INET, "192.168.77.2", &ip);
        EXPECT_EQ(Write32(*s.iface, kAgent + 0x2F0, ip.s_addr), 0);
        EXPECT_EQ(Write32(*s.iface, kAgent + 0x2F8, 0xFFFFFFFF), GC_ERR_INVALID_PARAMETER);
        EXPECT_EQ(Write32(*s.iface, kAgent + 0x2EC, 1), 0);
        EXPECT_TRUE(WaitFor([&] { return Read32(*s.iface, kAgent + 0x2EC) == 0; }, 2000));
        EXPECT_EQ(Write32(*s.iface, kAgent + 0x2D0, 7), 0);
        EXPECT_EQ(Write32(*s.iface, kAgent + 0x2DC, 1), 0);
        uint64_t time = 1000;
        size_t size = 8;
        EXPECT_EQ(s.iface->WritePort(0, kAgent + 0x2E0, &time, &size), 0);
        EXPECT_EQ(Write32(*s.iface, kAgent + 0x2CC, 1), 0);
        CloseAll(s);
        EXPECT_TRUE(WaitFor([&] { return !sim.Datagrams(0x0100).empty(); }, 1000));
        const auto action = sim.Datagrams(0x0100);
        ASSERT_EQ(action.size(), 1u);
        ASSERT_EQ(action[0].size(), 28u);
        EXPECT_EQ(action[0][1], 0x80);
        EXPECT_EQ(ReadBE32(action[0].data() + 8), 7u);
        EXPECT_EQ(ReadBE32(action[0].data() + 24), 1000u);
    });
    EXPECT_TRUE(ok);
}

// A camera outside the host's subnet answers discovery by broadcast (the
// command allows it): it is listed, for root and for an ordinary user, who
// has no packet socket.
TEST(InterfaceModule, CameraOfAnotherSubnetAnsweringDiscoveryByBroadcastIsListed)
{
    SKIP_WITHOUT_ROOT();
    NetNsBed bed;
    ASSERT_TRUE(bed.ok());
    ASSERT_TRUE(AddCameraAddress(bed, "192.168.77.2"));
    const bool ok = bed.RunOnHost([&] {
        llk::cAutoreleasePool pool;
        GvcpSimulator sim;
        GvcpSimulator::Config config;
        config.ip = 0xC0A84D02;
        config.otherSubnetAddress = 0xC0A84D02;
        config.unicastReachable = false;
        config.broadcastDiscoveryAck = true;
        ASSERT_TRUE(sim.Start(bed.CameraNamespace(), config));
        for (const bool root : {true, false}) {
            // The thread's own identity (the raw call, not the process-wide wrapper) is the user's.
            std::thread([&] {
                llk::cAutoreleasePool threadPool;
                if (!root)
                    ASSERT_EQ(::syscall(SYS_setresuid, 65534, 65534, 65534), 0);
                ASSERT_EQ(geteuid() == 0, root);
                DiscoveryStarted s;
                ASSERT_TRUE(OpenAll(s, nullptr, 0));
                char id[64] = {};
                EXPECT_TRUE(WaitFor(
                    [&] {
                        bool8_t changed = 0;
                        uint32_t count = 0;
                        size_t size = sizeof id;
                        return s.iface->UpdateDeviceList(&changed) == 0 && s.iface->GetNumDevices(&count) == 0 &&
                               count == 1 && s.iface->GetDeviceID(0, id, &size) == 0;
                    },
                    3000))
                    << "root " << root;
                EXPECT_STREQ(id, "DEV_024E56123456") << "root " << root;
                CloseAll(s);
            }).join();
        }
        // Every discovery asked for a broadcast answer, and got it so.
        EXPECT_FALSE(sim.Datagrams(kDiscoveryCmd).empty());
        for (const auto& command : sim.Datagrams(kDiscoveryCmd))
            EXPECT_EQ(command[1] & kFlagDiscoveryBroadcastAck, kFlagDiscoveryBroadcastAck);
        sim.Stop();
    });
    EXPECT_TRUE(ok);
}

// Waits until the interface lists one device and answers its access status.
int32_t ListedStatus(DiscoveryStarted& s, const char* id, int ms)
{
    int32_t status = -1;
    WaitFor(
        [&] {
            bool8_t changed = 0;
            uint32_t count = 0;
            size_t size = 4;
            return s.iface->UpdateDeviceList(&changed) == 0 && s.iface->GetNumDevices(&count) == 0 &&
                   count == 1 &&
                   s.iface->GetDeviceInfo(id, DEVICE_INFO_ACCESS_STATUS, nullptr, &status, &size) == 0 &&
                   status != 1000;
        },
        ms);
    return status;
}

TEST(InterfaceModule, UnansweredForceIpStaysBusyThenFailsAfterItsLimit)
{
    SKIP_WITHOUT_ROOT();
    NetNsBed bed;
    ASSERT_TRUE(bed.ok());
    const bool ok = bed.RunOnHost([&] {
        llk::cAutoreleasePool pool;
        GvcpSimulator sim;
        GvcpSimulator::Config config;
        config.forceIp = GvcpSimulator::ForceIpAnswer::kNone;
        ASSERT_TRUE(sim.Start(bed.CameraNamespace(), config));
        DiscoveryStarted s;
        ASSERT_TRUE(OpenAll(s, nullptr, 0));
        ASSERT_EQ(ListedStatus(s, "DEV_024E56123456", 3000), DEVICE_ACCESS_STATUS_READWRITE);
        // Both ways of rebuilding the published list keep the device's Force
        // IP values and state: IFUpdateDeviceList and the end of a discovery
        // window read through DeviceUpdateList.
        auto updateList = [&] {
            bool8_t changed = 0;
            EXPECT_EQ(s.iface->UpdateDeviceList(&changed), 0);
        };
        auto discoveryWindow = [&] {
            EXPECT_EQ(Write32(*s.iface, kAgent + 0x000, 1), 0);
            EXPECT_TRUE(WaitFor([&] { return Read32(*s.iface, kAgent + 0x000) == 0; }, 3000));
        };
        in_addr ip{};
        inet_pton(AF_INET, "10.205.5.9", &ip);
        EXPECT_EQ(Write32(*s.iface, kAgent + 0x2F0, ip.s_addr), 0);
        updateList();
        EXPECT_EQ(Read32(*s.iface, kAgent + 0x2F0), ip.s_addr);
        const auto written = std::chrono::steady_clock::now();
        EXPECT_EQ(Write32(*s.iface, kAgent + 0x2EC, 1), 0);
        updateList();
        ExpectBusyBeforeTheLimit(*s.iface, kAgent + 0x2EC, written);
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        discoveryWindow();
        ExpectBusyBeforeTheLimit(*s.iface, kAgent + 0x2EC, written);
        ExpectForceIpFailedUntilTheNext(*s.iface, kAgent + 0x2EC, updateList);
        // The failed one and the next, both to the address written before the updates.
        EXPECT_TRUE(WaitFor([&] { return sim.Datagrams(kForceIpCmd).size() == 2u; }, 2000));
        for (const auto& command : sim.Datagrams(kForceIpCmd))
            EXPECT_EQ(ReadBE32(command.data() + 8 + 20), 0x0ACD0509u);
        CloseAll(s);
        sim.Stop();
    });
    EXPECT_TRUE(ok);
}

// A camera that serves only the first address of a command (no concatenation,
// as the fake camera) is probed one register at a time and still tells its
// privilege.
TEST(InterfaceModule, CameraWithoutConcatenationIsProbedOneRegisterAtATime)
{
    SKIP_WITHOUT_ROOT();
    NetNsBed bed;
    ASSERT_TRUE(bed.ok());
    const bool ok = bed.RunOnHost([&] {
        llk::cAutoreleasePool pool;
        GvcpSimulator sim;
        GvcpSimulator::Config config;
        config.gvcpCapability = 0;
        ASSERT_TRUE(sim.Start(bed.CameraNamespace(), config));
        DiscoveryStarted s;
        ASSERT_TRUE(OpenAll(s, nullptr, 0));
        const char* id = "DEV_024E56123456";
        ASSERT_EQ(ListedStatus(s, id, 3000), DEVICE_ACCESS_STATUS_READWRITE);
        sim.SetPrivilege(2); // another host takes control
        int32_t status = 0;
        EXPECT_TRUE(WaitFor(
            [&] {
                size_t size = 4;
                return s.iface->GetDeviceInfo(id, DEVICE_INFO_ACCESS_STATUS, nullptr, &status, &size) == 0 &&
                       status == DEVICE_ACCESS_STATUS_READONLY;
            },
            3000));
        CloseAll(s);
        const auto reads = sim.Datagrams(kReadRegCmd);
        ASSERT_GE(reads.size(), 2u);
        EXPECT_EQ(reads[0].size(), 20u);
        for (size_t i = 1; i < reads.size(); ++i) {
            EXPECT_EQ(reads[i].size(), 12u) << i;
            EXPECT_EQ(ReadBE32(reads[i].data() + 8), kRegControlPrivilege) << i;
        }
        sim.Stop();
    });
    EXPECT_TRUE(ok);
}

TEST(InterfaceModule, DiscoveryAnswersFromAnotherAddressAreRefused)
{
    SKIP_WITHOUT_ROOT();
    NetNsBed bed;
    ASSERT_TRUE(bed.ok());
    const bool ok = bed.RunOnHost([&] {
        llk::cAutoreleasePool pool;
        // Served from this process, on a thread that enters the camera side.
        GvcpSimulator sim;
        GvcpSimulator::Config config;
        config.ip = 0x0ACD0507; // not the address it answers from
        ASSERT_TRUE(sim.Start(bed.CameraNamespace(), config));
        DiscoveryStarted s;
        ASSERT_TRUE(OpenAll(s, nullptr, 0));
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        bool8_t changed = 0;
        uint32_t count = 9;
        ASSERT_EQ(s.iface->UpdateDeviceList(&changed), 0);
        ASSERT_EQ(s.iface->GetNumDevices(&count), 0);
        EXPECT_EQ(count, 0u);
        CloseAll(s);
        EXPECT_FALSE(sim.Datagrams(kDiscoveryCmd).empty());
    });
    EXPECT_TRUE(ok);
}

// A DISCOVERY_ACK of another camera, sent by the simulator's camera as if it
// were that camera (same address).
std::vector<uint8_t> OtherCameraAck(uint16_t ackId, uint32_t macLow, uint32_t address = 0x0ACD0502)
{
    tDiscoveryAck d;
    d.specMajor = 2;
    d.macHigh = 0x024E;
    d.macLow = macLow;
    d.ipAddress = address;
    d.subnetMask = 0xFFFFFF00;
    std::strncpy(d.manufacturer, "Norvane", sizeof d.manufacturer);
    std::strncpy(d.model, "Sim", sizeof d.model);
    std::vector<uint8_t> out(kGvcpMaxDatagram);
    out.resize(BuildDiscoveryAck(out.data(), ackId, d));
    return out;
}

// The selection follows its device when the list is rebuilt: with three
// cameras listed and the second selected, the first one drops out; after the
// next update the selected device's registers (and a Force IP) are still the
// second camera's, now at index 0. (All three share the simulator's address,
// the conflict Force IP is for.) When the selected camera drops out too,
// the selector selects nothing (its index now names the third camera) until
// it is written again: reads and Force IP are refused.
TEST(InterfaceModule, SelectionFollowsItsDeviceAcrossListUpdates)
{
    SKIP_WITHOUT_ROOT();
    NetNsBed bed;
    ASSERT_TRUE(bed.ok());
    const bool ok = bed.RunOnHost([&] {
        llk::cAutoreleasePool pool;
        GvcpSimulator sim;
        ASSERT_TRUE(sim.Start(bed.CameraNamespace(), GvcpSimulator::Config{}));
        // Two more cameras answer discovery before the simulator's own, while
        // the first of them is wanted.
        std::atomic<bool> firstAnswers{true}, secondAnswers{true};
        sim.SetResponder([&](const GvcpSimulator::Received& r) {
            if (r.header.command == kDiscoveryCmd) {
                std::vector<uint8_t> a = OtherCameraAck(r.header.requestId, 0x56AAAAAA);
                if (firstAnswers)
                    sim.SendTo(r.from, a.data(), a.size());
                a = OtherCameraAck(r.header.requestId, 0x56BBBBBB);
                if (secondAnswers)
                    sim.SendTo(r.from, a.data(), a.size());
            }
            return std::vector<uint8_t>{};
        });
        DiscoveryStarted s;
        ASSERT_TRUE(OpenAll(s, nullptr, 0));
        // Ping pace 1 and hail pace 2: a camera silent for two hail passes goes in about 2 s.
        ASSERT_EQ(Write32(*s.iface, kAgent + 0x294, 1), 0);
        ASSERT_EQ(Write32(*s.iface, kAgent + 0x298, 2), 0);
        auto listed = [&](uint32_t wanted) {
            return WaitFor(
                [&] {
                    bool8_t changed = 0;
                    uint32_t count = 0;
                    return s.iface->UpdateDeviceList(&changed) == 0 && s.iface->GetNumDevices(&count) == 0 &&
                           count == wanted;
                },
                10000);
        };
        ASSERT_TRUE(listed(3));
        // The three share an address and are probed in step: each answer goes
        // to the camera whose MAC it carries.
        int32_t status = 0;
        EXPECT_TRUE(WaitFor(
            [&] {
                size_t size = 4;
                return s.iface->GetDeviceInfo("DEV_024E56123456", DEVICE_INFO_ACCESS_STATUS, nullptr, &status,
                                              &size) == 0 &&
                       status == DEVICE_ACCESS_STATUS_READWRITE;
            },
            3000))
            << "status " << status;
        auto selectedId = [&] {
            char id[256] = {};
            size_t size = sizeof id;
            EXPECT_EQ(s.iface->ReadPort(0, kAgent + 0x00C, id, &size), 0);
            return std::string(id);
        };
        ASSERT_EQ(Write32(*s.iface, kAgent + 0x008, 1), 0);
        ASSERT_EQ(selectedId(), "DEV_024E56BBBBBB");
        firstAnswers = false;
        ASSERT_TRUE(listed(2));
        EXPECT_EQ(Read32(*s.iface, kAgent + 0x008), 0u);
        EXPECT_EQ(selectedId(), "DEV_024E56BBBBBB");
        // The Force IP goes to the camera selected before the update.
        EXPECT_EQ(Write32(*s.iface, kAgent + 0x2EC, 1), 0);
        EXPECT_TRUE(WaitFor([&] { return !sim.Datagrams(kForceIpCmd).empty(); }, 2000));

        secondAnswers = false;
        ASSERT_TRUE(listed(1));
        char text[256] = {};
        for (const uint64_t reg : {kAgent + 0x00C, kAgent + 0x2B8, kAgent + 0x2EC, kAgent + 0x2F0}) {
            size_t size = 4;
            EXPECT_EQ(s.iface->ReadPort(0, reg, text, &size), GC_ERR_INVALID_PARAMETER) << std::hex << reg;
        }
        EXPECT_EQ(Write32(*s.iface, kAgent + 0x2F0, 0x0905CD0A), GC_ERR_INVALID_PARAMETER);
        EXPECT_EQ(Write32(*s.iface, kAgent + 0x2EC, 1), GC_ERR_INVALID_PARAMETER);
        // Written again, it selects the camera at its index.
        ASSERT_EQ(Write32(*s.iface, kAgent + 0x008, 0), 0);
        EXPECT_EQ(selectedId(), "DEV_024E56123456");
        CloseAll(s);
        sim.Stop();
        const auto forceIp = sim.Datagrams(kForceIpCmd);
        ASSERT_EQ(forceIp.size(), 1u);
        EXPECT_EQ(ReadBE32(forceIp[0].data() + 8 + 4), 0x56BBBBBBu);
    });
    EXPECT_TRUE(ok);
}

// A host of its own in the camera's namespace, at 10.205.5.3 and port 3956
// unless told otherwise: answers that do not come from the camera.
class Stranger
{
public:
    explicit Stranger(const NetNsBed& bed, const char* address = "10.205.5.3", uint16_t port = kGvcpPort)
    {
        if (!AddCameraAddress(bed, address))
            return;
        std::thread([&] {
            if (!NetNsBed::EnterNamespace(bed.CameraNamespace()))
                return;
            fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            const int on = 1;
            ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
            ::setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
            sockaddr_in local{};
            local.sin_family = AF_INET;
            local.sin_port = htons(port);
            inet_pton(AF_INET, address, &local.sin_addr);
            if (::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
                ::close(fd_);
                fd_ = -1;
            }
        }).join();
    }
    ~Stranger()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool ok() const { return fd_ >= 0; }
    bool SendTo(const sockaddr_in& to, const std::vector<uint8_t>& bytes) const
    {
        return ::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) ==
               ssize_t(bytes.size());
    }

private:
    int fd_ = -1;
};

std::vector<uint8_t> Words(std::initializer_list<uint32_t> values)
{
    std::vector<uint8_t> out;
    for (uint32_t v : values) {
        out.resize(out.size() + 4);
        WriteBE32(out.data() + out.size() - 4, v);
    }
    return out;
}

// FORCEIP_ACKs that do not answer the command in flight leave it busy until
// it fails: from the camera's new address, another request id, an error
// status, a payload, and a length field that does not tell what arrived; the
// right acknowledge from another address (the camera answers from its new
// one), by unicast and by broadcast, and from another port of the new address.
TEST(InterfaceModule, ForceIpAnswersThatAreNotItsOwnLeaveItBusy)
{
    SKIP_WITHOUT_ROOT();
    NetNsBed bed;
    ASSERT_TRUE(bed.ok());
    const Stranger forced(bed, "10.205.5.9"), stranger(bed), otherPort(bed, "10.205.5.9", kGvcpPort + 1);
    ASSERT_TRUE(forced.ok() && stranger.ok() && otherPort.ok());
    const bool ok = bed.RunOnHost([&] {
        llk::cAutoreleasePool pool;
        GvcpSimulator sim;
        ASSERT_TRUE(sim.Start(bed.CameraNamespace(), GvcpSimulator::Config{}));
        sim.SetResponder([&](const GvcpSimulator::Received& r) {
            if (r.header.command != kForceIpCmd)
                return std::vector<uint8_t>{};
            const uint16_t id = r.header.requestId;
            for (const auto& a :
                 {MakeAck(0, kForceIpAck, uint16_t(id + 1), {}),
                  MakeAck(kStatusAccessDenied, kForceIpAck, id, {}),
                  MakeAck(0, kForceIpAck, id, {0, 0, 0, 0}), MakeAck(0, kForceIpAck, id, {0, 0, 0, 0}, -4)})
                forced.SendTo(r.from, a);
            const auto right = MakeAck(0, kForceIpAck, id, {});
            stranger.SendTo(r.from, right);
            sockaddr_in broadcast = r.from;
            broadcast.sin_addr.s_addr = htonl(INADDR_BROADCAST);
            stranger.SendTo(broadcast, right);
            otherPort.SendTo(r.from, right);
            return std::vector<uint8_t>{0xFF};
        });
        DiscoveryStarted s;
        ASSERT_TRUE(OpenAll(s, nullptr, 0));
        ASSERT_EQ(ListedStatus(s, "DEV_024E56123456", 3000), DEVICE_ACCESS_STATUS_READWRITE);
        in_addr ip{};
        inet_pton(AF_INET, "10.205.5.9", &ip);
        EXPECT_EQ(Write32(*s.iface, kAgent + 0x2F0, ip.s_addr), 0);
        EXPECT_EQ(Write32(*s.iface, kAgent + 0x2EC, 1), 0);
        ExpectForceIpFailedUntilTheNext(*s.iface, kAgent + 0x2EC);
        CloseAll(s);
        sim.Stop();
    });
    EXPECT_TRUE(ok);
}

// The system-wide Force IP takes its acknowledge from the camera only: from
// the address it was forced to and the GVCP port. The same acknowledge from
// another host, or from another port of that address, leaves it busy until
// it fails, as no answer does.
TEST(SystemModule, ForceIpTakesItsAcknowledgeFromTheForcedCameraOnly)
{
    SKIP_WITHOUT_ROOT();
    NetNsBed bed;
    ASSERT_TRUE(bed.ok());
    const Stranger camera(bed, "10.205.5.9"), otherHost(bed), otherPort(bed, "10.205.5.9", kGvcpPort + 1);
    ASSERT_TRUE(camera.ok() && otherHost.ok() && otherPort.ok());
    struct Row
    {
        const char* what;
        const Stranger* from;
        bool taken;
    };
    const Row rows[] = {
        {"from another host", &otherHost, false},
        {"from another port of the forced address", &otherPort, false},
        {"from the forced address and port 3956", &camera, true},
    };
    const bool ok = bed.RunOnHost([&] {
        llk::cAutoreleasePool pool;
        std::atomic<const Row*> row{&rows[0]};
        std::atomic<size_t> answered{0};
        GvcpSimulator sim;
        ASSERT_TRUE(sim.Start(bed.CameraNamespace(), GvcpSimulator::Config{}));
        sim.SetResponder([&](const GvcpSimulator::Received& r) {
            if (r.header.command != kForceIpCmd)
                return std::vector<uint8_t>{};
            if (row.load()->from->SendTo(r.from, MakeAck(0, kForceIpAck, r.header.requestId)))
                ++answered;
            return std::vector<uint8_t>{0xFF};
        });
        ASSERT_EQ(llk::NetStartup(), 0u);
        auto system = Ref<cSystem>::Share(cSystem::New());
        ASSERT_EQ(system->Start(), 0);
        const uint8_t mac[8] = {0, 0, 0x02, 0x4E, 0x56, 0x12, 0x34, 0x56};
        size_t size = 8;
        ASSERT_EQ(system->WritePort(0, kAgent + 0x158, mac, &size), 0);
        in_addr ip{};
        inet_pton(AF_INET, "10.205.5.9", &ip);
        ASSERT_EQ(Write32(*system, kAgent + 0x160, ip.s_addr), 0);
        for (const Row& r : rows) {
            SCOPED_TRACE(r.what);
            row = &r;
            const size_t before = answered;
            EXPECT_EQ(Write32(*system, kAgent + 0x154, 1), 0);
            if (r.taken)
                EXPECT_TRUE(WaitFor([&] { return Read32(*system, kAgent + 0x154) == 0; }, 2000));
            else
                ExpectForceIpFailedUntilTheNext(*system, kAgent + 0x154);
            // Every Force IP of the row was answered, before the next row's sender takes over.
            EXPECT_TRUE(WaitFor([&] { return answered == sim.CountOf(kForceIpCmd); }, 2000));
            EXPECT_GT(answered, before);
        }
        system->Stop();
        llk::NetShutdown();
        sim.Stop();
    });
    EXPECT_TRUE(ok);
}

// Two cameras discovered together are probed in step, so their request
// counters agree. Each Force IP in flight is told apart from the other, and
// its acknowledge completes only the camera it answers: the camera that
// answers (from its new address) reads done, the silent one fails at its
// limit.
TEST(InterfaceModule, ForceIpAcknowledgeCompletesOnlyTheCameraItAnswers)
{
    SKIP_WITHOUT_ROOT();
    NetNsBed bed;
    ASSERT_TRUE(bed.ok());
    for (const char* address : {"10.205.5.4", "10.205.5.9"})
        ASSERT_TRUE(AddCameraAddress(bed, address));
    const bool ok = bed.RunOnHost([&] {
        llk::cAutoreleasePool pool;
        // The silent one at 10.205.5.4 answers probes and never a Force IP.
        GvcpSimulator silent(0x0ACD0504, kGvcpPort);
        bool started = false;
        std::thread([&] { started = NetNsBed::EnterNamespace(bed.CameraNamespace()) && silent.Start(); }).join();
        ASSERT_TRUE(started);
        silent.SetRegister(0x0008, 0x024E);
        silent.SetRegister(kRegMacLow, 0x56AAAAAA);
        silent.SetRegister(kRegPendingTimeout, 500);
        GvcpSimulator sim;
        ASSERT_TRUE(sim.Start(bed.CameraNamespace(), GvcpSimulator::Config{}));
        sim.SetResponder([&](const GvcpSimulator::Received& r) {
            if (r.header.command == kDiscoveryCmd) {
                // Listed first, so that it is the first table entry.
                const auto a = OtherCameraAck(r.header.requestId, 0x56AAAAAA, 0x0ACD0504);
                silent.SendTo(r.from, a.data(), a.size());
            }
            // The simulator's camera answers its own Force IP only.
            if (r.header.command == kForceIpCmd && ReadBE32(r.bytes.data() + 8 + 4) != 0x56123456)
                return std::vector<uint8_t>{0xFF};
            return std::vector<uint8_t>{};
        });
        DiscoveryStarted s;
        ASSERT_TRUE(OpenAll(s, nullptr, 0));
        auto selectedId = [&] {
            char id[256] = {};
            size_t size = sizeof id;
            return s.iface->ReadPort(0, kAgent + 0x00C, id, &size) == 0 ? std::string(id) : std::string();
        };
        // Both listed and reachable.
        uint32_t silentIndex = 9, answeringIndex = 9;
        ASSERT_TRUE(WaitFor(
            [&] {
                bool8_t changed = 0;
                uint32_t count = 0;
                if (s.iface->UpdateDeviceList(&changed) != 0 || s.iface->GetNumDevices(&count) != 0 ||
                    count != 2)
                    return false;
                for (uint32_t i = 0; i < 2; ++i) {
                    if (Write32(*s.iface, kAgent + 0x008, i) != 0 ||
                        Read32(*s.iface, kAgent + 0x28C) != DEVICE_ACCESS_STATUS_READWRITE)
                        return false;
                    (selectedId() == "DEV_024E56AAAAAA" ? silentIndex : answeringIndex) = i;
                }
                return true;
            },
            5000));
        ASSERT_NE(silentIndex, answeringIndex);
        auto forceIp = [&](uint32_t index, const char* address) {
            in_addr ip{};
            inet_pton(AF_INET, address, &ip);
            EXPECT_EQ(Write32(*s.iface, kAgent + 0x008, index), 0);
            EXPECT_EQ(Write32(*s.iface, kAgent + 0x2F0, ip.s_addr), 0);
            EXPECT_EQ(Write32(*s.iface, kAgent + 0x2EC, 1), 0);
        };
        forceIp(silentIndex, "10.205.5.10");
        forceIp(answeringIndex, "10.205.5.9");
        EXPECT_TRUE(WaitFor([&] { return Read32(*s.iface, kAgent + 0x2EC) == 0; }, 3000));
        ASSERT_EQ(Write32(*s.iface, kAgent + 0x008, silentIndex), 0);
        ExpectForceIpFailedUntilTheNext(*s.iface, kAgent + 0x2EC);
        ASSERT_EQ(Write32(*s.iface, kAgent + 0x008, answeringIndex), 0);
        EXPECT_EQ(Read32(*s.iface, kAgent + 0x2EC), 0u);
        CloseAll(s);
        sim.Stop();
        silent.Stop();
        // Two commands of one id would be told apart by nothing but their camera.
        const auto commands = sim.Datagrams(kForceIpCmd);
        ASSERT_GE(commands.size(), 2u);
        EXPECT_NE(ReadBE16(commands[0].data() + 6), ReadBE16(commands[1].data() + 6));
    });
    EXPECT_TRUE(ok);
}

// Probe answers that are not the probe's own do not keep a camera reachable:
// another request id, another sender, another camera's MAC, a lone value that
// is not the MAC (which would make it read one register per probe), a BUSY
// from another sender, a BUSY and a PENDING_ACK for another request id. PENDING_ACKs that are not the probe's own (another id,
// another size, another sender) do not hold its resend back.
TEST(InterfaceModule, ProbeAnswersThatAreNotItsOwnAreIgnored)
{
    SKIP_WITHOUT_ROOT();
    NetNsBed bed;
    ASSERT_TRUE(bed.ok());
    const Stranger stranger(bed);
    ASSERT_TRUE(stranger.ok());
    const bool ok = bed.RunOnHost([&] {
        llk::cAutoreleasePool pool;
        GvcpSimulator sim;
        ASSERT_TRUE(sim.Start(bed.CameraNamespace(), GvcpSimulator::Config{}));
        DiscoveryStarted s;
        ASSERT_TRUE(OpenAll(s, nullptr, 0));
        const char* id = "DEV_024E56123456";
        ASSERT_EQ(ListedStatus(s, id, 3000), DEVICE_ACCESS_STATUS_READWRITE);

        enum class Mode { kStrayAnswers, kStrayPending };
        std::atomic<Mode> mode{Mode::kStrayAnswers};
        std::mutex mutex;             // protects: probes
        std::vector<uint16_t> probes; // request ids of the probes since the stray pendings began
        sim.SetResponder([&](const GvcpSimulator::Received& r) {
            // The probes of MAC low, privilege and pending timeout; a probe of
            // one register is answered as the camera would.
            if (r.header.command != kReadRegCmd || r.bytes.size() < 16 ||
                ReadBE32(r.bytes.data() + 8) != 0x000C)
                return std::vector<uint8_t>{};
            const uint16_t pid = r.header.requestId;
            if (mode == Mode::kStrayAnswers) {
                const auto right = Words({0x56123456, 0, 500});
                const auto otherId = MakeAck(0, kReadRegAck, uint16_t(pid + 1), right);
                sim.SendTo(r.from, otherId.data(), otherId.size());
                stranger.SendTo(r.from, MakeAck(0, kReadRegAck, pid, right));
                const auto other = MakeAck(0, kReadRegAck, pid, Words({0x56AAAAAA, 0, 500}));
                sim.SendTo(r.from, other.data(), other.size());
                const auto lone = MakeAck(0, kReadRegAck, pid, Words({0x12345678}));
                sim.SendTo(r.from, lone.data(), lone.size());
                stranger.SendTo(r.from, MakeAck(kStatusBusy, kReadRegAck, pid, {}));
                for (const auto& a : {MakeAck(kStatusBusy, kReadRegAck, uint16_t(pid + 1), {}),
                                      MakeAck(0, kPendingAck, uint16_t(pid + 1), {0, 0, 0x01, 0xF4})})
                    sim.SendTo(r.from, a.data(), a.size());
            } else {
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    probes.push_back(pid);
                }
                const std::vector<uint8_t> ms = {0, 0, 0xEA, 0x60}; // 60000
                const auto otherId = MakeAck(0, kPendingAck, uint16_t(pid + 1), ms);
                sim.SendTo(r.from, otherId.data(), otherId.size());
                const auto longer = MakeAck(0, kPendingAck, pid, {0, 0, 0xEA, 0x60, 0, 0, 0, 0});
                sim.SendTo(r.from, longer.data(), longer.size());
                stranger.SendTo(r.from, MakeAck(0, kPendingAck, pid, ms));
            }
            return std::vector<uint8_t>{0xFF};
        });
        int32_t status = 0;
        EXPECT_TRUE(WaitFor(
            [&] {
                size_t size = 4;
                return s.iface->GetDeviceInfo(id, DEVICE_INFO_ACCESS_STATUS, nullptr, &status, &size) == 0 &&
                       status == kAccessStatusUnanswered;
            },
            10000))
            << "status " << status;

        mode = Mode::kStrayPending;
        // The probe goes out again with its request id when its reply window is over.
        EXPECT_TRUE(WaitFor(
            [&] {
                std::lock_guard<std::mutex> lock(mutex);
                for (size_t i = 0; i < probes.size(); ++i)
                    if (std::count(probes.begin(), probes.end(), probes[i]) > 1)
                        return true;
                return false;
            },
            8000));
        CloseAll(s);
        sim.Stop();
    });
    EXPECT_TRUE(ok);
}

// A DISCOVERY_ACK for another request id lists nothing; an address lookup
// takes no answer from another sender (another host, or another port of the
// camera's address) or for another request id, nor from a camera of a maker
// the producer does not serve.
TEST(InterfaceModule, DiscoveryAndLookupAnswersThatAreNotTheirOwnAreIgnored)
{
    SKIP_WITHOUT_ROOT();
    NetNsBed bed;
    ASSERT_TRUE(bed.ok());
    const Stranger stranger(bed), otherPort(bed, "10.205.5.2", kGvcpPort + 1);
    ASSERT_TRUE(stranger.ok() && otherPort.ok());
    const bool ok = bed.RunOnHost([&] {
        llk::cAutoreleasePool pool;
        GvcpSimulator sim;
        ASSERT_TRUE(sim.Start(bed.CameraNamespace(), GvcpSimulator::Config{}));
        enum class Lookup { kCamera, kStrays, kOtherMaker };
        std::atomic<Lookup> lookup{Lookup::kCamera};
        sim.SetResponder([&](const GvcpSimulator::Received& r) {
            if (r.header.command == kDiscoveryCmd) {
                // One for another request id, then one of another camera for this one.
                auto a = OtherCameraAck(uint16_t(r.header.requestId + 1), 0x56CCCCCC);
                sim.SendTo(r.from, a.data(), a.size());
                a = OtherCameraAck(r.header.requestId, 0x56DDDDDD);
                sim.SendTo(r.from, a.data(), a.size());
                return std::vector<uint8_t>{};
            }
            const size_t values = (r.bytes.size() - kGvcpHeaderSize) / 4;
            if (r.header.command != kReadRegCmd || values != kAddressLookupRegisters ||
                lookup == Lookup::kCamera)
                return std::vector<uint8_t>{};
            std::vector<uint8_t> answer;
            for (size_t i = 0; i < values; ++i) {
                const uint32_t address = ReadBE32(r.bytes.data() + kGvcpHeaderSize + 4 * i);
                uint32_t v = sim.Register(address);
                if (address == 0x0008 && lookup == Lookup::kOtherMaker)
                    v = 0x0011; // a MAC no accepted prefix begins
                answer.resize(answer.size() + 4);
                WriteBE32(answer.data() + answer.size() - 4, v);
            }
            const uint16_t lid = r.header.requestId;
            if (lookup == Lookup::kOtherMaker)
                return MakeAck(0, kReadRegAck, lid, answer);
            stranger.SendTo(r.from, MakeAck(0, kReadRegAck, lid, answer));
            otherPort.SendTo(r.from, MakeAck(0, kReadRegAck, lid, answer));
            return MakeAck(0, kReadRegAck, uint16_t(lid + 1), answer);
        });
        DiscoveryStarted s;
        ASSERT_TRUE(OpenAll(s, nullptr, 0));
        char text[64] = {};
        size_t size = sizeof text;
        EXPECT_TRUE(WaitFor(
            [&] {
                size = sizeof text;
                return s.iface->GetDeviceInfo("DEV_024E56DDDDDD", DEVICE_INFO_ID, nullptr, text, &size) == 0;
            },
            3000));
        size = sizeof text;
        // Internal code 5, -1007 at the exports.
        EXPECT_EQ(s.iface->GetDeviceInfo("DEV_024E56CCCCCC", DEVICE_INFO_ID, nullptr, text, &size), 5);

        tDiscoveredDevice record{};
        EXPECT_EQ(s.iface->FindDeviceByAddress("10.205.5.2", &record), 0);
        EXPECT_STREQ(record.deviceId, "DEV_024E56123456");
        lookup = Lookup::kStrays;
        EXPECT_EQ(s.iface->FindDeviceByAddress("10.205.5.2", &record), GC_ERR_INVALID_ID);
        lookup = Lookup::kOtherMaker;
        EXPECT_EQ(s.iface->FindDeviceByAddress("10.205.5.2", &record), GC_ERR_INVALID_ID);
        CloseAll(s);
        sim.Stop();
    });
    EXPECT_TRUE(ok);
}

// Through the exports: TLOpen lists the one veth, and both descriptions read
// through GCReadPort at the address and length their URLs give are valid.
TEST(SystemModule, DescriptionsReadThroughTheExports)
{
    SKIP_WITHOUT_ROOT();
    NetNsBed bed;
    ASSERT_TRUE(bed.ok());
    const bool ok = bed.RunOnHost([&] {
        ProducerLoader p;
        ASSERT_EQ(p.Fn<PGCInitLib>("GCInitLib")(), GC_ERR_SUCCESS);
        TL_HANDLE tl = nullptr;
        ASSERT_EQ(p.Fn<PTLOpen>("TLOpen")(&tl), GC_ERR_SUCCESS);
        bool8_t changed = 0;
        EXPECT_EQ(p.Fn<PTLUpdateInterfaceList>("TLUpdateInterfaceList")(tl, &changed, 0), GC_ERR_SUCCESS);
        EXPECT_EQ(changed, 1);
        uint32_t count = 0;
        ASSERT_EQ(p.Fn<PTLGetNumInterfaces>("TLGetNumInterfaces")(tl, &count), GC_ERR_SUCCESS);
        ASSERT_EQ(count, 1u);
        char id[64];
        size_t size = sizeof id;
        ASSERT_EQ(p.Fn<PTLGetInterfaceID>("TLGetInterfaceID")(tl, 0, id, &size), GC_ERR_SUCCESS);
        EXPECT_EQ(std::string(id), bed.HostLink());
        IF_HANDLE iface = nullptr;
        ASSERT_EQ(p.Fn<PTLOpenInterface>("TLOpenInterface")(tl, id, &iface), GC_ERR_SUCCESS);
        uint32_t devices = 9;
        EXPECT_EQ(p.Fn<PIFGetNumDevices>("IFGetNumDevices")(iface, &devices), GC_ERR_SUCCESS);
        EXPECT_EQ(devices, 0u);

        for (void* port : {static_cast<void*>(tl), static_cast<void*>(iface)}) {
            char url[128] = {};
            size = sizeof url;
            ASSERT_EQ(p.Fn<PGCGetPortURL>("GCGetPortURL")(port, url, &size), GC_ERR_SUCCESS);
            const char* fields = std::strchr(url, ';');
            ASSERT_NE(fields, nullptr) << url;
            unsigned address = 0, length = 0;
            ASSERT_EQ(std::sscanf(fields, ";%x;%x", &address, &length), 2) << url;
            std::string text(length, '\0');
            size = length;
            ASSERT_EQ(p.Fn<PGCReadPort>("GCReadPort")(port, address, text.data(), &size), GC_ERR_SUCCESS);
            EXPECT_EQ(size, length);
            EXPECT_TRUE(XmlIsWellFormed(text)) << url;
            // The system port names schema minor version 5, the others 0.
            int32_t minor = -1;
            INFO_DATATYPE type = 0;
            size = sizeof minor;
            ASSERT_EQ(p.Fn<PGCGetPortURLInfo>("GCGetPortURLInfo")(port, 0, URL_INFO_SCHEMA_VER_MINOR, &type,
                                                                  &minor, &size),
                      GC_ERR_SUCCESS);
            EXPECT_EQ(type, INFO_DATATYPE_INT32);
            EXPECT_EQ(minor, port == tl ? 5 : 0);
        }
        EXPECT_EQ(p.Fn<PIFClose>("IFClose")(iface), GC_ERR_SUCCESS);
        EXPECT_EQ(p.Fn<PTLClose>("TLClose")(tl), GC_ERR_SUCCESS);
        EXPECT_EQ(p.Fn<PGCCloseLib>("GCCloseLib")(), GC_ERR_SUCCESS);
    });
    EXPECT_TRUE(ok);
}

// The interface's agent registers through the exports, in order on one
// interface with discovery Off: the adapter's MAC image, the pace rules, the
// bounds of DeviceUpdateTimeout, DiscoveryMode Once falling back to Off, the
// selected device out of range, and the DeviceUpdateList window that
// publishes the list when its time is up; IFGetDeviceID past the list.
TEST(InterfaceModule, RegistersThroughTheExports)
{
    SKIP_WITHOUT_ROOT();
    NetNsBed bed;
    ASSERT_TRUE(bed.ok());
    ASSERT_EQ(std::system(("ip -n " + bed.HostNamespace() + " link set dev " + bed.HostLink() +
                           " address 02:00:00:ab:cd:ef")
                              .c_str()),
              0);
    const bool ok = bed.RunOnHost([&] {
        GvcpSimulator sim;
        ASSERT_TRUE(sim.Start(bed.CameraNamespace(), GvcpSimulator::Config{}));
        ProducerLoader p("<Settings><DefaultDeviceDiscovery>Off</DefaultDeviceDiscovery></Settings>");
        ASSERT_EQ(p.Fn<PGCInitLib>("GCInitLib")(), GC_ERR_SUCCESS);
        TL_HANDLE tl = nullptr;
        ASSERT_EQ(p.Fn<PTLOpen>("TLOpen")(&tl), GC_ERR_SUCCESS);
        bool8_t changed = 0;
        ASSERT_EQ(p.Fn<PTLUpdateInterfaceList>("TLUpdateInterfaceList")(tl, &changed, 0), GC_ERR_SUCCESS);
        char id[64] = {};
        size_t size = sizeof id;
        ASSERT_EQ(p.Fn<PTLGetInterfaceID>("TLGetInterfaceID")(tl, 0, id, &size), GC_ERR_SUCCESS);
        IF_HANDLE iface = nullptr;
        ASSERT_EQ(p.Fn<PTLOpenInterface>("TLOpenInterface")(tl, id, &iface), GC_ERR_SUCCESS);
        const auto readPort = p.Fn<PGCReadPort>("GCReadPort");
        const auto writePort = p.Fn<PGCWritePort>("GCWritePort");
        const auto deviceId = p.Fn<PIFGetDeviceID>("IFGetDeviceID");

        // The adapter's MAC: two zero bytes, then its six bytes; from an offset inside too.
        uint8_t mac[8] = {};
        size = sizeof mac;
        ASSERT_EQ(readPort(iface, kAgent + 0x2A0, mac, &size), GC_ERR_SUCCESS);
        EXPECT_EQ(std::vector<uint8_t>(mac, mac + 8),
                  (std::vector<uint8_t>{0x00, 0x00, 0x02, 0x00, 0x00, 0xAB, 0xCD, 0xEF}));
        uint8_t tail[4] = {};
        size = sizeof tail;
        ASSERT_EQ(readPort(iface, kAgent + 0x2A4, tail, &size), GC_ERR_SUCCESS);
        EXPECT_EQ(std::vector<uint8_t>(tail, tail + 4), (std::vector<uint8_t>{0x00, 0xAB, 0xCD, 0xEF}));

        // Each step writes (when it has a value) and reads the register back.
        constexpr uint32_t kNoWrite = 0xFFFFFFFF;
        const struct
        {
            const char* what;
            uint64_t offset;
            uint32_t write;
            GC_ERROR written;
            uint32_t read;
        } steps[] = {
            {"ping pace at first", 0x294, kNoWrite, GC_ERR_SUCCESS, 2},
            {"hail pace at first", 0x298, kNoWrite, GC_ERR_SUCCESS, 4},
            {"ping pace above the hail pace", 0x294, 5, GC_ERR_INVALID_PARAMETER, 2},
            {"ping pace equal to the hail pace", 0x294, 4, GC_ERR_INVALID_PARAMETER, 2},
            {"ping pace 0 becomes 1", 0x294, 0, GC_ERR_SUCCESS, 1},
            {"ping pace 3", 0x294, 3, GC_ERR_SUCCESS, 3},
            {"hail pace equal to the ping pace", 0x298, 3, GC_ERR_INVALID_PARAMETER, 4},
            {"hail pace 0", 0x298, 0, GC_ERR_INVALID_PARAMETER, 4},
            {"hail pace above 50 becomes 50", 0x298, 60, GC_ERR_SUCCESS, 50},
            {"ping pace above 10 becomes 10", 0x294, 99, GC_ERR_SUCCESS, 10},
            {"hail pace equal to the clamped ping pace", 0x298, 10, GC_ERR_INVALID_PARAMETER, 50},
            {"hail pace 11", 0x298, 11, GC_ERR_SUCCESS, 11},
            {"ping pace back to 2", 0x294, 2, GC_ERR_SUCCESS, 2},
            {"hail pace back to 4", 0x298, 4, GC_ERR_SUCCESS, 4},
            {"update timeout of discovery Off", 0x2FC, kNoWrite, GC_ERR_SUCCESS, 500},
            {"update timeout 0", 0x2FC, 0, GC_ERR_INVALID_VALUE, 500},
            {"update timeout 5001", 0x2FC, 5001, GC_ERR_INVALID_VALUE, 500},
            {"update timeout 5000", 0x2FC, 5000, GC_ERR_SUCCESS, 5000},
            {"no window yet", 0x000, kNoWrite, GC_ERR_SUCCESS, 0},
            {"nothing published yet", 0x004, kNoWrite, GC_ERR_SUCCESS, 0},
        };
        auto read32 = [&](uint64_t offset, uint32_t* value) {
            size_t length = 4;
            *value = 0xDEADBEEF;
            return readPort(iface, kAgent + offset, value, &length);
        };
        auto write32 = [&](uint64_t offset, uint32_t value) {
            size_t length = 4;
            return writePort(iface, kAgent + offset, &value, &length);
        };
        for (const auto& step : steps) {
            if (step.write != kNoWrite) {
                EXPECT_EQ(write32(step.offset, step.write), step.written) << step.what;
            }
            uint32_t value = 0;
            EXPECT_EQ(read32(step.offset, &value), GC_ERR_SUCCESS) << step.what;
            EXPECT_EQ(value, step.read) << step.what;
        }
        uint32_t value = 0;
        // A selected device's register with nothing published, and the index past the list.
        EXPECT_EQ(read32(0x00C, &value), GC_ERR_INVALID_PARAMETER);
        char text[64] = {};
        size = sizeof text;
        EXPECT_EQ(deviceId(iface, 0, text, &size), GC_ERR_INVALID_INDEX);

        // Once: one discovery now, and the mode reads Off afterwards.
        const size_t discoveries = sim.CountOf(kDiscoveryCmd);
        EXPECT_EQ(write32(0x29C, 2), GC_ERR_SUCCESS);
        EXPECT_EQ(read32(0x29C, &value), GC_ERR_SUCCESS);
        EXPECT_EQ(value, 0u);
        EXPECT_TRUE(WaitFor([&] { return sim.CountOf(kDiscoveryCmd) > discoveries; }, 3000));
        // The camera that answered is not published before a window ends.
        EXPECT_EQ(read32(0x004, &value), GC_ERR_SUCCESS);
        EXPECT_EQ(value, 0u);

        // The window: open for its 5000 ms, the list published by the read
        // that finds it over.
        EXPECT_EQ(write32(0x000, 1), GC_ERR_SUCCESS);
        EXPECT_EQ(read32(0x000, &value), GC_ERR_SUCCESS);
        EXPECT_EQ(value, 1u);
        EXPECT_EQ(read32(0x004, &value), GC_ERR_SUCCESS);
        EXPECT_EQ(value, 0u);
        EXPECT_TRUE(WaitFor([&] { return read32(0x000, &value) == GC_ERR_SUCCESS && value == 0; }, 15000));
        EXPECT_EQ(read32(0x004, &value), GC_ERR_SUCCESS);
        EXPECT_EQ(value, 1u);
        size = sizeof text;
        EXPECT_EQ(deviceId(iface, 0, text, &size), GC_ERR_SUCCESS);
        EXPECT_STREQ(text, "DEV_024E56123456");
        size = sizeof text;
        EXPECT_EQ(deviceId(iface, 1, text, &size), GC_ERR_INVALID_INDEX);
        EXPECT_EQ(read32(0x00C, &value), GC_ERR_SUCCESS);

        EXPECT_EQ(p.Fn<PIFClose>("IFClose")(iface), GC_ERR_SUCCESS);
        EXPECT_EQ(p.Fn<PTLClose>("TLClose")(tl), GC_ERR_SUCCESS);
        EXPECT_EQ(p.Fn<PGCCloseLib>("GCCloseLib")(), GC_ERR_SUCCESS);
        sim.Stop();
    });
    EXPECT_TRUE(ok);
}
