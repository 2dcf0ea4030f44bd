// The supervisor's pseudo registers: Force IP and action-command records with their checks,
// discovery settings, scheduler slots and discovery messages, against recorded services.
#include "SupervisorRegisters.h"

#include "Aggregate.h"
#include "Helper.h"

#include <arpa/inet.h>
#include <cstring>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

namespace lrx::test {
namespace {

// Stands in for the services behind the registers. Setters and commands append a line to calls in
// the order they arrive; queries are answered from the public fields without being logged. Tests
// set answer to choose the code that the discovery, Force IP and action calls return.
class cRecordedServices : public pSupervisorServices
{
public:
    bool HasSystem(uint32_t kind) override { return systems.count(kind) != 0; }
    int32_t SetDiscoveryMode(uint32_t mode) override
    {
        calls.push_back("mode " + std::to_string(mode));
        return answer;
    }
    int32_t SetDiscoveryDuration(uint64_t milliseconds) override
    {
        calls.push_back("duration " + std::to_string(milliseconds));
        return answer;
    }
    int32_t ForceIP(const tForceIPSettings& settings, bool legacy) override
    {
        calls.push_back(legacy ? "forceip legacy" : "forceip");
        // Kept before answering, so a test can inspect what was sent even when answer is an error.
        sent = settings;
        return answer;
    }
    int32_t SendActionCommand(const tActionCommand& command) override
    {
        calls.push_back("action");
        action = command;
        return answer;
    }
    int32_t IsForceIPPending(bool* pending) override
    {
        *pending = forceIPPending;
        return 0;
    }
    int32_t GetSchedulerConcurrency(uint32_t, tSchedulerConcurrency* settings) override
    {
        *settings = concurrency;
        return 0;
    }
    int32_t SetSchedulerConcurrency(uint32_t kind, const tSchedulerConcurrency& settings) override
    {
        calls.push_back("concurrency " + std::to_string(kind));
        concurrency = settings;
        return 0;
    }
    int32_t GetSchedulerCounts(uint32_t, tSchedulerCounts* counts) override
    {
        // busy is the running number of fetches, so a register read reveals whether it caused a
        // new fetch or was served from an earlier one.
        ++countFetches;
        counts->busy = countFetches;
        return 0;
    }
    double Now() override { return now; }

    std::set<uint32_t> systems;
    std::vector<std::string> calls;
    int32_t answer = 0;
    tForceIPSettings sent;
    tActionCommand action;
    bool forceIPPending = false;
    tSchedulerConcurrency concurrency{1, 6, 5};
    uint32_t countFetches = 0;
    // A clock that moves only when a test advances it, so timing checks need no sleeping.
    double now = 100.0;
};

class SupervisorRegistersTest : public ::testing::Test
{
protected:
    // Kinds add up in services_.systems over repeated calls, while DetectPresence is given only
    // the kinds of this call. The set is filled first, so HasSystem already agrees when detection
    // runs.
    void Present(std::vector<uint32_t> kinds)
    {
        for (uint32_t kind : kinds)
            services_.systems.insert(kind);
        registers_.DetectPresence(kinds.data(), kinds.size());
    }
    int32_t Write32(uint64_t address, uint32_t value)
    {
        return registers_.WriteRegister(address, 0, &value, 4);
    }
    int32_t Write64(uint64_t address, uint64_t value)
    {
        return registers_.WriteRegister(address, 0, &value, 8);
    }
    // A big-endian register as the node engine writes it.
    int32_t WriteBig(uint64_t address, uint64_t value, uint32_t length)
    {
        // The most significant byte goes first and length may be at most 8. For 0xC0A80A05 with
        // length 4, the shifts are 24, 16, 8 and 0, giving C0 A8 0A 05.
        uint8_t bytes[8];
        for (uint32_t i = 0; i < length; ++i)
            bytes[i] = uint8_t(value >> (8 * (length - 1 - i)));
        return registers_.WriteRegister(address, 0, bytes, length);
    }
    uint32_t Read32(uint64_t address, int32_t* code = nullptr)
    {
        // A recognisable start value: if it comes back, the read stored nothing.
        uint32_t value = 0xDEADBEEF;
        const int32_t result = registers_.ReadRegister(address, 0, &value, 4);
        if (code)
            *code = result;
        return value;
    }

    // Declared before registers_, which is built with its address; members are destroyed in
    // reverse order, so the services also outlive the registers.
    cRecordedServices services_;
    cSupervisorRegisters registers_{&services_};
};

TEST_F(SupervisorRegistersTest, ForceIPAddressAndMaskValidation)
{
    Present({kInterfaceGEV});
    // Each row lists the addresses of MAC, IP, mask, gateway and trigger for one register set.
    const uint64_t sets[][5] = {{0x184, 0x18C, 0x190, 0x194, 0x180}, {0x13C, 0x144, 0x148, 0x14C, 0x150}};
    for (const auto& set : sets) {
        EXPECT_EQ(WriteBig(set[0], 0x0000112233445566ull, 8), 0);
        EXPECT_EQ(WriteBig(set[1], 0xC0A80A05, 4), 0);
        EXPECT_EQ(WriteBig(set[1], 0xFFFFFFFF, 4), -7); // limited broadcast refused
        EXPECT_EQ(WriteBig(set[2], 0xFFFFFD00, 4), -7); // 255.255.253.0: holes in the mask
        EXPECT_EQ(WriteBig(set[2], 0xFF00FF00, 4), -7);
        // 23 one bits followed by 9 zero bits, without a gap, so this mask is accepted.
        EXPECT_EQ(WriteBig(set[2], 0xFFFFFE00, 4), 0);
        EXPECT_EQ(WriteBig(set[3], 0xC0A80A01, 4), 0);
        // Dropped for each set, so the single entry expected below can come only from this set's
        // trigger.
        services_.calls.clear();
        EXPECT_EQ(Write32(set[4], 1), 0);
        ASSERT_EQ(services_.calls.size(), 1u);
        EXPECT_EQ(services_.calls[0], set[4] == 0x150 ? "forceip legacy" : "forceip");
        // inet_addr gives network byte order, so the settings must hold the bytes just as the
        // big-endian registers received them.
        EXPECT_EQ(services_.sent.GetIP(), inet_addr("192.168.10.5"));
        EXPECT_EQ(services_.sent.GetSubnetMask(), inet_addr("255.255.254.0"));
        EXPECT_EQ(services_.sent.GetGateway(), inet_addr("192.168.10.1"));
        // The MAC fills the last six bytes of the eight-byte word, after two zero bytes. Comparing
        // memory rather than numbers keeps the check independent of host byte order.
        const uint8_t mac[8] = {0, 0, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
        const uint64_t word = services_.sent.GetMAC();
        EXPECT_EQ(std::memcmp(&word, mac, 8), 0);
    }
    // Both register sets show one record.
    uint8_t bytes[4] = {};
    ASSERT_EQ(registers_.ReadRegister(0x144, 0, bytes, 4), 0);
    EXPECT_EQ(bytes[0], 192);
    EXPECT_EQ(bytes[3], 5);
    // A MAC word above the limit is refused and the old one kept.
    uint64_t bad = 0xFFFFFFFFFFFF0001ull;
    EXPECT_EQ(registers_.WriteRegister(0x184, 0, &bad, 8), -7);
    uint8_t macBytes[8] = {};
    ASSERT_EQ(registers_.ReadRegister(0x13C, 0, macBytes, 8), 0);
    EXPECT_EQ(macBytes[2], 0x11);
    EXPECT_EQ(macBytes[7], 0x66);
    services_.forceIPPending = true;
    // Reading the trigger address reports the services' pending state, not the value last written.
    EXPECT_EQ(Read32(0x180), 1u);
}

TEST_F(SupervisorRegistersTest, ForceIPWithoutGigEVisionSendsNothing)
{
    Present({kInterfaceU3V});
    // The record takes values even without a GigE Vision system. Only the triggers depend on it,
    // and they return 0 while sending nothing.
    EXPECT_EQ(WriteBig(0x184, 0x0000010203040506ull, 8), 0);
    EXPECT_EQ(Write32(0x180, 1), 0);
    EXPECT_EQ(Write32(0x160, 1), 0);
    EXPECT_TRUE(services_.calls.empty());
    // Starts at 1 so that the 0 expected below must have come from the read.
    int32_t code = 1;
    EXPECT_EQ(Read32(0x180, &code), 0u);
    EXPECT_EQ(code, 0);
}

TEST_F(SupervisorRegistersTest, ActionCommandCarriesTheRecord)
{
    Present({kInterfaceGEV});
    EXPECT_EQ(Write32(0x164, 0x11), 0);
    EXPECT_EQ(Write32(0x168, 0x22), 0);
    // An empty group mask is refused; the next write shows that a non-zero one is taken.
    EXPECT_EQ(Write32(0x16C, 0), -7);
    EXPECT_EQ(Write32(0x16C, 0x33), 0);
    EXPECT_EQ(Write32(0x170, 0xFFFFFFFF), -7);
    EXPECT_EQ(Write32(0x170, 1), 0);
    EXPECT_EQ(Write64(0x174, 0x123456789ABCDEF0ull), 0);
    EXPECT_EQ(Write32(0x17C, 0xFFFFFFFF), -7);
    // Passed on without a byte swap: the register takes the address in network order, and the
    // command carries the same word.
    EXPECT_EQ(Write32(0x17C, inet_addr("10.1.2.3")), 0);
    // The write to 0x160 hands back the code of the services unchanged, and the command has still
    // been filled from the whole record.
    services_.answer = -1010;
    EXPECT_EQ(Write32(0x160, 1), -1010);
    EXPECT_EQ(services_.action.deviceKey, 0x11u);
    EXPECT_EQ(services_.action.groupKey, 0x22u);
    EXPECT_EQ(services_.action.groupMask, 0x33u);
    EXPECT_EQ(services_.action.scheduledTimeEnable, 1u);
    EXPECT_EQ(services_.action.scheduledTime, 0x123456789ABCDEF0ull);
    EXPECT_EQ(services_.action.destinationIP, inet_addr("10.1.2.3"));
    // A failed send leaves the record as it was, while the trigger itself reads back as 0.
    EXPECT_EQ(Read32(0x16C), 0x33u);
    EXPECT_EQ(Read32(0x160), 0u);
}

TEST_F(SupervisorRegistersTest, DiscoverySettingsNeedTheGigEVisionSystem)
{
    Present({kInterfaceU3V});
    EXPECT_EQ(Write32(0x0C, 0), 0); // already Off: nothing asked
    EXPECT_EQ(Write32(0x0C, 2), -1);
    // -7 rather than -1 although the system is absent too: the range check on the mode comes
    // before the question whether GigE Vision is there.
    EXPECT_EQ(Write32(0x0C, 3), -7);
    EXPECT_EQ(Write64(0x154, 500), -1);
    EXPECT_TRUE(services_.calls.empty());

    Present({kInterfaceGEV});
    EXPECT_EQ(Write32(0x0C, 2), 0);
    EXPECT_EQ(Read32(0x0C), 2u);
    services_.answer = -1005;
    EXPECT_EQ(Write32(0x0C, 1), -1005);
    EXPECT_EQ(Read32(0x0C), 2u); // the shadow follows only accepted values
    services_.answer = 0;
    // Starts at 7 so that 0 must come from the register, which shows that the 500 refused earlier
    // was not kept.
    uint64_t duration = 7;
    ASSERT_EQ(registers_.ReadRegister(0x154, 0, &duration, 8), 0);
    EXPECT_EQ(duration, 0u);
    EXPECT_EQ(Write64(0x154, 500), 0);
    // "mode 1" is listed because it reached the services and was turned down there; the writes
    // made before GigE Vision was present never got that far.
    EXPECT_EQ((std::vector<std::string>{"mode 2", "mode 1", "duration 500"}), services_.calls);
}

TEST_F(SupervisorRegistersTest, SchedulerSlots)
{
    // A null list with count 0 is valid input and means that no interface kind is present.
    registers_.DetectPresence(nullptr, 0);
    int32_t code = 0;
    Read32(0x118, &code);
    EXPECT_EQ(code, -6); // nothing present: selector 4
    EXPECT_EQ(registers_.Selector(), 4u);

    Present({kInterfaceU3V});
    // With one kind present the selector moves to it, and the presence word has the matching bit:
    // 1 << 2 is 0x4.
    EXPECT_EQ(registers_.Selector(), 2u);
    EXPECT_EQ(registers_.Presence(), 0x4u);
    EXPECT_EQ(Write32(0x138, 0), -11);
    EXPECT_EQ(Write32(0x138, 9), -11);
    EXPECT_EQ(Read32(0x138), 2u);
    EXPECT_EQ(Read32(0x11C), 6u);
    // Values the scheduler would clamp are refused and reach no scheduler.
    EXPECT_EQ(Write32(0x11C, 1000), -11);
    EXPECT_EQ(Write32(0x120, 0), -11);
    EXPECT_EQ(Write32(0x118, 7), -11);
    EXPECT_TRUE(services_.calls.empty());
    EXPECT_EQ(Read32(0x11C), 6u);
    // Still the first value of the services' concurrency: the refused 7 changed nothing.
    EXPECT_EQ(Read32(0x118), 1u);
    // The limit itself is allowed, so the range is inclusive at the top.
    EXPECT_EQ(Write32(0x11C, cHelper::kMaximumConcurrency), 0);
    EXPECT_EQ(services_.concurrency.maximum, cHelper::kMaximumConcurrency);
    EXPECT_EQ(Read32(0x11C), cHelper::kMaximumConcurrency);

    // Counts are kept for a while after a fetch. The first read fetches and gives 1, a read 0.2
    // later still gives 1, and one at 0.5 fetches again and gives 2.
    EXPECT_EQ(Read32(0x124), 1u);
    services_.now += 0.2;
    EXPECT_EQ(Read32(0x124), 1u);
    services_.now += 0.3;
    EXPECT_EQ(Read32(0x124), 2u);
    // The counts can only be read, so a write gets -6.
    EXPECT_EQ(registers_.WriteRegister(0x124, 0, "\1\0\0\0", 4), -6);
}

TEST_F(SupervisorRegistersTest, DiscoveryMessagesAndBoundedIdents)
{
    struct tCase
    {
        int32_t what;
        int32_t data;
        uint32_t event;
    };
    // Each case is message, data and expected event. The order helps: 3/0 leaves the event at 0,
    // so the 1 expected for 1/3 can't be left over from the case before.
    const tCase cases[] = {{2, 2, 2}, {2, 0, 3}, {1, 1, 1}, {3, 0, 0}, {1, 3, 1}, {7, 0, 1}};
    for (const tCase& item : cases) {
        registers_.OnCameraMessage("cam", item.what, item.data);
        EXPECT_EQ(Read32(0x10), item.event) << item.what << "/" << item.data;
    }
    const std::string longId(300, 'x');
    registers_.OnInterfaceMessage(longId.c_str(), true);
    // One byte longer than the register, so that the 'z' in the last place shows whether the read
    // went past its 128 bytes. Of the 300 characters, 127 fit before the terminating zero.
    char ident[129];
    std::memset(ident, 'z', sizeof ident);
    ASSERT_EQ(registers_.ReadRegister(0x98, 0, ident, 128), 0);
    EXPECT_EQ(ident[126], 'x');
    EXPECT_EQ(ident[127], '\0');
    EXPECT_EQ(ident[128], 'z');
    EXPECT_EQ(Read32(0x94), 1u);
    // A short name after a long one: it must end after "if0", with no 'x' of the old ident
    // showing.
    registers_.OnInterfaceMessage("if0", false);
    ASSERT_EQ(registers_.ReadRegister(0x98, 0, ident, 128), 0);
    EXPECT_STREQ(ident, "if0");
    EXPECT_EQ(Read32(0x94), 0u);
    // Offsets past a register's end move nothing; unknown addresses are refused.
    EXPECT_EQ(registers_.ReadRegister(0x10, 4, ident, 4), 0);
    int32_t code = 0;
    // 0x15C is the first address after the eight-byte register at 0x154 and belongs to no
    // register. The start value of Read32 comes back, so a refused read leaves the buffer
    // untouched.
    EXPECT_EQ(Read32(0x15C, &code), 0xDEADBEEFu);
    EXPECT_EQ(code, -6);
}

} // namespace
} // namespace lrx::test
