// The stream agent against the fake camera, inside a pair of network
// namespaces the test makes (root only; skipped otherwise): frames with the
// camera's geometry, a lossy run with incomplete frames and resend requests,
// multicast with a second, read-only receiver, and an acquisition of a fixed
// number of frames that stops by itself.
#include "Descriptor.h"
#include "EventMailbox.h"
#include "GvcpTestDevice.h"
#include "GvspSimulator.h"
#include "ResultCodes.h"
#include "StreamAgent.h"
#include "StreamBuffer.h"
#include "StreamTestbed.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <llk/AutoreleasePool.h>
#include <memory>
#include <sched.h>
#include <string>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace gige;

namespace {

using test::StreamTestbed;
constexpr uint32_t kCamera = test::kStreamCamera;
constexpr uint32_t kHost = test::kStreamHost;
// Registers of the fake camera that the tests use through GvcpTestDevice. Writing 1 to 0x124 sets
// the frames going and writing 0 ends them; the other three are read before any buffer is made,
// because they give the payload size.
constexpr uint32_t kRegWidth = 0x100;
constexpr uint32_t kRegHeight = 0x104;
constexpr uint32_t kRegAcquisition = 0x124;
constexpr uint32_t kRegPixelFormat = 0x128;

// One stream agent with its buffers and NEW_BUFFER mailbox.
class Receiver
{
public:
    // Access mode 0 makes the controlling stream and 2 the read-only one of the multicast test. A
    // constructor cannot report failure, so when no agent is made it leaves agent and mailbox null
    // and the buffer list empty; each test has to assert that agent is not null before it goes on.
    Receiver(pStreamDevice* device, int32_t accessMode, size_t bufferSize, size_t bufferCount)
    {
        tStreamAgentSettings settings;
        settings.burstSize = 64;
        int32_t code = 0;
        agent = cStreamAgent::New(kHost, accessMode, device, settings, 0, &code);
        EXPECT_NE(agent, nullptr) << code;
        if (!agent)
            return;
        // The thread has to be up before the first Call below, hence the wait of at most 5
        // seconds.
        EXPECT_EQ(agent->Start(), 0u);
        EXPECT_EQ(agent->WaitStarted(5000), 0);
        mailbox = llk::Retained(llk::gige::cDescriptorMailbox::New(16));
        tStreamEventRequest event{mailbox, 0, nullptr, nullptr, nullptr};
        EXPECT_EQ(agent->Call(kStreamRegisterEvent, EVENT_NEW_BUFFER, &event), 0);
        for (size_t i = 0; i < bufferCount; ++i) {
            // The handles are consecutive, ...01 to ...04 for four buffers. NEW_BUFFER records
            // carry only such a number, and Next() turns it back into the pointer kept here.
            cStreamBuffer* b = cStreamBuffer::NewAllocated(bufferSize, nullptr);
            b->SetHandle(0x0600000000000001ull + i);
            buffers.push_back(b);
            tStreamBufferRequest r{b, 0, 0, 0};
            // This one call is enough to put a new buffer in play: the tests start filling buffers
            // without queuing them again. Code 4 in Requeue() is for a buffer that has been
            // delivered once.
            EXPECT_EQ(agent->Call(kStreamQueues, 1, &r), 0);
        }
    }

    // Runs also after a constructor that made no agent, hence the null checks. The agent is
    // stopped and released first, because its thread works with the mailbox and the buffers until
    // then; Join is called only when the stop request was accepted.
    ~Receiver()
    {
        if (agent) {
            if (agent->RequestStop() == 0)
                agent->Join(0);
            agent->Release();
        }
        if (mailbox)
            mailbox->Release();
        for (cStreamBuffer* b : buffers)
            b->Release();
    }

    // The default count, all ones, is one no test can reach, so the acquisition lasts until
    // Stop(). A smaller count, such as 5, makes it end by itself.
    int32_t Start(uint64_t frames = ~uint64_t(0))
    {
        tStreamAcquisitionRequest r{frames, 0};
        return agent->Call(kStreamAcquisition, 6, &r);
    }
    // Gives 0 while an acquisition runs. After one that has ended by its frame count it gives
    // GC_ERR_RESOURCE_IN_USE, as the five-frame test expects.
    int32_t Stop()
    {
        tStreamAcquisitionRequest r{0, 0};
        return agent->Call(kStreamAcquisition, 7, &r);
    }
    // Writes one 4-byte register of the agent, not of the camera. The offset counts from
    // 0xF0000000, so 0x70 becomes address 0xF0000070. The entry points at the parameter itself,
    // which lives until Call has returned.
    int32_t WriteRegister(uint32_t offset, uint32_t value)
    {
        PORT_REGISTER_STACK_ENTRY e{0xF0000000ull + offset, &value, 4};
        tStreamRegisterRequest r{&e, 1, 0};
        return agent->Call(kStreamWriteRegisters, 0, &r);
    }
    bool Grabbing()
    {
        uint8_t grabbing = 0;
        size_t size = 1;
        tStreamInfoRequest r{STREAM_INFO_IS_GRABBING, nullptr, &grabbing, &size};
        agent->Call(kStreamInfo, 0, &r);
        return grabbing != 0;
    }
    tStreamStatisticsSnapshot Statistics()
    {
        tStreamStatisticsSnapshot s{};
        agent->Call(kStreamStatistics, 0, &s);
        return s;
    }

    // The next delivered buffer within the time, or null.
    cStreamBuffer* Next(uint32_t ms)
    {
        llk::gige::cDescriptor* record = nullptr;
        // A timeout ends here: any result but 0 means that no record was taken.
        if (mailbox->WaitTake(&record, &ms) != 0)
            return nullptr;
        uint64_t handle = 0;
        size_t size = sizeof handle;
        // Item 0 of the record is the buffer's handle. A handle that belongs to none of this
        // receiver's buffers gives null like a timeout, so the caller's one null check covers
        // both.
        if (!record->GetData(0, &handle, &size))
            return nullptr;
        for (cStreamBuffer* b : buffers)
            if (b->Handle() == handle)
                return b;
        return nullptr;
    }
    // Gives a delivered buffer back for filling. Without it a receiver with four buffers could
    // take four frames and no more, so the long loops call it for every frame.
    int32_t Requeue(cStreamBuffer* b)
    {
        tStreamBufferRequest r{b, 0, 0, 0};
        return agent->Call(kStreamQueues, 4, &r);
    }

    cStreamAgent* agent = nullptr;
    llk::gige::cDescriptorMailbox* mailbox = nullptr;
    // Holds the test's own reference to each buffer until the destructor; the pointers Next()
    // returns come from here and must not be released by the caller.
    std::vector<cStreamBuffer*> buffers;
};

struct Geometry {
    uint32_t width = 0, height = 0, format = 0;
};

// Uses EXPECT because ASSERT macros can only return from a void function. A failed read marks the
// test as failed and leaves that field at 0.
Geometry ReadGeometry(GvcpTestDevice& camera)
{
    Geometry g;
    EXPECT_EQ(camera.Read(kRegWidth, &g.width), 0);
    EXPECT_EQ(camera.Read(kRegHeight, &g.height), 0);
    EXPECT_EQ(camera.Read(kRegPixelFormat, &g.format), 0);
    return g;
}

TEST(StreamAgentNet, FiftyFramesFromTheFakeCamera)
{
    REQUIRE_TESTBED();
    StreamTestbed bed("");
    ASSERT_TRUE(bed.ok());
    llk::cAutoreleasePool pool;
    GvcpTestDevice camera(kCamera);
    ASSERT_TRUE(camera.ok());
    const Geometry g = ReadGeometry(camera);
    ASSERT_EQ(g.format, 0x01080001u); // Mono8
    // Mono8 has one byte per pixel, so width times height is the whole payload. The assertion
    // above has to come first, since another format would need another size.
    const size_t payload = size_t(g.width) * g.height;
    Receiver rx(&camera, 0, payload, 4);
    ASSERT_NE(rx.agent, nullptr);
    ASSERT_EQ(rx.Start(), 0);
    // A second start while acquiring is refused and must leave the first one running; the frames
    // below show that it does.
    EXPECT_EQ(rx.Start(), GC_ERR_RESOURCE_IN_USE);
    // Start() alone has already written the host's address into the camera, before the camera is
    // told to send anything.
    uint32_t scda = 0;
    ASSERT_EQ(camera.Read(kRegStreamDestination, &scda), 0);
    EXPECT_EQ(scda, kHost);
    ASSERT_EQ(camera.Write(kRegAcquisition, 1), 0);
    int complete = 0;
    uint64_t lastFrameId = 0;
    std::vector<uint8_t> previous;
    bool changes = false;
    for (int i = 0; i < 50; ++i) {
        cStreamBuffer* b = rx.Next(5000);
        ASSERT_NE(b, nullptr) << "frame " << i;
        const tBufferInfoBlock facts = b->Snapshot();
        // With the start value 0 the first ID must be at least 1. IDs have to grow but may skip,
        // so a lost frame does not fail the test.
        EXPECT_GT(facts.frameId, lastFrameId);
        lastFrameId = facts.frameId;
        // Only complete frames are checked in detail. Up to five of the fifty may be incomplete,
        // because the limit below is 45.
        if (facts.status == kBufferStatusComplete) {
            ++complete;
            EXPECT_EQ(facts.sizeFilled, payload);
            EXPECT_EQ(facts.width, g.width);
            EXPECT_EQ(facts.height, g.height);
            EXPECT_EQ(facts.pixelFormat, g.format);
            EXPECT_EQ(facts.deliveredImageHeight, g.height); // the camera's trailer says 0
            std::vector<uint8_t> pixels(b->Base(), b->Base() + payload);
            // Compares with the last complete frame. One difference in the whole run is enough,
            // and the flag is never reset.
            if (!previous.empty() && pixels != previous)
                changes = true;
            previous = std::move(pixels);
        }
        // Comes after the pixels were copied: once queued, the buffer may be overwritten by a
        // later frame.
        ASSERT_EQ(rx.Requeue(b), 0);
    }
    camera.Write(kRegAcquisition, 0);
    EXPECT_GE(complete, 45);
    EXPECT_TRUE(changes) << "the camera's picture moves from frame to frame";
    const tStreamStatisticsSnapshot s = rx.Statistics();
    EXPECT_GE(s.frameDelivered, uint32_t(complete));
    EXPECT_EQ(s.packetErrors, 0u);
    ASSERT_EQ(rx.Stop(), 0);
    // Starts at 1 so that the 0 expected below must come from the camera: stopping the stream
    // clears its port register.
    uint32_t scp = 1;
    ASSERT_EQ(camera.Read(kRegStreamHostPort, &scp), 0);
    EXPECT_EQ(scp, 0u);
}

TEST(StreamAgentNet, LossyCameraGivesIncompleteFramesAndResendRequests)
{
    REQUIRE_TESTBED();
    StreamTestbed bed("-r 20");
    ASSERT_TRUE(bed.ok());
    llk::cAutoreleasePool pool;
    GvcpTestDevice camera(kCamera);
    ASSERT_TRUE(camera.ok());
    const Geometry g = ReadGeometry(camera);
    Receiver rx(&camera, 0, size_t(g.width) * g.height, 4);
    ASSERT_NE(rx.agent, nullptr);
    ASSERT_EQ(rx.Start(), 0);
    ASSERT_EQ(camera.Write(kRegAcquisition, 1), 0);
    int incomplete = 0;
    // Every frame must still be delivered, complete or not; a lost packet may not hold back a
    // buffer. One incomplete frame in fifteen is enough for the check after the loop.
    for (int i = 0; i < 15; ++i) {
        cStreamBuffer* b = rx.Next(5000);
        ASSERT_NE(b, nullptr) << "frame " << i;
        const tBufferInfoBlock facts = b->Snapshot();
        if (facts.status != kBufferStatusComplete) {
            ++incomplete;
            // Status and flag have to agree, and the filled size must stay within the buffer even
            // when parts of the frame are missing.
            EXPECT_TRUE(facts.flags & kBufferIsIncomplete);
            EXPECT_LE(facts.sizeFilled, b->Size());
        }
        ASSERT_EQ(rx.Requeue(b), 0);
    }
    camera.Write(kRegAcquisition, 0);
    EXPECT_GT(incomplete, 0);
    const tStreamStatisticsSnapshot s = rx.Statistics();
    // The resend traffic is checked from both ends: the agent's count of packets it asked for and
    // the requests the camera device has seen. Dropped and shoved frames are added up because
    // either kind will do.
    EXPECT_GT(s.packetRequested, 0u);
    EXPECT_GT(camera.resendRequests(), 0u);
    EXPECT_GT(s.frameDropped + s.frameShoved, 0u);
    EXPECT_EQ(rx.Stop(), 0);
}

TEST(StreamAgentNet, MulticastWithAReadOnlySecondReceiver)
{
    REQUIRE_TESTBED();
    StreamTestbed bed("");
    ASSERT_TRUE(bed.ok());
    llk::cAutoreleasePool pool;
    GvcpTestDevice camera(kCamera);
    ASSERT_TRUE(camera.ok());
    // The second device object for the same camera, made with false, goes with access mode 2
    // below; the controlling stream keeps the first one.
    GvcpTestDevice monitor(kCamera, false);
    const Geometry g = ReadGeometry(camera);
    const size_t payload = size_t(g.width) * g.height;
    Receiver control(&camera, 0, payload, 4);
    Receiver readOnly(&monitor, 2, payload, 4);
    ASSERT_NE(control.agent, nullptr);
    ASSERT_NE(readOnly.agent, nullptr);
    // A read-only stream needs a group the controller set up.
    EXPECT_EQ(readOnly.Start(), GC_ERR_ACCESS_DENIED);
    // Register 0x70 turns multicast on, and a read-only stream may not do that either. The
    // controller does it next, before its own start, because the start is what writes the
    // destination into the camera.
    EXPECT_EQ(readOnly.WriteRegister(0x70, 1), GC_ERR_ACCESS_DENIED);
    ASSERT_EQ(control.WriteRegister(0x70, 1), 0);
    ASSERT_EQ(control.Start(), 0);
    uint32_t scda = 0;
    ASSERT_EQ(camera.Read(kRegStreamDestination, &scda), 0);
    EXPECT_EQ(scda, 0xEFFF0F31u);
    // The same call that was refused above succeeds now that the camera holds a group address.
    ASSERT_EQ(readOnly.Start(), 0);
    ASSERT_EQ(camera.Write(kRegAcquisition, 1), 0);
    // The receivers are read one after the other, so the read-only one may have filled its buffers
    // while the first was being served. Three complete frames of five are enough for each.
    for (Receiver* rx : {&control, &readOnly}) {
        int complete = 0;
        for (int i = 0; i < 5; ++i) {
            cStreamBuffer* b = rx->Next(5000);
            ASSERT_NE(b, nullptr);
            complete += b->Snapshot().status == kBufferStatusComplete;
            ASSERT_EQ(rx->Requeue(b), 0);
        }
        EXPECT_GE(complete, 3);
    }
    camera.Write(kRegAcquisition, 0);
    // The read-only receiver stops first, while the controller's group is still set up.
    EXPECT_EQ(readOnly.Stop(), 0);
    EXPECT_EQ(control.Stop(), 0);
}

TEST(StreamAgentNet, AcquisitionOfFiveFramesStopsByItself)
{
    REQUIRE_TESTBED();
    StreamTestbed bed("");
    ASSERT_TRUE(bed.ok());
    llk::cAutoreleasePool pool;
    GvcpTestDevice camera(kCamera);
    ASSERT_TRUE(camera.ok());
    const Geometry g = ReadGeometry(camera);
    // Eight buffers for five frames: nothing has to be requeued, and running out of buffers cannot
    // be what ends the acquisition.
    Receiver rx(&camera, 0, size_t(g.width) * g.height, 8);
    ASSERT_NE(rx.agent, nullptr);
    ASSERT_EQ(rx.Start(5), 0);
    ASSERT_EQ(camera.Write(kRegAcquisition, 1), 0);
    for (int i = 0; i < 5; ++i)
        ASSERT_NE(rx.Next(5000), nullptr) << "frame " << i;
    bool stopped = false;
    // The stop follows the fifth frame at some later moment, so it is polled: 1500 rounds of 20
    // ms, at most about 30 seconds.
    for (int i = 0; i < 1500 && !stopped; ++i) {
        stopped = !rx.Grabbing();
        if (!stopped)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    camera.Write(kRegAcquisition, 0);
    EXPECT_TRUE(stopped);
    // Both start at 1, so the zeros must be read from the camera. An acquisition that ends by
    // itself has to clear port and destination just as Stop() does.
    uint32_t scp = 1, scda = 1;
    ASSERT_EQ(camera.Read(kRegStreamHostPort, &scp), 0);
    ASSERT_EQ(camera.Read(kRegStreamDestination, &scda), 0);
    EXPECT_EQ(scp, 0u);
    EXPECT_EQ(scda, 0u);
    // Nothing is left to stop, and the call says so with an error code.
    EXPECT_EQ(rx.Stop(), GC_ERR_RESOURCE_IN_USE);
}

// The calling thread, and the threads it starts meanwhile, without the
// capability to open packet sockets: a stream agent made now cannot open its
// packet ring and receives through its UDP socket, the path it takes when the
// producer does not run as root. Capabilities are the thread's own.
class WithoutPacketSockets
{
public:
    // Clears only the effective bit and leaves the permitted one, which is what lets the
    // destructor raise the capability again. CAP_NET_RAW is number 13, so it sits in element 0
    // under mask 0x2000.
    WithoutPacketSockets()
    {
        ok_ = ::syscall(SYS_capget, &header_, saved_) == 0;
        __user_cap_data_struct reduced[2];
        std::memcpy(reduced, saved_, sizeof reduced);
        reduced[CAP_TO_INDEX(CAP_NET_RAW)].effective &= ~CAP_TO_MASK(CAP_NET_RAW);
        // Skipped when capget failed, so that a set that was never read is not installed; ok_ then
        // stays false and the destructor restores nothing.
        ok_ = ok_ && ::syscall(SYS_capset, &header_, reduced) == 0;
    }
    // Must run on the thread that ran the constructor, because capset with pid 0 changes the
    // calling thread alone.
    ~WithoutPacketSockets()
    {
        if (ok_)
            ::syscall(SYS_capset, &header_, saved_);
    }
    bool ok() const { return ok_; }

private:
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    // Two elements, because version 3 of the interface splits the 64 capability bits into two
    // 32-bit halves.
    __user_cap_data_struct saved_[2] = {};
    bool ok_ = false;
};

// The packet sockets open in the calling thread's network namespace.
size_t PacketSockets()
{
    // Goes through thread-self because a namespace can belong to one thread alone. The first line
    // of the list is a heading and is not counted; an unreadable list has no lines and gives 0
    // instead of wrapping below zero.
    std::ifstream list("/proc/thread-self/net/packet");
    size_t lines = 0;
    for (std::string line; std::getline(list, line);)
        ++lines;
    return lines > 0 ? lines - 1 : 0;
}

// Our own camera, which answers PACKETRESEND: every frame loses a packet on
// the way and the resent copy completes it. Neither a datagram from another
// port of the camera's host nor one too short for a GVSP header is taken for
// stream data (the short one is not even counted as an error). Both receive
// paths: the packet ring of a root process and the UDP socket.
TEST(StreamAgentNet, ResentPacketsRescueFramesFromTheSimulator)
{
    REQUIRE_TESTBED();
    for (const bool ring : {true, false}) {
        SCOPED_TRACE(ring ? "packet ring" : "UDP socket");
        StreamTestbed bed(nullptr);
        ASSERT_TRUE(bed.ok());
        llk::cAutoreleasePool pool;
        GvspSimulator camera(kHost);
        ASSERT_TRUE(camera.ok());
        const uint32_t width = 512, height = 64;
        // Lives outside the block below, so the receiver outlasts the reduced capabilities. The
        // agent's thread is started in the receiver's constructor and inherits the reduced set;
        // the test's own thread has its rights back when the block ends.
        std::unique_ptr<Receiver> made;
        {
            std::unique_ptr<WithoutPacketSockets> socketOnly;
            if (!ring) {
                socketOnly = std::make_unique<WithoutPacketSockets>();
                ASSERT_TRUE(socketOnly->ok());
            }
            made = std::make_unique<Receiver>(&camera, 0, width * height, 4);
        }
        Receiver& rx = *made;
        ASSERT_NE(rx.agent, nullptr);
        ASSERT_EQ(rx.Start(), 0);
        ASSERT_TRUE(camera.Streaming());
        // Shows that the intended path is really in use; otherwise both rounds could run over the
        // same one unnoticed.
        EXPECT_EQ(PacketSockets(), ring ? 1u : 0u);
        for (uint16_t block = 1; block <= 10; ++block) {
            // Carries an ID of its own, 101 for block 1, so a frame opened by it would show up in
            // the frame ID check below.
            camera.SendForeignLeader(block + 100, width, height);
            // Seven bytes, one short of the 8-byte GVSP header, and sent just before the real
            // frame.
            camera.SendDatagram({0x00, 0x00, uint8_t(block), 0x01, 0x01, 0x00, 0x00});
            // The list names the packet to lose, a different one each time: 4 for block 1, up to
            // 13 for block 10.
            camera.SendFrame(block, width, height, {uint32_t(3 + block)});
            cStreamBuffer* b = rx.Next(5000);
            ASSERT_NE(b, nullptr) << "frame " << block;
            const tBufferInfoBlock facts = b->Snapshot();
            EXPECT_EQ(facts.status, kBufferStatusComplete) << "frame " << block;
            EXPECT_EQ(facts.frameId, block);
            // Compares the pixels as well, since a resent packet written to the wrong place would
            // still give a complete frame.
            EXPECT_TRUE(camera.Matches(block, b->Base(), size_t(facts.sizeFilled))) << "frame " << block;
            ASSERT_EQ(rx.Requeue(b), 0);
        }
        const tStreamStatisticsSnapshot s = rx.Statistics();
        EXPECT_EQ(s.frameDelivered, 10u);
        EXPECT_EQ(s.frameRescued, 10u);
        EXPECT_EQ(s.packetResent, 10u);
        // The only count with a lower limit: a packet may be asked for more than once, while ten
        // frames give exactly ten rescues and ten resent packets.
        EXPECT_GE(s.packetRequested, 10u);
        EXPECT_EQ(s.frameUnderrun, 0u);
        EXPECT_EQ(s.packetErrors, 0u);
        EXPECT_EQ(rx.Stop(), 0);
    }
}

// The packet size test finds the largest test packet that gets through by
// bisection and leaves it in the camera with the do-not-fragment bit.
TEST(StreamAgentNet, PacketSizeTestConvergesToThePathLimit)
{
    REQUIRE_TESTBED();
    StreamTestbed bed(nullptr);
    ASSERT_TRUE(bed.ok());
    llk::cAutoreleasePool pool;
    GvspSimulator camera(kHost);
    ASSERT_TRUE(camera.ok());
    // One small buffer is enough, because no frame is received in this test.
    Receiver rx(&camera, 0, 1000, 1);
    ASSERT_NE(rx.agent, nullptr);
    // Writing 1 to 0x68 starts the size test, and the register reads 0 once it is over. Until then
    // an acquisition cannot start, as the next line checks.
    ASSERT_EQ(rx.WriteRegister(0x68, 1), 0);
    EXPECT_EQ(rx.Start(), GC_ERR_RESOURCE_IN_USE);
    uint32_t running = 1;
    // Polls for at most 400 rounds of 25 ms, about 10 seconds. The start value 1 makes the loop
    // read the register at least once.
    for (int i = 0; i < 400 && running; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        PORT_REGISTER_STACK_ENTRY e{0xF0000068, &running, 4};
        tStreamRegisterRequest r{&e, 1, 0};
        ASSERT_EQ(rx.agent->Call(kStreamReadRegisters, 0, &r), 0);
    }
    ASSERT_EQ(running, 0u);
    uint32_t size = 0;
    // 0x64 gives the size found, without flag bits; the camera's own register holds the same size
    // with the do-not-fragment bit added.
    PORT_REGISTER_STACK_ENTRY e{0xF0000064, &size, 4};
    tStreamRegisterRequest r{&e, 1, 0};
    ASSERT_EQ(rx.agent->Call(kStreamReadRegisters, 0, &r), 0);
    EXPECT_EQ(size, GvspSimulator::kPathLimit);
    EXPECT_EQ(camera.PacketSizeRegister(), GvspSimulator::kPathLimit | kPacketSizeDoNotFragment);
    // The test packets must not leave the camera with a stream set up.
    EXPECT_FALSE(camera.Streaming());
}

} // namespace
