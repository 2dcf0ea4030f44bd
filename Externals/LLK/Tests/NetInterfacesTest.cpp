/*
 * Checks the interface table against network setups built with the ip tool. NetNamespace moves the
 * calling thread into a private namespace, and NetStartup must come after that so that the table
 * describes the test's interfaces. The queries are then compared with the addresses, masks and
 * routes just configured. The fixture shuts the table down after each test, because it is shared
 * by the whole process. Tests that need a namespace are skipped where none can be made.
 */
#include "llk/NetInterfaces.h"

#include "llk/InternetChecksum.h"
#include "llk/MacAddress.h"
#include "llk/Memory.h"
#include "llk/NetAddress.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sched.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

uint32_t Address(const char* text)
{
    uint32_t address = 0;
    // The failure is not fatal: the test goes on with address 0, and the text is named in the
    // message.
    EXPECT_EQ(llk::ParseAddress(text, &address), 0u) << text;
    return address;
}

// A network namespace of the test's own, entered by the calling thread: nothing the
// tests do reaches the machine's interfaces. Needs root; ok() is false otherwise.
class NetNamespace
{
public:
    // The process id keeps simultaneous runs apart, and the tag keeps the tests of one run apart.
    explicit NetNamespace(const char* tag) : mName("llknet-" + std::to_string(getpid()) + "-" + tag)
    {
        if (geteuid() != 0 || !Run("ip netns add " + mName))
            return;
        // Set before entering is tried, so the destructor deletes the namespace even if the thread
        // never gets into it.
        mCreated = true;
        // This descriptor is the way back, so it stays open until the destructor has used it.
        mOriginal = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
        const int target = open(("/run/netns/" + mName).c_str(), O_RDONLY | O_CLOEXEC);
        if (mOriginal >= 0 && target >= 0 && setns(target, CLONE_NEWNET) == 0)
            mEntered = true;
        // Once the thread has moved, it no longer needs the descriptor of the target.
        if (target >= 0)
            close(target);
    }
    ~NetNamespace()
    {
        // The order matters: the thread returns through the descriptor before it is closed, and
        // has left the namespace before its name is deleted.
        if (mEntered)
            setns(mOriginal, CLONE_NEWNET);
        if (mOriginal >= 0)
            close(mOriginal);
        if (mCreated)
            Run("ip netns delete " + mName);
    }
    // A copy would close the same descriptor and delete the same namespace a second time.
    NetNamespace(const NetNamespace&) = delete;
    NetNamespace& operator=(const NetNamespace&) = delete;

    bool ok() const { return mEntered; }

    // Runs "ip -n <namespace> <arguments>" with a bounded wait.
    bool Ip(const std::string& arguments) const { return Run("ip -n " + mName + " " + arguments); }

private:
    static bool Run(const std::string& command)
    {
        // Only exit status 0 counts as success; a command that runs into the time limit gives
        // another status and so fails.
        return std::system(("timeout 10 " + command + " >/dev/null 2>&1").c_str()) == 0;
    }

    std::string mName;
    bool mCreated = false;
    bool mEntered = false;
    int mOriginal = -1;
};

size_t OpenDescriptors()
{
    size_t count = 0;
    // The iterator's own descriptor is counted as well. It is part of every count, so comparing
    // two counts is still exact.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++count;
    }
    return count;
}

// These must match the addresses written as text in the link command of the veth test.
const uint8_t kMac0[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
const uint8_t kMac1[6] = {0x02, 0x66, 0x77, 0x88, 0x99, 0xAA};

class NetInterfaces : public ::testing::Test
{
protected:
    // Runs even when an assertion ends a test early, so no table or socket is passed on to the
    // next one.
    void TearDown() override { llk::NetShutdown(); }
};

TEST_F(NetInterfaces, QueriesWithoutATableFail)
{
    // Makes sure there is no table, whatever ran earlier in the process.
    llk::NetShutdown();
    uint8_t mac[6] = {};
    // Starts at a value other than 0 to show that a failed query clears it.
    uint32_t key = 7;
    EXPECT_EQ(llk::InterfaceCount(), 0);
    EXPECT_FALSE(llk::LockInterfaces());
    EXPECT_EQ(llk::MacForAddress(0x0A000001, mac), 5u);
    EXPECT_EQ(llk::InterfaceKeyForMac(&key, kMac0), 5u);
    EXPECT_EQ(key, 0u);
    EXPECT_FALSE(llk::HasMac(kMac0));
    EXPECT_FALSE(llk::FindInterfaceForAddress(0x0A000001, 0, mac));
}

TEST_F(NetInterfaces, TableOfAVethPairWithRoutes)
{
    NetNamespace ns("veth");
    if (!ns.ok())
        GTEST_SKIP() << "network namespaces need root and the ip tool";
    if (!ns.Ip(
            "link add llkv0 address 02:11:22:33:44:55 type veth peer name llkv1 address 02:66:77:88:99:aa"))
        GTEST_SKIP() << "no veth interfaces here";
    // Differs from the usual Ethernet value of 1500, so the MTU query cannot pass on a default.
    ASSERT_TRUE(ns.Ip("link set llkv0 mtu 1400"));
    // The two prefix lengths differ, so a mask taken from the wrong interface shows: /24 is
    // 0xFFFFFF00 and /16 is 0xFFFF0000.
    ASSERT_TRUE(ns.Ip("addr add 10.205.5.1/24 dev llkv0"));
    ASSERT_TRUE(ns.Ip("addr add 10.206.6.1/16 dev llkv1"));
    ASSERT_TRUE(ns.Ip("link set lo up"));
    // Both links must be up before the routes are added, since the kernel refuses a route through
    // a device that is down.
    ASSERT_TRUE(ns.Ip("link set llkv0 up"));
    ASSERT_TRUE(ns.Ip("link set llkv1 up"));
    // A default route and a more specific static route through different interfaces.
    ASSERT_TRUE(ns.Ip("route add default via 10.206.6.2 dev llkv1"));
    ASSERT_TRUE(ns.Ip("route add 10.77.0.0/16 via 10.205.5.2 dev llkv0"));

    // Taken after the namespace has opened its descriptor, so the difference below comes from the
    // start-up alone.
    const size_t descriptors = OpenDescriptors();
    ASSERT_EQ(llk::NetStartup(), 0u);
    EXPECT_EQ(OpenDescriptors(), descriptors + 1);
    ASSERT_EQ(llk::NetStartup(), 0u); // a second start-up keeps its socket
    EXPECT_EQ(OpenDescriptors(), descriptors + 1);

    // Loopback has no MAC address and is left out.
    ASSERT_EQ(llk::InterfaceCount(), 2);
    // Indices count from 0, so with two entries 1 is the last valid one.
    EXPECT_TRUE(llk::IsInterfaceIndex(1));
    EXPECT_FALSE(llk::IsInterfaceIndex(2));
    uint8_t mac[6] = {};
    EXPECT_EQ(llk::MacForIndex(mac, 2), 5u);
    ASSERT_EQ(llk::MacForIndex(mac, 0), 0u);
    // The order of the table is left open, so either address is accepted at index 0.
    EXPECT_TRUE(llk::MacEqual(mac, kMac0) || llk::MacEqual(mac, kMac1));

    const uint32_t a0 = Address("10.205.5.1");
    const uint32_t a1 = Address("10.206.6.1");
    ASSERT_EQ(llk::MacForAddress(a0, mac), 0u);
    EXPECT_TRUE(llk::MacEqual(mac, kMac0));
    ASSERT_EQ(llk::MacForAddress(a1, mac), 0u);
    EXPECT_TRUE(llk::MacEqual(mac, kMac1));
    // This address lies in the subnet of llkv0 but is not its own, and this query wants an exact
    // match.
    EXPECT_EQ(llk::MacForAddress(Address("10.205.5.9"), mac), 5u);
    int32_t mtu = 0;
    ASSERT_EQ(llk::MtuForAddress(&mtu, a0), 0u);
    EXPECT_EQ(mtu, 1400);
    uint32_t netmask = 0;
    ASSERT_EQ(llk::NetmaskForAddress(&netmask, a1), 0u);
    EXPECT_EQ(netmask, 0xFFFF0000u);
    uint32_t address = 0;
    ASSERT_EQ(llk::AddressForName(&address, "llkv1"), 0u);
    EXPECT_EQ(address, a1);
    EXPECT_EQ(llk::AddressForName(&address, "lo"), 5u);

    EXPECT_TRUE(llk::HasMac(kMac0));
    const uint8_t unknown[6] = {0x02, 0, 0, 0, 0, 1};
    EXPECT_FALSE(llk::HasMac(unknown));
    // 9 is no index of this table, so the lookup has to write a real one for the next query to
    // succeed.
    uint8_t index = 9;
    ASSERT_EQ(llk::IndexForMac(&index, kMac1), 0u);
    ASSERT_EQ(llk::MacForIndex(mac, index), 0u);
    EXPECT_TRUE(llk::MacEqual(mac, kMac1));
    ASSERT_EQ(llk::AddressForMac(&address, kMac0), 0u);
    EXPECT_EQ(address, a0);
    ASSERT_EQ(llk::NetmaskForMac(&netmask, kMac0), 0u);
    EXPECT_EQ(netmask, 0xFFFFFF00u);
    // Cleared so that results of the earlier queries cannot satisfy the checks below.
    address = netmask = 0;
    ASSERT_EQ(llk::AddressAndMaskForMac(&address, &netmask, kMac1), 0u);
    EXPECT_EQ(address, a1);
    EXPECT_EQ(netmask, 0xFFFF0000u);
    EXPECT_EQ(llk::AddressForMac(&address, unknown), 5u);
    char* name = nullptr;
    ASSERT_EQ(llk::NameForMac(&name, kMac0), 0u);
    EXPECT_STREQ(name, "llkv0");
    // The name is the caller's to free.
    llk::Free(name, 0);
    uint32_t key = 0;
    ASSERT_EQ(llk::InterfaceKeyForMac(&key, kMac0), 0u);
    // The key is the Internet checksum over eight bytes: the address followed by its mask, both in
    // host order.
    const uint32_t pair[2] = {a0, 0xFFFFFF00u};
    EXPECT_EQ(key, llk::InternetChecksum(pair, 8));
    EXPECT_EQ(llk::InterfaceKeyForMac(&key, unknown), 5u);
    EXPECT_EQ(key, 0u);

    // Several queries under one hold of the (recursive) table lock.
    ASSERT_TRUE(llk::LockInterfaces());
    EXPECT_EQ(llk::InterfaceCount(), 2);
    EXPECT_EQ(llk::MacForAddress(a0, mac), 0u);
    llk::UnlockInterfaces();

    struct Case
    {
        const char* address;
        uint32_t netmask;
        bool found;
        const uint8_t* mac;
    };
    const Case cases[] = {
        {"10.205.5.200", 0, true, kMac0},             // on the first subnet
        {"10.206.200.7", 0, true, kMac1},             // on the second (/16) subnet
        {"10.77.1.5", 0, true, kMac0},                // through the static route, not the default
        {"172.16.0.9", 0, true, kMac1},               // through the default route
        {"10.205.5.200", 0xFFFFFFFF, false, nullptr}, // the caller's mask counts too: no exact match
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        uint8_t found[6] = {};
        EXPECT_EQ(llk::FindInterfaceForAddress(Address(c.address), c.netmask, found), c.found);
        if (c.found) {
            EXPECT_TRUE(llk::MacEqual(found, c.mac));
        }
    }

    llk::NetShutdown();
    // One shutdown closes the socket although the start-up was called twice.
    EXPECT_EQ(OpenDescriptors(), descriptors);
    EXPECT_EQ(llk::InterfaceCount(), 0);
}

TEST_F(NetInterfaces, LoopbackOnlyGivesAnEmptyTable)
{
    NetNamespace ns("lo");
    if (!ns.ok())
        GTEST_SKIP() << "network namespaces need root and the ip tool";
    ASSERT_TRUE(ns.Ip("link set lo up"));
    ASSERT_EQ(llk::NetStartup(), 0u);
    // Start-up succeeds with nothing to list; an empty table is not an error.
    EXPECT_EQ(llk::InterfaceCount(), 0);
    uint8_t mac[6] = {};
    EXPECT_EQ(llk::MacForAddress(Address("127.0.0.1"), mac), 5u);
    EXPECT_EQ(llk::MacForIndex(mac, 0), 5u);
    EXPECT_FALSE(llk::FindInterfaceForAddress(Address("127.0.0.1"), 0, mac));
    // There is no default route here, so an outside address finds nothing either.
    EXPECT_FALSE(llk::FindInterfaceForAddress(Address("10.1.2.3"), 0, mac));
}

TEST_F(NetInterfaces, TableIsKeptForOneSecond)
{
    NetNamespace ns("cache");
    if (!ns.ok())
        GTEST_SKIP() << "network namespaces need root and the ip tool";
    if (!ns.Ip(
            "link add llkd0 address 02:00:00:00:00:01 type veth peer name llkd1 address 02:00:00:00:00:02"))
        GTEST_SKIP() << "no veth interfaces here";
    ASSERT_TRUE(ns.Ip("addr add 10.205.9.1/24 dev llkd0"));
    ASSERT_EQ(llk::NetStartup(), 0u);
    const auto refreshed = std::chrono::steady_clock::now();
    // Only llkd0 has an address, so its peer is not counted. Neither link was set up, so a link
    // that is down still gets an entry.
    ASSERT_EQ(llk::InterfaceCount(), 1);

    ASSERT_TRUE(ns.Ip("addr add 10.205.10.1/24 dev llkd1"));
    // The second address exists by now, but this answer should still come from the kept table.
    const uint8_t count = llk::InterfaceCount();
    // Only meaningful while the second query came within the second.
    if (std::chrono::steady_clock::now() - refreshed < std::chrono::milliseconds(900)) {
        // The ip command may be slow, so the check is left out once 900 ms have passed and a
        // refresh could be due.
        EXPECT_EQ(count, 1);
    }

    // Longer than the second the table is kept, even if the query just above had refreshed it.
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    EXPECT_EQ(llk::InterfaceCount(), 2);
    uint8_t mac[6] = {};
    ASSERT_EQ(llk::MacForAddress(Address("10.205.10.1"), mac), 0u);
    // The last byte tells the pair apart: 2 belongs to llkd1, whose address was added late.
    EXPECT_EQ(mac[5], 2);
}

} // namespace
