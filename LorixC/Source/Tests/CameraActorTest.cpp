// The camera's proxy and actor on the test producer, inside the process: the open flag, the
// pseudo registers and remote-device events of each transport kind.
#include "CameraActor.h"

#include "Aggregate.h"
#include "CameraProxy.h"
#include "CoreFixture.h"
#include "Producer.h"
#include "llk/String.h"

#include <chrono>
#include <cstring>
#include <thread>

namespace lrx::test {
namespace {

// Runs a camera proxy and its actor against producers loaded into the test process and checks what
// gets through. The fixture opens an interface, finds its first device and builds the proxy on it,
// but leaves the camera unmarked, so a test calls MarkOpen() before its requests. Events are
// provoked by a register write and arrive later, so the tests poll the actor's pseudo registers
// for them, within a limit. Teardown goes the other way: camera, interface, aggregate.
constexpr uint64_t kTestEventRegister = 0x120; // writing N makes the camera send event N
// Both 32-bit halves are non-zero and different (1 and 2), so a swapped or cut-off half fails the
// comparison. The whole must not be zero, since WaitForSlot takes zero for an event still to come.
constexpr uint64_t kTestEventTimestamp = 0x0000000100000002ull;

class CameraActorTest : public CoreTest
{
protected:
    // A failed ASSERT leaves only this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE.
    // Otherwise they would go on with a null camera_.
    void Open(const char* variant, uint32_t access)
    {
        aggregate_ = llk::Retained(cAggregate::New(ProducerPath(variant).c_str(), global_));
        ASSERT_NE(aggregate_, nullptr);
        cProducer* producer = aggregate_->Producer();
        char id[64] = {};
        size_t size = sizeof id;
        ASSERT_TRUE(producer->TLGetInterfaceID(0, id, &size));
        ASSERT_TRUE(producer->TLOpenInterface(id, &iface_));
        bool8_t changed = 0;
        ASSERT_TRUE(producer->IFUpdateDeviceList(iface_, &changed, 0));
        // The size is passed by address, and the interface call may have changed it, so it gets
        // the full buffer length again.
        size = sizeof id;
        ASSERT_TRUE(producer->IFGetDeviceID(iface_, 0, id, &size));
        // Starts as a failure, so a New that never sets the code cannot pass for success.
        int32_t code = -1;
        camera_ =
            llk::Retained(cCameraProxy::New(nullptr, global_->Intern(id), aggregate_, iface_, access, &code));
        ASSERT_EQ(code, 0);
        ASSERT_NE(camera_, nullptr);
    }
    void TearDown() override
    {
        llk::ReleaseField(camera_);
        // The camera closes before its interface, as the library orders it.
        pool_.Drain();
        // Null when Open stopped early or the test has closed the interface itself. A handle that
        // is set implies aggregate_ is set too, so it needs no check of its own.
        if (iface_)
            aggregate_->Producer()->IFClose(iface_);
        llk::ReleaseField(aggregate_);
        CoreTest::TearDown();
    }
    int32_t Width(int64_t* value)
    {
        return camera_->GetFeature("Width", LrxFeatureDataInt, value, 8, nullptr);
    }
    // Polls up to 500 times with 10 ms between, about five seconds. Every non-zero code counts as
    // not ready yet, so a lasting error also ends in false.
    bool FeaturesReady()
    {
        int64_t width = 0;
        for (int i = 0; i < 500; ++i) {
            if (Width(&width) == 0)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    // Bits above the 16-bit id vary the event: 0x10000 asks for 64-bit block ids, 0x40000 for
    // oversized data. Success means the register write was done, not that the event has arrived.
    int32_t Fire(uint32_t id)
    {
        uint32_t done = 0;
        return camera_->WriteMemory(kTestEventRegister, &id, 4, &done);
    }
    // The event slot's {timestamp, frame id} through the pseudo registers, waited for (bounded).
    bool WaitForSlot(uint32_t slot, uint64_t values[2])
    {
        for (int i = 0; i < 500; ++i) {
            uint64_t done = 0;
            // Slots are 16 bytes apart from 0x38: slot 1 is at 0x48, slot 31 at 0x228. Event 40000
            // + N fills slot N. A slot filled earlier returns at once with its old values.
            if (camera_->Actor()->Read(0, 0x38 + 16 * slot, 16, values, &done) == 0 && values[0] != 0)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    cAggregate* aggregate_ = nullptr;
    IF_HANDLE iface_ = nullptr;
    cCameraProxy* camera_ = nullptr;
};

TEST_F(CameraActorTest, RequestsWaitForTheOpenMark)
{
    ASSERT_NO_FATAL_FAILURE(Open("TestProducerU3V", kAccessFull));
    int64_t width = 0;
    char bytes[4];
    uint32_t done = 0;
    EXPECT_EQ(Width(&width), llk::kClosed);
    EXPECT_EQ(camera_->ReadMemory(0, bytes, 4, &done), llk::kClosed);
    ASSERT_EQ(camera_->MarkOpen(), 0);
    // The open mark lets requests in, but the features may need longer, hence the wait before
    // Width is checked.
    ASSERT_TRUE(FeaturesReady());
    EXPECT_EQ(Width(&width), 0);
    EXPECT_EQ(width, 64);
    EXPECT_EQ(camera_->ReadMemory(0, bytes, 4, &done), 0);
    EXPECT_EQ(done, 4u);
    ASSERT_EQ(camera_->Close(), 0);
}

TEST_F(CameraActorTest, UnknownSubtagsAreRefused)
{
    ASSERT_NO_FATAL_FAILURE(Open("TestProducerU3V", kAccessFull));
    ASSERT_EQ(camera_->MarkOpen(), 0);
    tMemoryRecord memory{0, 4, nullptr};
    // The camera is already marked open, so kClosed here comes from the subtag and not from the
    // open flag.
    EXPECT_EQ(camera_->SendRequest(kReqCameraMemory, 3, &memory, 0, 0), llk::kClosed);
    tRegisterRecord registers{nullptr, nullptr, 0};
    EXPECT_EQ(camera_->SendRequest(kReqCameraRegisters, 16, &registers, 0, 0), llk::kClosed);
}

struct tPseudoCase
{
    const char* what;
    bool write;
    uint64_t address;
    uint64_t length;
    int32_t code;
};

TEST_F(CameraActorTest, PseudoRegisters)
{
    ASSERT_NO_FATAL_FAILURE(Open("TestProducerGEV", kAccessFull));
    ASSERT_EQ(camera_->MarkOpen(), 0);
    cCameraActor* actor = camera_->Actor();
    const tPseudoCase cases[] = {
        {"short forwarded read", false, 0x00, 2, LrxErrorMoreData},
        {"read inside a forwarded register", false, 0x02, 2, LrxErrorMoreData},
        {"current address is read-only", true, 0x00, 4, LrxErrorInvalidAccess},
        {"short persistent write", true, 0x0C, 2, LrxErrorInvalidParameter},
        {"short configuration write", true, 0x18, 2, LrxErrorMoreData},
        {"event values are read-only", true, 0x20, 8, LrxErrorInvalidAccess},
        {"persistent mask", true, 0x10, 4, 0},
        {"apply reads zeros", false, 0x1C, 4, 0},
        {"part of a timestamp", false, 0x22, 4, 0},
    };
    for (const tPseudoCase& c : cases) {
        uint8_t buffer[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
        uint64_t done = 0;
        const int32_t code = c.write ? actor->Write(0, c.address, c.length, buffer, &done)
                                     : actor->Read(0, c.address, c.length, buffer, &done);
        EXPECT_EQ(code, c.code) << c.what;
        if (!c.write && code == 0) {
            EXPECT_EQ(buffer[0], 0) << c.what;
        }
    }
    // Forwarded registers reach the camera's own addresses, bytes as the camera has them.
    const uint8_t address[4] = {192, 168, 1, 20};
    uint32_t done = 0;
    // Written at the camera's address 0x24 and read back at pseudo address 0x00. The mask below
    // goes the other way, from pseudo address 0x10 to the camera's 0x65C.
    ASSERT_EQ(camera_->WriteMemory(0x24, address, 4, &done), 0);
    uint8_t read[4] = {};
    uint64_t moved = 0;
    EXPECT_EQ(actor->Read(0, 0x00, 4, read, &moved), 0);
    EXPECT_EQ(std::memcmp(read, address, 4), 0);
    const uint8_t mask[4] = {255, 255, 0, 0};
    EXPECT_EQ(actor->Write(0, 0x10, 4, mask, &moved), 0);
    EXPECT_EQ(camera_->ReadMemory(0x65C, read, 4, &done), 0);
    EXPECT_EQ(std::memcmp(read, mask, 4), 0);
}

TEST_F(CameraActorTest, Usb3VisionEventsUseTheGenCPLayout)
{
    // USB3 Vision event data: id at 2, a 64-bit timestamp at 4 and no block id.
    ASSERT_NO_FATAL_FAILURE(Open("TestProducerU3V", kAccessFull));
    ASSERT_EQ(camera_->MarkOpen(), 0);
    ASSERT_EQ(Fire(40001), 0);
    uint64_t values[2] = {};
    ASSERT_TRUE(WaitForSlot(1, values));
    EXPECT_EQ(values[0], kTestEventTimestamp);
    EXPECT_EQ(values[1], 0u);
}

TEST_F(CameraActorTest, GigEVisionEventsUseTheEventEntryLayout)
{
    ASSERT_NO_FATAL_FAILURE(Open("TestProducerGEV", kAccessFull));
    ASSERT_EQ(camera_->MarkOpen(), 0);
    ASSERT_EQ(Fire(40031), 0);
    uint64_t values[2] = {};
    ASSERT_TRUE(WaitForSlot(31, values));
    EXPECT_EQ(values[0], kTestEventTimestamp);
    EXPECT_EQ(values[1], 7u);
    // Entries with 64-bit block ids are 24 bytes long.
    ASSERT_EQ(Fire(40030 | 0x10000), 0);
    ASSERT_TRUE(WaitForSlot(30, values));
    EXPECT_EQ(values[0], kTestEventTimestamp);
    EXPECT_EQ(values[1], 0x0000000500000007ull);
    // Overflow and error events have registers of their own.
    ASSERT_EQ(Fire(0xFFFF), 0);
    uint64_t stamp = 0, moved = 0;
    for (int i = 0; i < 500 && stamp == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // The read has to succeed before the event arrives as well; it then gives a zero stamp and
        // the loop goes on.
        ASSERT_EQ(camera_->Actor()->Read(0, 0x2C, 8, &stamp, &moved), 0);
    }
    EXPECT_EQ(stamp, kTestEventTimestamp);
}

// Event data longer than the event's maximum is dropped, and the events after it come through,
// with the event listener's threads (USB3 Vision) and with the union listener (GigE Vision).
TEST_F(CameraActorTest, AnEventLargerThanItsMaximumIsDroppedAndTheNextComesThrough)
{
    for (const char* variant : {"TestProducerU3V", "TestProducerGEV"}) {
        SCOPED_TRACE(variant);
        ASSERT_NO_FATAL_FAILURE(Open(variant, kAccessFull));
        ASSERT_EQ(camera_->MarkOpen(), 0);
        ASSERT_EQ(Fire(40005 | 0x40000), 0);
        // Sent after the oversized event 5. Once slot 6 is filled, event 5 has had its turn, so
        // slot 5 is read without a wait of its own.
        ASSERT_EQ(Fire(40006), 0);
        uint64_t values[2] = {};
        EXPECT_TRUE(WaitForSlot(6, values));
        EXPECT_EQ(values[0], kTestEventTimestamp);
        // Starts non-zero, so the zero expected below must come from the read.
        uint64_t dropped[2] = {1, 1};
        uint64_t done = 0;
        EXPECT_EQ(camera_->Actor()->Read(0, 0x38 + 16 * 5, 16, dropped, &done), 0);
        EXPECT_EQ(dropped[0], 0u);
        ASSERT_EQ(camera_->Close(), 0);
        llk::ReleaseField(camera_);
        pool_.Drain();
        aggregate_->Producer()->IFClose(iface_);
        // Each round closes everything itself, in TearDown's order. The cleared handle keeps
        // TearDown from closing the interface a second time.
        iface_ = nullptr;
        llk::ReleaseField(aggregate_);
    }
}

TEST_F(CameraActorTest, StreamOnlyCameraKeepsEventsWithoutAMap)
{
    ASSERT_NO_FATAL_FAILURE(Open("TestProducerGEV", kAccessStreamOnly));
    ASSERT_EQ(camera_->MarkOpen(), 0);
    int64_t width = 0;
    // Stays closed even after MarkOpen, as this access mode has no feature map. Memory writes
    // still work, which is how the event is fired.
    EXPECT_EQ(Width(&width), llk::kClosed);
    ASSERT_EQ(Fire(40000), 0);
    uint64_t values[2] = {};
    ASSERT_TRUE(WaitForSlot(0, values));
    EXPECT_EQ(values[0], kTestEventTimestamp);
}

} // namespace
} // namespace lrx::test
