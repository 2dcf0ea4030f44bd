// The device agent against the GVCP simulator on loopback: one command in
// flight, resends, PENDING_ACK, chunked transfers, heartbeat timing, events
// on the message channel and malformed acknowledges.
#include "DeviceAgent.h"

#include "EventMailbox.h"
#include "Simulator/GvcpSimulator.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <llk/AutoreleasePool.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace gige;
using gige::test::GvcpSimulator;
using gige::test::MakeAck;
using llk::gige::cActivity;
using llk::gige::cDescriptor;
using llk::gige::cDescriptorMailbox;
using llk::gige::cRequest;
using namespace std::chrono_literals;

// The loopback address in host byte order; socket structures get it through htonl.
constexpr uint32_t kLoopback = 0x7F000001;
constexpr uint32_t kMemoryBase = 0x10000;
// An activity code the agent has no command for: it ends at its turn with error 12.
constexpr int32_t kNothingToSend = 1;

// Byte i is i * 7 + 3 modulo 256: 3, 10, 17 and so on. The pattern repeats after 256 bytes, so a
// block shifted by 512 looks the same in the data; the chunking test compares the addresses of the
// commands as well.
std::vector<uint8_t> Pattern(size_t n)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = uint8_t(i * 7 + 3);
    return v;
}

// A started agent talking to its own simulator, with helpers that run one request and return one
// code. The pool is the first member and so is destroyed last, after the destructor has stopped
// the agent and the simulator.
struct AgentOnSimulator
{
    llk::cAutoreleasePool pool;
    GvcpSimulator sim{kLoopback, 0};
    cDeviceAgent* agent = nullptr;
    uint32_t controlPort = 0;
    SharedControlState control = std::make_shared<ControlState>();

    // pendingTimeout: the device's pending timeout register (0: not set).
    explicit AgentOnSimulator(uint32_t heartbeatTimeout = 8000, uint32_t pendingTimeout = 0)
    {
        // The registers and the memory are filled before the agent exists, because it reads both
        // timeouts as soon as it starts.
        sim.SetRegister(0x0938, heartbeatTimeout);
        if (pendingTimeout)
            sim.SetRegister(0x0958, pendingTimeout);
        sim.SetMemory(kMemoryBase, Pattern(4096));
        EXPECT_TRUE(sim.Start());
        tDiscoveredDevice device{};
        device.address = sim.Address();
        device.reachable = 1;
        device.payload.ipAddress = kLoopback;
        device.payload.macHigh = 0x0200;
        device.payload.macLow = 0x00123456;
        agent =
            static_cast<cDeviceAgent*>(llk::Retained(cDeviceAgent::Create(kLoopback, device, &controlPort)));
        EXPECT_NE(agent, nullptr);
        EXPECT_NE(controlPort, 0u);
        // Handed over before Start, so that the agent's control bookkeeping is visible to the
        // tests from its first heartbeat on.
        agent->SetControlState(control);
        EXPECT_EQ(agent->Start(), 0u);
        EXPECT_EQ(agent->WaitStarted(5000), 0);
        // The start-up traffic: heartbeat, heartbeat timeout and pending timeout.
        EXPECT_TRUE(sim.WaitFor([](auto& c) { return c.size() >= 3; }, 5000));
        // Its answers taken before a test changes the simulator: an activity that sends nothing,
        // queued behind the start-up ones at the lowest priority, ends once the last of them has.
        cActivity* behind = cActivity::New(kNothingToSend);
        // Only the result of Perform is checked; the error the activity itself ended with is not
        // read. Without this wait a test could silence the simulator while a start-up answer is
        // still outstanding.
        EXPECT_EQ(agent->Perform(behind, 0, 30000), 0) << "the start-up commands did not end";
    }
    ~AgentOnSimulator()
    {
        // Join follows only a stop request that was accepted. The simulator stops last, so
        // commands the agent sends while it ends still find their peer.
        if (agent->RequestStop() == 0)
            agent->Join(0);
        agent->Release();
        sim.Stop();
    }

    // Runs a whole stack of entries and waits for it. Two kinds of failure share the return value:
    // 1000 + r when Perform itself failed, otherwise the error the activity stored. After a failed
    // Perform, done is left as it was.
    int32_t Stack(int32_t tag, std::vector<PORT_REGISTER_STACK_ENTRY>& entries, uint64_t* done = nullptr)
    {
        cActivity* a = cActivity::New(tag);
        a->SetInt32("error", 0);
        a->SetPointer("stack", entries.data());
        // The count works both ways: the number of entries goes in, the number of entries done
        // comes out.
        a->SetUInt64("count", entries.size());
        if (int32_t r = agent->Perform(a, tag == kActReadStack ? 127 : 240, 30000))
            return 1000 + r;
        int32_t error = 0;
        uint64_t count = 0;
        a->GetInt32("error", &error);
        a->GetUInt64("count", &count);
        if (done)
            *done = count;
        return error;
    }
    int32_t ReadRegister(uint32_t address, uint32_t* value)
    {
        // The entry receives the bytes in wire order, hence the big-endian conversion. The array
        // starts as zeros, so a read that fills nothing gives 0, and callers have to look at the
        // returned code.
        uint8_t raw[4] = {};
        std::vector<PORT_REGISTER_STACK_ENTRY> e{{address, raw, 4}};
        const int32_t r = Stack(kActReadStack, e);
        *value = ReadBE32(raw);
        return r;
    }
    int32_t Activity(cActivity* a)
    {
        // Preset to success, so an activity that stores no error reads back as 0.
        a->SetInt32("error", 0);
        if (int32_t r = agent->Perform(a, 255, 30000))
            return 1000 + r;
        int32_t error = 0;
        a->GetInt32("error", &error);
        return error;
    }
    // Reads or writes one of the agent's own registers, which sit at 0xF0000000 plus the offset.
    // Unlike in ReadRegister, the value is passed as it lies in memory, without a byte swap. 1000
    // + c again marks a request that was not carried out, as opposed to one that was refused.
    int32_t Own(int32_t tag, uint32_t offset, uint32_t* value)
    {
        PORT_REGISTER_STACK_ENTRY e{0xF0000000u + offset, value, 4};
        tStackArgs args{&e, 1};
        cRequest* r = cRequest::NewWithTags(tag, 0);
        r->SetData(&args);
        if (int32_t c = agent->Request(r, 255, 30000))
            return 1000 + c;
        return int32_t(r->Result());
    }
    uint32_t OwnValue(uint32_t offset)
    {
        uint32_t v = 0;
        EXPECT_EQ(Own(kDevReqReadOwn, offset, &v), 0);
        return v;
    }
    // Short timeouts so that tests of lost answers stay quick.
    void FastTimeouts(uint32_t timeout, uint32_t retries)
    {
        // Attempts are one plus the retries: a timeout of 100 ms with 1 retry gives up after two
        // sends, about 200 ms, instead of six sends of 250 ms.
        ASSERT_EQ(Own(kDevReqWriteOwn, cDeviceAgent::kRegCommandTimeout, &timeout), 0);
        ASSERT_EQ(Own(kDevReqWriteOwn, cDeviceAgent::kRegCommandRetries, &retries), 0);
    }
    size_t CommandsTo(uint16_t command, uint32_t address)
    {
        // Counts received datagrams, so resends add up. The address is the first word after the
        // 8-byte header; a command that batches several registers is counted under its first one
        // only.
        size_t n = 0;
        for (auto& c : sim.Commands())
            n += c.header.command == command && c.bytes.size() >= 12 &&
                 ReadBE32(c.bytes.data() + 8) == address;
        return n;
    }
};

TEST(DeviceAgent, FirstCommandIsTheHeartbeatWithRequestId1)
{
    AgentOnSimulator s;
    auto commands = s.sim.Commands();
    // The fixture has already waited for three commands, so the indexes used here exist.
    ASSERT_GE(commands.size(), 3u);
    EXPECT_EQ(commands[0].header.command, kReadRegCmd);
    EXPECT_EQ(commands[0].header.requestId, 1);
    EXPECT_EQ(ReadBE32(commands[0].bytes.data() + 8), 0x0A00u);
    // Then the heartbeat timeout and the pending timeout, one at a time.
    EXPECT_EQ(ReadBE32(commands[1].bytes.data() + 8), 0x0938u);
    EXPECT_EQ(ReadBE32(commands[2].bytes.data() + 8), 0x0958u);
}

TEST(DeviceAgent, SixSendsThenTimeoutAndSlowHeartbeatUntilTheDeviceAnswersAgain)
{
    AgentOnSimulator s;
    cActivity* take = cActivity::New(kActWriteCcp);
    take->SetUInt32("auth", 2);
    ASSERT_EQ(s.Activity(take), 0);
    EXPECT_EQ(s.sim.Register(0x0A00), 2u);
    // The timeout of 8000 ms would leave 8000 - 300 - 5 x 250 = 6450 ms, yet the period is 5000
    // ms: with long timeouts the formula of the interval test is not what sets it.
    EXPECT_EQ(s.agent->PulsePeriod(), 5000u);

    s.sim.SetSilent(true);
    uint32_t value = 0;
    // Takes about 1.5 s: the first send and five retries, 250 ms each.
    EXPECT_EQ(s.ReadRegister(0x1234, &value), GC_ERR_TIMEOUT);
    EXPECT_EQ(s.CommandsTo(kReadRegCmd, 0x1234), 6u);
    // Every resend carries the same request id.
    uint16_t id = 0;
    for (auto& c : s.sim.Commands())
        if (c.header.command == kReadRegCmd && ReadBE32(c.bytes.data() + 8) == 0x1234) {
            // 0 stands for "none seen yet", which works because request ids start at 1. A resend
            // with a new id would make a late answer to the first send useless.
            if (id == 0)
                id = c.header.requestId;
            EXPECT_EQ(c.header.requestId, id);
        }
    // The lost command marks the device unresponsive, and the heartbeat slows down to one per
    // second.
    EXPECT_EQ(s.agent->PulsePeriod(), 1000u);
    // Unresponsive: one attempt only.
    EXPECT_EQ(s.ReadRegister(0x1238, &value), GC_ERR_TIMEOUT);
    EXPECT_EQ(s.CommandsTo(kReadRegCmd, 0x1238), 1u);

    // The heartbeat brings it back: the interval returns and CCP is written again.
    s.sim.SetRegister(0x0A00, 2);
    s.sim.SetSilent(false);
    EXPECT_TRUE(s.sim.WaitFor(
        [](auto& c) {
            // The first write is the test's own take at the top; the second has to come from the
            // agent.
            size_t writes = 0;
            for (auto& x : c)
                writes += x.header.command == kWriteRegCmd && ReadBE32(x.bytes.data() + 8) == 0x0A00;
            return writes >= 2;
        },
        10000));
    // The simulator sees the write before the agent has handled its answer, so the period may lag
    // behind and is polled for up to 30 s.
    for (int i = 0; i < 3000 && s.agent->PulsePeriod() != 5000; ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(s.agent->PulsePeriod(), 5000u);
}

// Polls the condition every 10 ms for up to 20 s.
template <class Condition> bool Within20s(Condition condition)
{
    for (int i = 0; i < 2000 && !condition(); ++i)
        std::this_thread::sleep_for(10ms);
    // Evaluated once more after the loop, even when it ended on a true condition. Conditions must
    // therefore be free of side effects and stay true once reached; a state that only flashes past
    // can be missed.
    return condition();
}

// An open camera held with control (heartbeat timeout 2000 ms: a heartbeat
// every 450 ms), its control watched.
void HoldWithControl(AgentOnSimulator& s)
{
    // A failed ASSERT here returns from this helper only, which is why the callers wrap it in
    // ASSERT_NO_FATAL_FAILURE.
    cActivity* take = cActivity::New(kActWriteCcp);
    take->SetUInt32("auth", 2);
    ASSERT_EQ(s.Activity(take), 0);
    s.agent->WatchControl(true);
    // 2000 - 300 - 5 x 250 = 450. Waiting for it makes sure that the camera's heartbeat timeout is
    // in use before a test disturbs the connection.
    ASSERT_TRUE(Within20s([&] { return s.agent->PulsePeriod() == 450; }));
}

// A camera that dropped its controller (its heartbeat timeout ran out while
// it could not be reached) and answers again with the privilege free is
// taken back by the next heartbeat; the take-back is counted, nothing is lost.
TEST(DeviceAgent, FreedPrivilegeIsTakenBackAtOnce)
{
    AgentOnSimulator s(2000);
    ASSERT_NO_FATAL_FAILURE(HoldWithControl(s));
    // From here on the test writes nothing itself: a 2 in the register can only come from the
    // agent.
    s.sim.SetPrivilege(0);
    EXPECT_TRUE(Within20s([&] { return s.sim.Register(0x0A00) == 2; })) << "control not taken back";
    // Polled separately, because the simulator's register changes before the agent has taken the
    // acknowledge and counted it.
    EXPECT_TRUE(Within20s([&] { return s.control->Regained() == 1; }));
    EXPECT_FALSE(s.control->Lost());
    EXPECT_EQ(s.agent->PulsePeriod(), 450u);
}

// Control that cannot be taken back counts as lost; once the camera answers
// with its privilege free again and takes the write, control is back.
TEST(DeviceAgent, ControlThatCannotBeTakenBackIsLost)
{
    // Three ways to keep the agent from its control. Each gets a fresh fixture, so a loss or a
    // count does not carry over to the next.
    const struct
    {
        const char* name;
        std::function<void(AgentOnSimulator&)> make;
    } cases[] = {
        {"another controller holds it", [](AgentOnSimulator& s) { s.sim.SetPrivilege(1); }},
        {"the write is refused",
         [](AgentOnSimulator& s) {
             // An empty answer leaves the command to the simulator. Only writes to 0x0A00 are
             // refused here; the heartbeat reads of the same register are still answered, which is
             // how the agent learns that the privilege is free.
             s.sim.SetResponder([](const GvcpSimulator::Received& r) {
                 if (r.header.command != kWriteRegCmd || r.bytes.size() < 12 ||
                     ReadBE32(r.bytes.data() + 8) != 0x0A00)
                     return std::vector<uint8_t>{};
                 return MakeAck(kStatusAccessDenied, kWriteRegAck, r.header.requestId, {0, 0, 0, 0});
             });
             // Freed only once the refusal is in place; the other way round a heartbeat in between
             // could take control back and no loss would follow.
             s.sim.SetPrivilege(0);
         }},
        {"silent past its heartbeat timeout", [](AgentOnSimulator& s) { s.sim.SetSilent(true); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AgentOnSimulator s(2000);
        ASSERT_NO_FATAL_FAILURE(HoldWithControl(s));
        c.make(s);
        EXPECT_TRUE(Within20s([&] { return s.control->Lost(); })) << "no loss";
        // A loss must not be counted as a take-back as well; the count goes up to 1 only after the
        // recovery below.
        EXPECT_EQ(s.control->Regained(), 0u);

        // The silence is lifted last, so the first heartbeat answered meets a free privilege and a
        // simulator that accepts the write. In the other two cases that line changes nothing.
        s.sim.SetResponder(nullptr);
        s.sim.SetPrivilege(0);
        s.sim.SetSilent(false);
        EXPECT_TRUE(Within20s([&] { return !s.control->Lost() && s.sim.Register(0x0A00) == 2; }));
        EXPECT_EQ(s.control->Regained(), 1u);
    }
}

// Once the device's close has begun nothing is taken back, whether a
// heartbeat finds the privilege free or the camera answers again after a
// silence: a close that skips its release (the camera listed missing) would
// leave the camera held by a device that is gone.
TEST(DeviceAgent, NothingIsTakenBackOnceTheCloseHasBegun)
{
    const struct
    {
        const char* name;
        bool silentFirst;
    } cases[] = {{"a heartbeat finds the privilege free", false},
                 {"the camera answers again after a silence", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AgentOnSimulator s(2000);
        ASSERT_NO_FATAL_FAILURE(HoldWithControl(s));
        // The writes so far, including the take in HoldWithControl, are the baseline; the test
        // asks that none is added.
        const size_t taken = s.CommandsTo(kWriteRegCmd, 0x0A00);
        // Comes before the privilege is freed or the camera goes silent, since the rule under test
        // holds from this call on.
        s.agent->LetGo();
        if (c.silentFirst) {
            s.sim.SetSilent(true);
            // A period of 1000 ms shows that the agent has given the camera up, so the later
            // answer really is a return after silence.
            ASSERT_TRUE(Within20s([&] { return s.agent->PulsePeriod() == 1000; })) << "never unresponsive";
        }
        // Freed while the silent camera is still silent, so that its first answer already shows
        // the free privilege.
        s.sim.SetPrivilege(0);
        s.sim.SetSilent(false);
        // A take-back would go out right after the heartbeat that asks for it, before the next one.
        const size_t heartbeats = s.CommandsTo(kReadRegCmd, 0x0A00);
        ASSERT_TRUE(s.sim.WaitFor(
            [&](const std::vector<GvcpSimulator::Received>&) {
                // The predicate ignores its argument and asks the simulator again, so WaitFor must
                // not hold a lock that Commands() would wait for. Three further heartbeats mean
                // that at least two have been dealt with completely, leaving room for a take-back
                // to show up.
                return s.CommandsTo(kReadRegCmd, 0x0A00) >= heartbeats + 3;
            },
            20000));
        EXPECT_EQ(s.CommandsTo(kWriteRegCmd, 0x0A00), taken);
        // The register is checked along with the commands: it stays at the 0 set above if nobody
        // wrote it.
        EXPECT_EQ(s.sim.Register(0x0A00), 0u);
        EXPECT_EQ(s.control->Regained(), 0u);
    }
}

TEST(DeviceAgent, RetriesOffMeansOneAttempt)
{
    AgentOnSimulator s;
    cRequest* r = cRequest::NewWithTags(kDevReqRetryEnable, 0);
    // The request carries a pointer to this byte, so it has to live until Request has returned.
    uint8_t off = 0;
    r->SetData(&off);
    ASSERT_EQ(s.agent->Request(r, 0, 10000), 0);
    EXPECT_EQ(r->Result(), 0u);
    s.sim.SetSilent(true);
    uint32_t value = 0;
    EXPECT_EQ(s.ReadRegister(0x1234, &value), GC_ERR_TIMEOUT);
    // One send, where the same read takes six with retries on.
    EXPECT_EQ(s.CommandsTo(kReadRegCmd, 0x1234), 1u);
}

TEST(DeviceAgent, PendingAckExtendsTheWait)
{
    AgentOnSimulator s;
    s.sim.SetRegister(0x2000, 0xCAFEF00D);
    // Longer than 1 + 5 retries of 250 ms: only the pending time keeps the command alive.
    s.sim.SetPending(3000, 1800);
    uint32_t value = 0;
    EXPECT_EQ(s.ReadRegister(0x2000, &value), 0);
    EXPECT_EQ(value, 0xCAFEF00Du);
    // A resend during the wait would make this 2.
    EXPECT_EQ(s.CommandsTo(kReadRegCmd, 0x2000), 1u);
}

TEST(DeviceAgent, HeartbeatIntervalFollowsTimeoutAndRetries)
{
    AgentOnSimulator s(2000);
    // 2000 - 300 - 250 x 5.
    for (int i = 0; i < 3000 && s.OwnValue(cDeviceAgent::kRegHeartbeatInterval) != 450; ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(s.OwnValue(cDeviceAgent::kRegHeartbeatTimeout), 2000u);
    EXPECT_EQ(s.OwnValue(cDeviceAgent::kRegHeartbeatInterval), 450u);
    EXPECT_EQ(s.agent->PulsePeriod(), 450u);

    // Below the minimum of 500 ms. A value written by the host is refused, whereas the same kind
    // of value read from the camera is raised to the minimum, as the bounds test further down
    // shows.
    uint32_t v = 400;
    EXPECT_EQ(s.Own(kDevReqWriteOwn, cDeviceAgent::kRegHeartbeatTimeout, &v), GC_ERR_INVALID_PARAMETER);
    v = 3000;
    EXPECT_EQ(s.Own(kDevReqWriteOwn, cDeviceAgent::kRegHeartbeatTimeout, &v), 0);
    // An interval that is too long is accepted and cut: with the timeout now at 3000 ms, 3000 -
    // 300 - 1250 = 1450 ms is the most that still leaves time for the retries.
    v = 100000;
    EXPECT_EQ(s.Own(kDevReqWriteOwn, cDeviceAgent::kRegHeartbeatInterval, &v), 0);
    EXPECT_EQ(s.OwnValue(cDeviceAgent::kRegHeartbeatInterval), 3000u - 300 - 1250);
    // The device learns the new timeout.
    EXPECT_TRUE(s.sim.WaitFor([&](auto&) { return s.sim.Register(0x0938) == 3000; }, 5000));
    v = 1;
    EXPECT_EQ(s.Own(kDevReqWriteOwn, cDeviceAgent::kRegStreamSelector, &v), GC_ERR_INVALID_PARAMETER);
    EXPECT_EQ(s.Own(kDevReqWriteOwn, cDeviceAgent::kRegDeviceIp, &v), GC_ERR_ACCESS_DENIED);
    // The address is kept in network byte order, unlike the timeouts, which compare as plain
    // numbers.
    EXPECT_EQ(s.OwnValue(cDeviceAgent::kRegDeviceIp), htonl(kLoopback));
    EXPECT_EQ(s.OwnValue(cDeviceAgent::kRegTimeoutMax), 10000u);
}

TEST(DeviceAgent, LongReadsAreChunkedAndEachEntryStartsAtItsOwnAddress)
{
    AgentOnSimulator s;
    // 2000 bytes make three chunks of 512 and one of 464. The second entry starts at offset 0x800
    // = 2048, 48 bytes past the end of the first, so an agent that simply read on would use the
    // wrong address.
    std::vector<uint8_t> big(2000), small(8);
    std::vector<PORT_REGISTER_STACK_ENTRY> e{{kMemoryBase, big.data(), big.size()},
                                             {kMemoryBase + 0x800, small.data(), small.size()}};
    uint64_t done = 0;
    ASSERT_EQ(s.Stack(kActReadStack, e, &done), 0);
    // Counts entries, not the five commands it took to read them.
    EXPECT_EQ(done, 2u);
    const auto memory = s.sim.Memory();
    EXPECT_TRUE(std::equal(big.begin(), big.end(), memory.begin()));
    EXPECT_TRUE(std::equal(small.begin(), small.end(), memory.begin() + 0x800));
    std::vector<std::pair<uint32_t, uint16_t>> reads;
    std::vector<uint16_t> ids;
    for (auto& c : s.sim.Commands())
        if (c.header.command == kReadMemCmd) {
            // After the 8-byte header come the address, two reserved bytes and the 16-bit count,
            // hence offsets 8 and 14.
            reads.emplace_back(ReadBE32(c.bytes.data() + 8), ReadBE16(c.bytes.data() + 14));
            ids.push_back(c.header.requestId);
        }
    const std::vector<std::pair<uint32_t, uint16_t>> expected{{kMemoryBase, 512},
                                                              {kMemoryBase + 512, 512},
                                                              {kMemoryBase + 1024, 512},
                                                              {kMemoryBase + 1536, 464},
                                                              {kMemoryBase + 0x800, 8}};
    EXPECT_EQ(reads, expected);
    // Each chunk is a new command with a new id; only a resend may repeat one.
    for (size_t i = 1; i < ids.size(); ++i)
        EXPECT_NE(ids[i], ids[i - 1]);

    // A write of 1028 bytes goes out as 512, 512 and 4.
    std::vector<uint8_t> data(1028, 0x5A);
    std::vector<PORT_REGISTER_STACK_ENTRY> w{{kMemoryBase + 4, data.data(), data.size()}};
    ASSERT_EQ(s.Stack(kActWriteStack, w, &done), 0);
    EXPECT_EQ(done, 1u);
    const auto after = s.sim.Memory();
    EXPECT_TRUE(
        std::all_of(after.begin() + 4, after.begin() + 4 + 1028, [](uint8_t b) { return b == 0x5A; }));
    // Offset 1032 = 4 + 1028 is the first byte behind the write. Its pattern value is 0x3B, not
    // 0x5A, so a write running over would show.
    EXPECT_EQ(after[1032], memory[1032]);
}

TEST(DeviceAgent, BatchedRegistersShareOneCommand)
{
    AgentOnSimulator s;
    uint32_t values[3] = {};
    std::vector<PORT_REGISTER_STACK_ENTRY> e;
    for (uint32_t i = 0; i < 3; ++i) {
        // Registers 0x100, 0x104 and 0x108 get 0x11111111, 0x22222222 and 0x33333333, so a value
        // that landed in the wrong entry is recognised.
        s.sim.SetRegister(0x100 + 4 * i, 0x11111111u * (i + 1));
        e.push_back({0x100u + 4 * i, &values[i], 4});
    }
    uint64_t done = 0;
    ASSERT_EQ(s.Stack(kActReadStack, e, &done), 0);
    EXPECT_EQ(done, 3u);
    // The entries hold wire order. With four equal bytes this checks which register the value came
    // from, not its byte order.
    EXPECT_EQ(ReadBE32(reinterpret_cast<uint8_t*>(&values[2])), 0x33333333u);
    EXPECT_EQ(s.sim.CountOf(kReadRegCmd), 4u); // 3 at start-up and this one
}

// Entries the agent must refuse before anything is sent.
TEST(DeviceAgent, EntriesThatCannotBeSentAreRefused)
{
    AgentOnSimulator s;
    const auto before = s.sim.Memory();
    std::vector<uint8_t> data(6, 0xEE);
    struct Case
    {
        const char* name;
        int32_t tag;
        PORT_REGISTER_STACK_ENTRY entry;
        int32_t error;
    };
    // The last case ends at 0xFFFFFFFC + 6 = 0x100000002, two bytes past the border, though its
    // start still fits in 32 bits. Its 6 bytes are no whole number of words either, but for a read
    // it is the address that is reported.
    const Case cases[] = {
        {"write of a partial last word",
         kActWriteStack,
         {kMemoryBase, data.data(), 6},
         GC_ERR_INVALID_PARAMETER},
        {"two-byte register write", kActWriteStack, {0x100, data.data(), 2}, GC_ERR_INVALID_PARAMETER},
        {"two-byte register read", kActReadStack, {0x100, data.data(), 2}, GC_ERR_INVALID_PARAMETER},
        {"empty entry", kActReadStack, {0x100, data.data(), 0}, GC_ERR_INVALID_PARAMETER},
        {"address beyond 32 bits", kActReadStack, {0x100000000ull, data.data(), 4}, GC_ERR_INVALID_ADDRESS},
        {"block across the 4 GiB border",
         kActReadStack,
         {0xFFFFFFFCull, data.data(), 6},
         GC_ERR_INVALID_ADDRESS},
    };
    // The count includes heartbeats, so the loop has to be done before the next one is due. The
    // refusals involve no waiting for the device.
    const size_t sent = s.sim.Commands().size();
    for (const Case& c : cases) {
        std::vector<PORT_REGISTER_STACK_ENTRY> e{c.entry};
        // Stack passes in a count of 1 for the single entry, so the 0 expected below shows that
        // the agent wrote the count back. 99 would remain only if Perform failed.
        uint64_t done = 99;
        EXPECT_EQ(s.Stack(c.tag, e, &done), c.error) << c.name;
        EXPECT_EQ(done, 0u) << c.name;
    }
    EXPECT_EQ(s.sim.Commands().size(), sent);
    EXPECT_EQ(s.sim.Memory(), before);
}

// A WRITEMEM acknowledged with success is done whatever its index says:
// some cameras (the Aravis fake camera among them) put the address there.
// An error acknowledge still fails the write.
TEST(DeviceAgent, WriteMemSucceedsOnASuccessAcknowledgeWhateverItsIndex)
{
    // The payload function forms the four bytes after the header, and error and done are what the
    // caller must see. The successful rows differ in nothing but the index; the refused ones show
    // that the status decides.
    const struct
    {
        const char* name;
        uint16_t status;
        // The acknowledge's 4 payload bytes (reserved, index) for a chunk.
        std::function<uint32_t(uint32_t address, uint32_t bytes)> payload;
        int32_t error;
        uint64_t done;
    } cases[] = {
        {"the bytes written", kStatusSuccess, [](uint32_t, uint32_t n) { return n; }, 0, 1},
        {"the address", kStatusSuccess, [](uint32_t a, uint32_t) { return a; }, 0, 1},
        {"index 0", kStatusSuccess, [](uint32_t, uint32_t) { return 0u; }, 0, 1},
        {"index beyond the request", kStatusSuccess, [](uint32_t, uint32_t) { return 4000u; }, 0, 1},
        {"write protected", kStatusWriteProtect, [](uint32_t, uint32_t) { return 0u; }, GC_ERR_ACCESS_DENIED,
         0},
        {"write protected, the address", kStatusWriteProtect, [](uint32_t a, uint32_t) { return a; },
         GC_ERR_ACCESS_DENIED, 0},
    };
    AgentOnSimulator s;
    // With two attempts of 100 ms, an acknowledge wrongly ignored shows up quickly as a timeout or
    // an extra send.
    s.FastTimeouts(100, 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> before = s.sim.Memory();
        // The lambda refers to the case of this loop pass, so it is taken out again before the
        // pass ends.
        s.sim.SetResponder([&](const GvcpSimulator::Received& r) {
            if (r.header.command != kWriteMemCmd)
                return std::vector<uint8_t>{};
            const uint32_t address = ReadBE32(r.bytes.data() + 8);
            // What follows the 8-byte header and the 4-byte address is the data of the chunk.
            const uint32_t n = uint32_t(r.bytes.size() - 12);
            // The answer given here replaces the simulator's own, so the write has to be done here
            // too. A refused chunk leaves the memory alone.
            if (c.status == kStatusSuccess) {
                std::vector<uint8_t> memory = s.sim.Memory();
                std::memcpy(memory.data() + (address - kMemoryBase), r.bytes.data() + 12, n);
                s.sim.SetMemory(kMemoryBase, memory);
            }
            std::vector<uint8_t> out(12);
            tGvcpAckHeader h;
            h.status = c.status;
            h.answer = kWriteMemAck;
            h.ackId = r.header.requestId;
            // The length counts the payload only; the whole datagram is 8 + 4 = 12 bytes.
            h.length = 4;
            WriteAckHeader(out.data(), h);
            // Written as one word over the reserved half and the index. For a chunk of 512 bytes
            // at 0x10104 the byte count gives index 512, while the address gives a reserved half
            // of 1 and index 0x0104 = 260.
            WriteBE32(out.data() + 8, c.payload(address, n));
            return out;
        });
        const size_t writesBefore = s.sim.CountOf(kWriteMemCmd);
        // Three chunks: 512, 512 and 4 bytes.
        std::vector<uint8_t> data(1028);
        // Steps by 13 where the memory pattern steps by 7, so written data can be told from what
        // was there before.
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = uint8_t(i * 13 + 1);
        std::vector<PORT_REGISTER_STACK_ENTRY> w{{kMemoryBase + 0x104, data.data(), data.size()}};
        uint64_t done = 99;
        EXPECT_EQ(s.Stack(kActWriteStack, w, &done), c.error);
        EXPECT_EQ(done, c.done);
        s.sim.SetResponder(nullptr);
        const std::vector<uint8_t> after = s.sim.Memory();
        if (c.error == 0) {
            EXPECT_EQ(s.sim.CountOf(kWriteMemCmd) - writesBefore, 3u);
            EXPECT_TRUE(std::equal(data.begin(), data.end(), after.begin() + 0x104));
        } else {
            // The refusal ends the transfer at the first chunk: it is not sent again, and the
            // other two are not sent at all.
            EXPECT_EQ(s.sim.CountOf(kWriteMemCmd) - writesBefore, 1u);
            EXPECT_EQ(after, before);
        }
        // Puts the pattern back, so the next case cannot pass on data written by this one.
        s.sim.SetMemory(kMemoryBase, Pattern(4096));
    }
}

// Answers to the command in flight that must not be believed.
TEST(DeviceAgent, MalformedAcknowledgesAreRejected)
{
    // Another host, and another port of the device's own address.
    const int stranger = ::socket(AF_INET, SOCK_DGRAM, 0);
    const int otherPort = ::socket(AF_INET, SOCK_DGRAM, 0);
    // Closes the sockets on every way out, including a failed ASSERT. They are declared before the
    // fixture and so are closed after the simulator has gone.
    struct SocketCloser
    {
        int fd;
        ~SocketCloser() { ::close(fd); }
    } closeStranger{stranger}, closeOtherPort{otherPort};
    // The port stays 0 in both binds, so the system picks a free one. The first socket gets a
    // second loopback address, the other the device's address with a port that is not the
    // device's.
    sockaddr_in other{};
    other.sin_family = AF_INET;
    other.sin_addr.s_addr = htonl(0x7F000002);
    ASSERT_EQ(::bind(stranger, reinterpret_cast<sockaddr*>(&other), sizeof other), 0);
    other.sin_addr.s_addr = htonl(kLoopback);
    ASSERT_EQ(::bind(otherPort, reinterpret_cast<sockaddr*>(&other), sizeof other), 0);
    auto answerFrom = [](int fd, const std::vector<uint8_t>& b, const sockaddr_in& to) {
        ::sendto(fd, b.data(), b.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        // Not empty, so the simulator does not add its own correct answer, and too short to pass
        // for an acknowledge. The well-formed one has just left through the foreign socket.
        return std::vector<uint8_t>{0xFF};
    };

    using Bytes = std::vector<uint8_t>;
    // lengthDelta falsifies the length field without changing the bytes sent: 12 bytes of payload
    // with a delta of 64 claim 76.
    auto ack = [](uint16_t answer, uint16_t id, const Bytes& payload, int lengthDelta = 0) {
        return MakeAck(kStatusSuccess, answer, id, payload, lengthDelta);
    };
    auto be32 = [](uint32_t v) {
        Bytes b(4);
        WriteBE32(b.data(), v);
        return b;
    };
    auto cat = [](Bytes a, const Bytes& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // An error acknowledge whose index sits in the last two of the four payload bytes, behind the
    // reserved half.
    auto failed = [](uint16_t status, uint16_t answer, uint16_t id, uint16_t index) {
        Bytes payload(4, 0);
        WriteBE16(payload.data() + 2, index);
        return MakeAck(status, answer, id, payload);
    };
    struct Case
    {
        const char* name;
        int32_t tag;
        uint64_t address;
        size_t size;
        std::function<Bytes(const GvcpSimulator::Received&)> answer;
        int32_t error;
        uint64_t done = 0; // entries counted as done
    };
    const uint32_t m = kMemoryBase;
    // The expected errors fall into two groups. An answer from the device with the right id but
    // wrong contents ends the command with GC_ERR_IO. A datagram that cannot be taken as the
    // answer at all (wrong sender, wrong id, broken framing) is dropped, and the command goes on
    // waiting until GC_ERR_TIMEOUT.
    const Case cases[] = {
        {"READREG_ACK with two values for one", kActReadStack, 0x100, 4,
         [&](auto& r) { return ack(kReadRegAck, r.header.requestId, cat(be32(1), be32(2))); }, GC_ERR_IO},
        {"READREG_ACK without values", kActReadStack, 0x100, 4,
         [&](auto& r) { return ack(kReadRegAck, r.header.requestId, {}); }, GC_ERR_IO},
        {"READREG_ACK with part of a value", kActReadStack, 0x100, 4,
         [&](auto& r) {
             // Six bytes: one whole value and half of a second. The whole one must not be accepted
             // either.
             return ack(kReadRegAck, r.header.requestId, {0, 0, 0, 1, 0, 2});
         },
         GC_ERR_IO},
        {"READMEM_ACK short of the count", kActReadStack, m, 8,
         [&](auto& r) { return ack(kReadMemAck, r.header.requestId, cat(be32(m), be32(7))); }, GC_ERR_IO},
        {"READMEM_ACK beyond the count", kActReadStack, m, 8,
         [&](auto& r) { return ack(kReadMemAck, r.header.requestId, cat(be32(m), Bytes(12, 9))); },
         GC_ERR_IO},
        {"READMEM_ACK for another address", kActReadStack, m, 8,
         [&](auto& r) { return ack(kReadMemAck, r.header.requestId, cat(be32(m + 4), Bytes(8, 9))); },
         GC_ERR_IO},
        {"READMEM_ACK without the address", kActReadStack, m, 8,
         [&](auto& r) { return ack(kReadMemAck, r.header.requestId, {}); }, GC_ERR_IO},
        {"length field longer than the datagram", kActReadStack, m, 8,
         [&](auto& r) { return ack(kReadMemAck, r.header.requestId, cat(be32(m), Bytes(8, 9)), 64); },
         GC_ERR_TIMEOUT},
        {"truncated header", kActReadStack, 0x100, 4,
         [&](auto&) {
             // Five bytes, where the header alone needs eight.
             return Bytes{0, 0, 0, 0x81, 0};
         },
         GC_ERR_TIMEOUT},
        {"other request id", kActReadStack, 0x100, 4,
         [&](auto& r) { return ack(kReadRegAck, uint16_t(r.header.requestId + 1), be32(5)); },
         GC_ERR_TIMEOUT},
        {"WRITEREG_ACK index beyond the request", kActWriteStack, 0x100, 4,
         [&](auto& r) { return ack(kWriteRegAck, r.header.requestId, be32(3)); }, GC_ERR_IO},
        {"WRITEREG_ACK that wrote nothing", kActWriteStack, 0x100, 4,
         [&](auto& r) { return ack(kWriteRegAck, r.header.requestId, be32(0)); }, GC_ERR_IO},
        // A refusal counts the refused entry as done, but never more entries than were sent.
        {"WRITEREG_ACK refusal at an index beyond the request", kActWriteStack, 0x100, 4,
         [&](auto& r) { return failed(kStatusAccessDenied, kWriteRegAck, r.header.requestId, 5); },
         GC_ERR_ACCESS_DENIED, 1},
        {"WRITEMEM_ACK without its index", kActWriteStack, m, 8,
         [&](auto& r) { return ack(kWriteMemAck, r.header.requestId, {}); }, GC_ERR_IO},
        {"answer from another address", kActReadStack, 0x100, 4,
         [&](auto& r) { return answerFrom(stranger, ack(kReadRegAck, r.header.requestId, be32(5)), r.from); },
         GC_ERR_TIMEOUT},
        {"answer from another port of the device's address", kActReadStack, 0x100, 4,
         [&](auto& r) { return answerFrom(otherPort, ack(kReadRegAck, r.header.requestId, be32(5)), r.from); },
         GC_ERR_TIMEOUT},
    };
    // Declared after the cases and the socket, so that the simulator's thread
    // is joined before a late resend could still reach them.
    AgentOnSimulator s;
    // Keeps the cases that end in a timeout at about 200 ms each.
    s.FastTimeouts(100, 1);
    for (const Case& c : cases) {
        // Limited to memory commands and register 0x100, so heartbeats and the timeout registers
        // are still answered normally and the agent does not lose its device for another reason.
        s.sim.SetResponder([&](const GvcpSimulator::Received& r) {
            const uint16_t command = r.header.command;
            if (command == kReadMemCmd || command == kWriteMemCmd ||
                (ReadBE32(r.bytes.data() + 8) == 0x100 &&
                 (command == kReadRegCmd || command == kWriteRegCmd)))
                return c.answer(r);
            return Bytes{};
        });
        // The entry's buffer sits inside guard bytes that must stay untouched.
        std::vector<uint8_t> buffer(c.size + 32, 0xAA);
        std::vector<PORT_REGISTER_STACK_ENTRY> e{{c.address, buffer.data() + 16, c.size}};
        uint64_t done = 99;
        EXPECT_EQ(s.Stack(c.tag, e, &done), c.error) << c.name;
        EXPECT_EQ(done, c.done) << c.name;
        for (size_t i = 0; i < buffer.size(); ++i) {
            // The entry's own bytes are left out: what a failed read leaves there is not tested.
            if (i < 16 || i >= 16 + c.size) {
                ASSERT_EQ(buffer[i], 0xAA) << c.name << " byte " << i;
            }
        }
        s.sim.SetResponder(nullptr);
        // The agent still works.
        uint32_t v = 0;
        // A register the responder did not touch, read after it is gone. A late or foreign answer
        // from this case must not be taken for the answer to this read.
        s.sim.SetRegister(0x104, 0x01020304);
        EXPECT_EQ(s.ReadRegister(0x104, &v), 0) << c.name;
        EXPECT_EQ(v, 0x01020304u) << c.name;
    }
}

// A READIPCONFIG_ACK must carry the whole block; a shorter one fills nothing.
TEST(DeviceAgent, IpConfigurationAnswerOfAnotherSizeIsRefused)
{
    AgentOnSimulator s;
    s.FastTimeouts(100, 1);
    s.sim.SetResponder([](const GvcpSimulator::Received& r) {
        if (r.header.command != kReadIpConfigCmd)
            return std::vector<uint8_t>{};
        // Sender, id and status are right and only the size is wrong, so the command ends with
        // GC_ERR_IO rather than a timeout.
        return MakeAck(kStatusSuccess, kReadIpConfigAck, r.header.requestId, std::vector<uint8_t>(4, 0x11));
    });
    tIpConfigBlock block;
    // The fill differs from the 0x11 in the answer, so even a partial copy shows.
    std::memset(block.bytes, 0xAA, sizeof block.bytes);
    cActivity* read = cActivity::New(kActIpConfig, 0, 10);
    // Only the pointer is passed, without a size; the agent has to hold the answer against the
    // block's size itself.
    read->SetPointer("buffr", block.bytes);
    EXPECT_EQ(s.Activity(read), GC_ERR_IO);
    for (uint8_t b : block.bytes)
        ASSERT_EQ(b, 0xAA);
}

// The camera's heartbeat and pending timeouts are taken within their bounds:
// a heartbeat timeout of 500 ms at least and 100 s at most, a pending timeout
// from 100 ms to 10 s (others leave the command timeout of 250 ms). A pending
// timeout taken makes the heartbeat timeout cover the command's retries.
TEST(DeviceAgent, CameraTimeoutsAreTakenWithinTheirBounds)
{
    // The first two numbers are what the camera's registers hold, the last two what the agent must
    // make of them. 99 and 10001 lie one step outside the pending range and leave 250 ms, while
    // 100 is just taken. In the row with 7000 and 1000, six attempts of 1000 ms already fit, so
    // the heartbeat timeout stays as read.
    const struct
    {
        uint32_t heartbeat, pending;
        uint32_t heartbeatTimeout, commandTimeout;
    } cases[] = {
        {100, 50, 500, 250},      {200000, 20000, 100000, 250}, {7000, 1000, 7000, 1000},
        {2000, 10001, 2000, 250}, {2000, 100, 2000, 100},       {2000, 99, 2000, 250},
    };
    for (const auto& c : cases) {
        // A new agent per row, because the camera's values are read at start-up.
        AgentOnSimulator s(c.heartbeat, c.pending);
        // Served after both start-up reads.
        uint32_t v = 0;
        ASSERT_EQ(s.ReadRegister(0x0000, &v), 0);
        EXPECT_EQ(s.OwnValue(cDeviceAgent::kRegCommandTimeout), c.commandTimeout) << c.pending;
        EXPECT_EQ(s.OwnValue(cDeviceAgent::kRegHeartbeatTimeout), c.heartbeatTimeout) << c.heartbeat;
    }
}

// A heartbeat answer without its value tells nothing about the control
// privilege: the device stays responsive (a value read past the answer would
// be taken for a privilege that differs from the one held).
TEST(DeviceAgent, HeartbeatAnswerWithoutValueKeepsTheDeviceResponsive)
{
    AgentOnSimulator s(2000);
    cActivity* take = cActivity::New(kActWriteCcp);
    take->SetUInt32("auth", 2);
    ASSERT_EQ(s.Activity(take), 0);
    // Heartbeats every 450 ms instead of every 5 s let two of them pass quickly, and 450 is also
    // the value that must survive.
    for (int i = 0; i < 3000 && s.agent->PulsePeriod() != 450; ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_EQ(s.agent->PulsePeriod(), 450u);
    // Counted on the simulator's thread and read on the test's, hence atomic.
    std::atomic<size_t> heartbeats{0};
    s.sim.SetResponder([&](const GvcpSimulator::Received& r) {
        if (r.header.command != kReadRegCmd || r.bytes.size() != 12 || ReadBE32(r.bytes.data() + 8) != 0x0A00)
            return std::vector<uint8_t>{};
        ++heartbeats;
        // Something else first, whose bytes sit where a value would be.
        std::vector<uint8_t> value(4);
        WriteBE32(value.data(), 0xDEADBEEF);
        // The id is off by 100, so the agent has to discard this datagram, yet its value has
        // passed through the receive path just before the answer without one arrives.
        const auto other = MakeAck(kStatusSuccess, kReadRegAck, uint16_t(r.header.requestId + 100), value);
        s.sim.SendTo(r.from, other.data(), other.size());
        return MakeAck(kStatusSuccess, kReadRegAck, r.header.requestId);
    });
    // The second heartbeat leaves once the first one's answer was taken.
    for (int i = 0; i < 3000 && heartbeats < 2; ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_GE(heartbeats.load(), 2u);
    // Had the empty answer been read as a foreign privilege or as a failure, the period would have
    // dropped to 1000 ms.
    EXPECT_EQ(s.agent->PulsePeriod(), 450u);
    // The counter is declared after the fixture and so is destroyed before it; the responder that
    // refers to it must be out by then.
    s.sim.SetResponder(nullptr);
}

TEST(DeviceAgent, EventsReachTheMailboxOnceInIdOrderAndOnlyFromTheDevice)
{
    AgentOnSimulator s;
    cDescriptorMailbox* mailbox = cDescriptorMailbox::New(4);
    cRequest* reg = cRequest::NewWithTags(kDevReqRegisterEvent, EVENT_REMOTE_DEVICE);
    reg->SetObject(mailbox);
    ASSERT_EQ(s.agent->Request(reg, 255, 10000), 0);
    ASSERT_EQ(reg->Result(), 0u);
    cRequest* again = cRequest::NewWithTags(kDevReqRegisterEvent, EVENT_REMOTE_DEVICE);
    again->SetObject(mailbox);
    ASSERT_EQ(s.agent->Request(again, 255, 10000), 0);
    // A second registration for the same event is refused even with the same mailbox. Request
    // itself succeeds; the refusal is in the request's result.
    EXPECT_EQ(int32_t(again->Result()), GC_ERR_RESOURCE_IN_USE);

    cActivity* enable = cActivity::New(kActMessageChannel);
    enable->SetBool("enable", true);
    // Names the simulator's own port as the source of the message channel, so the keep-alive
    // arrives where the test can see it.
    enable->SetUInt32("srcport", s.sim.Port());
    ASSERT_EQ(s.Activity(enable), 0);
    // Opening the channel writes the host's address and port into the device's registers; the port
    // found there is where the events below are sent.
    EXPECT_EQ(s.sim.Register(0x0B10), kLoopback);
    const uint16_t port = uint16_t(s.sim.Register(0x0B00));
    ASSERT_NE(port, 0);
    // The keep-alive goes to the device's message-channel source port.
    EXPECT_TRUE(s.sim.WaitFor(
        [](auto& c) {
            for (auto& x : c)
                if (x.header.command == kMessageKeepAliveCmd)
                    return true;
            return false;
        },
        5000));

    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(kLoopback);
    to.sin_port = htons(port);
    auto send = [&](uint16_t id, uint16_t eventId, int lengthDelta = 0) {
        tGvcpEvent e;
        e.eventId = eventId;
        e.blockId = 7;
        e.timestamp = 0x0102030405060708ull;
        uint8_t packet[kGvcpMaxDatagram];
        const size_t n = BuildEventCmd(packet, id, false, &e, 1, true);
        // Overwrites the length field of the finished packet. One event takes 16 payload bytes, so
        // a delta of 16 claims 32 in a datagram that holds 16.
        WriteBE16(packet + 4, uint16_t(16 + lengthDelta));
        s.sim.SendTo(to, packet, n);
    };
    // Returns the event id as hexadecimal text, or an empty string if nothing arrives in time.
    auto take = [&](uint32_t ms) -> std::string {
        cDescriptor* d = nullptr;
        if (mailbox->WaitTake(&d, &ms) != 0)
            return "";
        char id[8] = {};
        size_t size = sizeof id;
        EXPECT_TRUE(d->GetData(EVENT_DATA_ID, id, &size));
        uint8_t entry[24] = {};
        size = sizeof entry;
        EXPECT_TRUE(d->GetData(EVENT_DATA_VALUE, entry, &size));
        // The buffer offers 24 bytes and the size comes back as the 16 of one event entry.
        EXPECT_EQ(size, 16u);
        return id;
    };
    // Request ids go from 0xFFFF on to 1, so a plain "greater than the last" test would drop the
    // event after the wrap as old. The later step from 1 to 4 is a gap and must be accepted too.
    send(0xFFFE, 0x9006);
    send(0xFFFF, 0x9007);
    send(0xFFFF, 0x9008); // a repeat: acknowledged again, not delivered
    send(1, 0x9009);      // after the wrap
    send(2, 0x900A, 16);  // the length field claims more than arrived
    {
        // Another host on the device's port.
        const int stranger = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in other{};
        other.sin_family = AF_INET;
        other.sin_addr.s_addr = htonl(0x7F000002);
        ASSERT_EQ(::bind(stranger, reinterpret_cast<sockaddr*>(&other), sizeof other), 0);
        tGvcpEvent e;
        e.eventId = 0x900B;
        uint8_t packet[kGvcpMaxDatagram];
        // Id 3 is used by the stranger alone. Were this event accepted, it would turn up between
        // 9009 and 900c.
        const size_t n = BuildEventCmd(packet, 3, false, &e, 1, true);
        ::sendto(stranger, packet, n, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        ::close(stranger);
    }
    // Sent last: once it has been delivered, the packets before it have had their turn, and the
    // short wait at the end is enough to show that nothing else is queued.
    send(4, 0x900C);
    EXPECT_EQ(take(5000), "9006");
    EXPECT_EQ(take(5000), "9007");
    EXPECT_EQ(take(5000), "9009");
    EXPECT_EQ(take(5000), "900c");
    EXPECT_EQ(take(300), "");
    size_t acked = 0;
    for (int i = 0; i < 3000 && acked < 5; ++i) {
        // Acks() gives the whole list, so the count starts again in each round. Five are expected
        // from six sends of the device: the repeat is acknowledged, the one with the false length
        // is not.
        acked = 0;
        for (auto& a : s.sim.Acks())
            acked += a.answer == kEventAck;
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(acked, 5u);

    // Fired counts every entry that was accepted.
    uint64_t fired = 0;
    size_t size = sizeof fired;
    INFO_DATATYPE type = 0;
    tEventInfoArgs args{EVENT_NUM_FIRED, &type, &fired, &size};
    cRequest* info = cRequest::NewWithTags(kDevReqEventInfo, EVENT_REMOTE_DEVICE);
    info->SetData(&args);
    ASSERT_EQ(s.agent->Request(info, 240, 10000), 0);
    EXPECT_EQ(info->Result(), 0u);
    // 0xFFFE, 0xFFFF, 1 and 4. The repeat is acknowledged but does not count as fired.
    EXPECT_EQ(fired, 4u);
    EXPECT_EQ(type, INFO_DATATYPE_UINT64);

    cRequest* unreg = cRequest::NewWithTags(kDevReqUnregisterEvent, EVENT_REMOTE_DEVICE);
    ASSERT_EQ(s.agent->Request(unreg, 255, 10000), 0);
    EXPECT_EQ(unreg->Result(), 0u);
}

TEST(DeviceAgent, PacketResendIsSentWithoutWaiting)
{
    AgentOnSimulator s;
    cActivity* a = cActivity::New(kActPacketResend);
    a->SetUInt64("block", 0x1234);
    a->SetUInt32("from", 5);
    a->SetUInt32("last", 9);
    a->SetBool("extId", true);
    // The simulator's answer plays no part here: the activity ends without an error once the
    // command is out.
    ASSERT_EQ(s.Activity(a), 0);
    ASSERT_TRUE(s.sim.WaitFor(
        [](auto& c) { return !c.empty() && c.back().header.command == kPacketResendCmd; }, 5000));
    const auto c = s.sim.Commands().back();
    EXPECT_EQ(c.header.flags, kFlagResendExtendedIds);
    EXPECT_EQ(ReadBE32(c.bytes.data() + 12), 5u);
    // With extended ids the block id takes 64 bits at offset 20; 0x1234 fits in the low half,
    // which is at 24.
    EXPECT_EQ(ReadBE32(c.bytes.data() + 24), 0x1234u);
}

} // namespace
