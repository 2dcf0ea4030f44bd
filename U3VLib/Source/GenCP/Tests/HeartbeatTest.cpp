// Access privilege and the heartbeat thread.
#include "KPX/Tools/Logger.h"
#include "ScriptedControlChannel.h"
#include "TestSupport.h"
#include "Waiting.h"

#include <algorithm>
#include <chrono>
#include <dirent.h>
#include <functional>
#include <set>
#include <thread>

namespace GenCPTest {
namespace {

using namespace std::chrono_literals;

constexpr uint64_t kPrivilegeCapability = Registers::kCapabilityAccessPrivilege;

// The heartbeat thread may log while a test polls for a line, so the lock covers both the append
// and the search.
class CaptureLogger : public KPX::Tools::Logger
{
public:
    void Write(const std::string& message) override
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Lines.push_back(message);
    }

    // Matches the beginning of a line, so a test can leave out the tail of a long message.
    // Contains is const, hence the mutable lock.
    bool Contains(const std::string& start) const
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        for (const std::string& line : m_Lines) {
            if (line.compare(0, start.size(), start) == 0) {
                return true;
            }
        }
        return false;
    }

private:
    // protects: m_Lines
    mutable std::mutex m_Lock;
    std::vector<std::string> m_Lines;
};

// Polls until pred holds; false when it did not within the limit.
bool WaitFor(const std::function<bool()>& pred, std::chrono::milliseconds limit = 5000ms)
{
    // The steady clock keeps the limit valid when the system time is changed. The predicate is
    // asked before the deadline is checked, so a condition that already holds succeeds even with a
    // limit of zero.
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Gives a test its own logger, so lines logged by an earlier test cannot satisfy Contains in a
// later one.
class GenCPHeartbeat : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_pLogger = boost::make_shared<CaptureLogger>();
        KPX::Tools::Logger::SetLogger(m_pLogger);
    }

    // Runs after the test body has ended. A channel local to the test is destroyed by then, so
    // what its destructor logs still reaches the capturing logger.
    void TearDown() override { KPX::Tools::Logger::ResetLogger(); }

    boost::shared_ptr<CaptureLogger> m_pLogger;
};

TEST_F(GenCPHeartbeat, RefusedWithoutAccessPrivilegeSupport)
{
    auto supported = NewDevice(kPrivilegeCapability);
    auto unsupported = NewDevice();
    // This device has the capability, so the refusal must come from the read-only flag. The other
    // channel is writable and is refused for the missing capability bit.
    ScriptedControlChannel readOnly(supported, true);
    ScriptedControlChannel withoutBit(unsupported);
    for (ScriptedControlChannel* channel : {&readOnly, &withoutBit}) {
        // The lambdas hold the loop variable by reference, so the list is built anew for the
        // channel at hand and used up within the same round.
        const std::vector<std::function<void()>> operations = {
            [&] { channel->GetAccessPrivilege(); },  [&] { channel->SetAccessPrivilege(0); },
            [&] { channel->GetHeartbeatTimeout(); }, [&] { channel->SetHeartbeatTimeout(100); },
            [&] { channel->StartHeartbeat(); },      [&] { channel->StopHeartbeat(); },
            [&] { channel->PauseHeartbeat(); },      [&] { channel->ResumeHeartbeat(); },
            [&] { channel->IsHeartbeatStopped(); },  [&] { channel->IsHeartbeatPaused(); },
            [&] { channel->GetHeartbeatPeriod(); },  [&] { channel->SetHeartbeatPeriod(100); },
        };
        for (const auto& operation : operations) {
            ExpectFailure(operation, "Access privilege not supported.", GC_ERR_NOT_IMPLEMENTED);
        }
    }
    // The read-only channel does not even read the capability register.
    EXPECT_TRUE(supported->Sent().empty());
    // This channel may read the capability register to find the bit missing, so the check is on
    // privilege writes and not on an empty request list.
    EXPECT_EQ(unsupported->WritesTo(Registers::kAccessPrivilege), 0u);
}

TEST_F(GenCPHeartbeat, AccessPrivilegeRegister)
{
    auto device = NewDevice(kPrivilegeCapability);
    ScriptedControlChannel channel(device);
    // An expected value of -1 marks a refused register value; the signed 64-bit type keeps it
    // apart from real results. 0x101 reads as 1, so bit 8 is ignored, while 2 and 5 are refused
    // although 5 has its lowest bit set.
    const std::vector<std::pair<uint32_t, int64_t>> reads = {{0, 0}, {1, 1}, {0x101, 1}, {2, -1}, {5, -1}};
    for (const auto& [value, expected] : reads) {
        device->WriteUInt32(Registers::kAccessPrivilege, value);
        if (expected < 0) {
            ExpectFailure([&] { channel.GetAccessPrivilege(); }, "Unsupported access privilege found.",
                          -1001);
        } else {
            EXPECT_EQ(channel.GetAccessPrivilege(), static_cast<uint32_t>(expected));
        }
    }
    ExpectFailure([&] { channel.SetAccessPrivilege(2); }, "Unsupported access privilege passed.", -1009);
    // The register still holds 5 from the last round of the loop, so reading 1 afterwards proves
    // that this write arrived.
    channel.SetAccessPrivilege(1);
    EXPECT_EQ(device->ReadUInt32(Registers::kAccessPrivilege), 1u);
    channel.SetHeartbeatTimeout(3000);
    EXPECT_EQ(channel.GetHeartbeatTimeout(), 3000u);
}

TEST_F(GenCPHeartbeat, StartTakesThePrivilegeAndStopGivesItBack)
{
    auto device = NewDevice(kPrivilegeCapability);
    // A bit unrelated to the heartbeat is set beforehand. It must survive both changes, 0x10 to
    // 0x11 on start and back to 0x10 on stop, which a plain write of 1 or 0 would not achieve.
    device->WriteUInt64(Registers::kDeviceConfiguration, 0x10);
    ScriptedControlChannel channel(device);
    EXPECT_TRUE(channel.IsHeartbeatStopped());
    channel.StartHeartbeat();
    EXPECT_FALSE(channel.IsHeartbeatStopped());
    EXPECT_EQ(device->ReadUInt32(Registers::kAccessPrivilege), 1u);
    EXPECT_EQ(device->ReadUInt64(Registers::kDeviceConfiguration), 0x11u);

    channel.StopHeartbeat();
    EXPECT_TRUE(channel.IsHeartbeatStopped());
    EXPECT_EQ(device->ReadUInt32(Registers::kAccessPrivilege), 0u);
    EXPECT_EQ(device->ReadUInt64(Registers::kDeviceConfiguration), 0x10u);
}

TEST_F(GenCPHeartbeat, StartNeedsAFreePrivilege)
{
    auto device = NewDevice(kPrivilegeCapability);
    // Set directly on the device, which WritesTo does not count; the zero writes expected below
    // are therefore those of the channel. A privilege of 1 makes the device look taken before the
    // start.
    device->WriteUInt32(Registers::kAccessPrivilege, 1);
    ScriptedControlChannel channel(device);
    ExpectFailure([&] { channel.StartHeartbeat(); }, "Device is not available at the moment.",
                  GC_ERR_RESOURCE_IN_USE);
    EXPECT_EQ(device->WritesTo(Registers::kAccessPrivilege), 0u);
    EXPECT_EQ(device->WritesTo(Registers::kDeviceConfiguration), 0u);
    EXPECT_TRUE(channel.IsHeartbeatStopped());
}

TEST_F(GenCPHeartbeat, FailedPrivilegeWriteDisablesTheDeviceHeartbeatAgain)
{
    auto device = NewDevice(kPrivilegeCapability);
    ScriptedControlChannel channel(device);
    // Getting these one-time reads out of the way first keeps the scripted answers below in step
    // with the requests of StartHeartbeat.
    channel.GetAccessPrivilege(); // capability and response time read
    // Privilege read, configuration read and write answer; the privilege
    // write is refused.
    device->Script(3, SimulatedDevice::Normal());
    device->Script(SimulatedDevice::WithStatus(0x8006));
    ExpectFailure([&] { channel.StartHeartbeat(); }, "Device reported an error while executing a request",
                  GC_ERR_ACCESS_DENIED);
    EXPECT_EQ(device->ReadUInt64(Registers::kDeviceConfiguration), 0u);
    // The final value of 0 would also fit a heartbeat that was never enabled. Two writes show that
    // the bit was set first and then cleared by the undo.
    EXPECT_EQ(device->WritesTo(Registers::kDeviceConfiguration), 2u);
    EXPECT_TRUE(channel.IsHeartbeatStopped());
}

TEST_F(GenCPHeartbeat, FailedUndoIsLoggedAndTheFirstFailurePasses)
{
    auto device = NewDevice(kPrivilegeCapability);
    ScriptedControlChannel channel(device);
    channel.GetAccessPrivilege();
    device->Script(3, SimulatedDevice::Normal());
    device->Script(SimulatedDevice::WithStatus(0x8006)); // privilege write refused
    device->Script(SimulatedDevice::WithStatus(0x8003)); // and so is the configuration read of the undo
    ExpectFailure([&] { channel.StartHeartbeat(); }, "Device reported an error while executing a request",
                  GC_ERR_ACCESS_DENIED);
    // 32771 is 0x8003, the status of the failed undo. The exception above carries the code for
    // 0x8006 instead, so the second failure is logged without replacing the first.
    EXPECT_TRUE(
        m_pLogger->Contains("Could not disable heartbeat (Reason: Device reported an error while executing a "
                            "request (Status code: 32771))."));
}

TEST_F(GenCPHeartbeat, StateOperations)
{
    auto device = NewDevice(kPrivilegeCapability);
    ScriptedControlChannel channel(device);
    ExpectFailure([&] { channel.StopHeartbeat(); }, "Cannot stop because heartbeat is not running.", -1001);
    ExpectFailure([&] { channel.PauseHeartbeat(); }, "Cannot pause because heartbeat is not running.", -1001);
    ExpectFailure([&] { channel.ResumeHeartbeat(); }, "Cannot resume because heartbeat is not running.",
                  -1001);

    channel.StartHeartbeat();
    ExpectFailure([&] { channel.StartHeartbeat(); }, "Heartbeat already running.", -1001);
    ExpectFailure([&] { channel.ResumeHeartbeat(); }, "Cannot resume because heartbeat is not paused.",
                  -1001);
    channel.PauseHeartbeat();
    // Pausing twice is accepted, unlike starting twice or resuming a heartbeat that is not paused.
    channel.PauseHeartbeat();
    EXPECT_TRUE(channel.IsHeartbeatPaused());
    // Paused and stopped are separate states: a paused heartbeat still counts as running, which is
    // why the next start is refused.
    EXPECT_FALSE(channel.IsHeartbeatStopped());
    ExpectFailure([&] { channel.StartHeartbeat(); }, "Heartbeat already running.", -1001);
    channel.ResumeHeartbeat();
    EXPECT_FALSE(channel.IsHeartbeatPaused());
    channel.PauseHeartbeat();
    channel.StopHeartbeat(); // from paused
    EXPECT_TRUE(channel.IsHeartbeatStopped());
    // Stopping from the paused state must hand the privilege back just as stopping from the
    // running state does.
    EXPECT_EQ(device->ReadUInt32(Registers::kAccessPrivilege), 0u);
}

TEST_F(GenCPHeartbeat, SilentChannelReadsThePrivilegeEveryPeriod)
{
    auto device = NewDevice(kPrivilegeCapability);
    ScriptedControlChannel channel(device);
    channel.SetHeartbeatPeriod(40);
    EXPECT_EQ(channel.GetHeartbeatPeriod(), 40u);
    channel.StartHeartbeat();
    // Starting reads the privilege itself to see whether it is free, so the baseline is taken
    // after the start.
    const size_t atStart = device->ReadsOf(Registers::kAccessPrivilege);
    // Three more reads at a period of 40 ms need roughly 120 ms. The test sets no upper bound on
    // the count and leaves the default limit of five seconds, because a loaded machine may delay
    // the thread.
    EXPECT_TRUE(WaitFor([&] { return device->ReadsOf(Registers::kAccessPrivilege) >= atStart + 3; }));
    channel.StopHeartbeat();
}

// Every answered request counts as a sign of life, an error acknowledge too.
TEST_F(GenCPHeartbeat, TrafficDefersPrivilegeReads)
{
    for (const bool errorAcknowledges : {false, true}) {
        SCOPED_TRACE(errorAcknowledges ? "error acknowledges" : "plain reads");
        auto device = NewDevice(kPrivilegeCapability);
        ScriptedControlChannel channel(device);
        constexpr auto kPeriod = 500ms;
        channel.SetHeartbeatPeriod(uint32_t(kPeriod.count()));
        // The heartbeat may read only once a period passed from the start of one request without
        // the next having ended: the longest such span the test thread left (stalled on a loaded
        // machine) tells whether the count can show anything.
        using Clock = std::chrono::steady_clock;
        // Taken before the start, so the first measured span also covers the time that
        // StartHeartbeat needs.
        Clock::time_point asked = Clock::now();
        Clock::duration longest{};
        channel.StartHeartbeat();
        const size_t atStart = device->ReadsOf(Registers::kAccessPrivilege);
        // Three periods long, so a heartbeat that ignored the traffic would have had time to read
        // more than once.
        const auto end = Clock::now() + 1500ms;
        while (Clock::now() < end) {
            const Clock::time_point before = Clock::now();
            if (errorAcknowledges) {
                // Queued right before the request that is meant to receive it.
                device->Script(SimulatedDevice::WithStatus(0x8003));
                ExpectFailure([&] { channel.ReadUInt32(0x100); },
                              "Device reported an error while executing a request", GC_ERR_INVALID_ADDRESS);
            } else {
                channel.ReadUInt32(0x100);
            }
            // The span runs from the start of the previous request to the end of this one. If one
            // request starts at 0 ms and the next runs from 25 to 30 ms, the span is 30 ms. Only
            // then does the start of this request become the new reference.
            longest = std::max(longest, Clock::now() - asked);
            asked = before;
            std::this_thread::sleep_for(20ms);
        }
        // The count is taken before the last span is measured, so that span covers the moment of
        // counting. In the other order a stall between the two lines could let a read in
        // unnoticed.
        const size_t reads = device->ReadsOf(Registers::kAccessPrivilege);
        longest = std::max(longest, Clock::now() - asked);
        // After a stall of a full period a heartbeat read is legitimate, so the round then makes
        // no statement about the count.
        if (longest < kPeriod) {
            EXPECT_EQ(reads, atStart);
        }
        channel.StopHeartbeat();
    }
}

// The kernel's ids of this process's threads.
std::set<pid_t> Threads()
{
    // Linux lists one numeric entry per thread here. The dot entries are skipped because std::stoi
    // would throw on them. The set stays empty if the folder cannot be opened.
    std::set<pid_t> threads;
    if (DIR* folder = ::opendir("/proc/self/task")) {
        while (const dirent* entry = ::readdir(folder))
            if (entry->d_name[0] != '.')
                threads.insert(pid_t(std::stoi(entry->d_name)));
        ::closedir(folder);
    }
    return threads;
}

TEST_F(GenCPHeartbeat, ShorterPeriodWakesTheWaitingThread)
{
    auto device = NewDevice(kPrivilegeCapability);
    ScriptedControlChannel channel(device);
    // Far longer than the five seconds WaitFor allows, so a read seen below must come from the
    // shortened period.
    channel.SetHeartbeatPeriod(60000);
    // Taken before the start, so that threads which appear later can be told from those already
    // there.
    const std::set<pid_t> before = Threads();
    channel.StartHeartbeat();
    const size_t atStart = device->ReadsOf(Registers::kAccessPrivilege);
    // Only a thread already asleep for the long period shows the wake-up: one that had not begun
    // its wait would find the short period by itself. Every new thread asleep, steadily.
    EXPECT_TRUE(llk::test::HoldsSteadily([&] {
        // Without the second flag, a moment in which no new thread exists yet would pass as
        // everything being asleep.
        bool all = true, any = false;
        for (pid_t thread : Threads())
            if (!before.count(thread)) {
                any = true;
                all = all && llk::test::Sleeping(thread);
            }
        return any && all;
    })) << "the heartbeat thread never waited";
    channel.SetHeartbeatPeriod(20);
    EXPECT_TRUE(WaitFor([&] { return device->ReadsOf(Registers::kAccessPrivilege) > atStart; }));
    channel.StopHeartbeat();
}

TEST_F(GenCPHeartbeat, PausedHeartbeatDoesNotRead)
{
    auto device = NewDevice(kPrivilegeCapability);
    ScriptedControlChannel channel(device);
    channel.SetHeartbeatPeriod(20);
    channel.StartHeartbeat();
    channel.PauseHeartbeat();
    // A read already under way when pausing may still finish.
    std::this_thread::sleep_for(50ms);
    const size_t paused = device->ReadsOf(Registers::kAccessPrivilege);
    // Ten periods of 20 ms, enough for a heartbeat that was not really paused to show itself.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(device->ReadsOf(Registers::kAccessPrivilege), paused);
    channel.ResumeHeartbeat();
    EXPECT_TRUE(WaitFor([&] { return device->ReadsOf(Registers::kAccessPrivilege) > paused; }));
    channel.StopHeartbeat();
}

TEST_F(GenCPHeartbeat, LostPrivilegeDisconnectsUntilStop)
{
    auto device = NewDevice(kPrivilegeCapability);
    ScriptedControlChannel channel(device);
    channel.SetHeartbeatPeriod(20);
    channel.StartHeartbeat();
    // Changed behind the channel's back, so the thread finds out at its next privilege read. It
    // does not count as a write of the channel below.
    device->WriteUInt32(Registers::kAccessPrivilege, 0); // another host took over
    // An assertion rather than an expectation, since the checks that follow make sense only once
    // the loss has been noticed.
    ASSERT_TRUE(WaitFor([&] {
        return m_pLogger->Contains("Connection to device lost (Reason: Access privilege lost unexpectedly.");
    }));
    uint32_t value;
    ExpectFailure([&] { channel.ReadMemory(0x100, &value, sizeof(value), 100); },
                  "Connectivity to device was lost.", -1001);
    // Losing the connection does not return the heartbeat to the stopped state; StopHeartbeat has
    // to be called first.
    ExpectFailure([&] { channel.StartHeartbeat(); }, "Heartbeat already running.", -1001);
    // The device is left as it is.
    EXPECT_EQ(device->WritesTo(Registers::kAccessPrivilege), 1u);
    EXPECT_EQ(device->ReadUInt64(Registers::kDeviceConfiguration) & 1, 1u);

    channel.StopHeartbeat();
    EXPECT_TRUE(channel.IsHeartbeatStopped());
    // Still one write: stopping after a loss does not touch the privilege, which may belong to
    // another host by now.
    EXPECT_EQ(device->WritesTo(Registers::kAccessPrivilege), 1u);
    // Stopping has lifted the disconnected state. If it had not, this read would throw and fail
    // the test.
    channel.ReadMemory(0x100, &value, sizeof(value), 100);
}

TEST_F(GenCPHeartbeat, FailedPrivilegeReadDisconnects)
{
    auto device = NewDevice(kPrivilegeCapability);
    ScriptedControlChannel channel(device);
    channel.SetHeartbeatPeriod(20);
    channel.StartHeartbeat();
    // The test thread sends no request after the start, so it is the heartbeat's own read that
    // goes unanswered.
    device->Script(SimulatedDevice::Silence());
    EXPECT_TRUE(WaitFor([&] {
        return m_pLogger->Contains("Connection to device lost (Reason: Error while executing a request.");
    }));
    channel.StopHeartbeat();
}

TEST_F(GenCPHeartbeat, DestroyingTheChannelGivesThePrivilegeBack)
{
    auto device = NewDevice(kPrivilegeCapability);
    {
        ScriptedControlChannel channel(device);
        channel.SetHeartbeatPeriod(20);
        channel.StartHeartbeat();
        // One and a half periods, so that the destructor usually meets a heartbeat that has
        // already been at work.
        std::this_thread::sleep_for(30ms);
    }
    // The device is declared outside the inner scope, so its registers can still be examined once
    // the channel is gone.
    EXPECT_EQ(device->ReadUInt32(Registers::kAccessPrivilege), 0u);
    EXPECT_EQ(device->ReadUInt64(Registers::kDeviceConfiguration) & 1, 0u);
}

} // namespace
} // namespace GenCPTest
