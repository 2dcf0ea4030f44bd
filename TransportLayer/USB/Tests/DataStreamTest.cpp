// The USB data stream module over a simulated camera behind umockdev, opened
// through the driver handler; driven through its GenTL-shaped operations
// with the module's mutex held, as the exports hold it.
#include "DataStream.h"

#include "CodeOf.h"
#include "Driver/LibUSBDriverHandler.h"
#include "FakeModules.h"
#include "KPX/System/SharedMutexGuard.h"
#include "KPX/TransportLayer/Base/Buffer.h"
#include "KPX/TransportLayer/Base/Event.h"
#include "KPX/TransportLayer/Base/EventData.h"
#include "KPX/TransportLayer/Base/FixedInfos.h"
#include "KPX/TransportLayer/USB/ModuleRegisterMap.h"
#include "LibUSBTestBed.h"
#include "Stream/StreamChannel.h"
#include "U3V/ControlChannel.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace {

using KPX::System::SharedMutexGuard;
using KPX::TransportLayer::Base::Buffer;
using KPX::TransportLayer::Base::BufferData;
using KPX::TransportLayer::Base::Info;
using KPX::TransportLayer::USB::DataStream;
using KPX::TransportLayer::USB::Settings;
using KpxTest::CodeOf;
// A steady clock does not jump when the system time is set, so the elapsed times below can be
// compared with limits.
typedef std::chrono::steady_clock Clock;

// Looks the register up by name in the module's own map, so the tests hold no addresses. An
// unknown name records a failure and gives 0; the test runs on, and the failure message names the
// node.
std::uint64_t Address(const char* node)
{
    for (const auto& slot : KPX::TransportLayer::USB::kDataStreamRegisters)
        if (std::strcmp(slot.node, node) == 0)
            return slot.address;
    ADD_FAILURE() << node;
    return 0;
}

// Copies a fixed-size answer into a T. A null info records a failure and leaves the zero value, so
// the caller's comparison still runs without touching a null pointer.
template <class T>
T Value(const boost::shared_ptr<const Info>& info)
{
    T value{};
    // Goes in as the room available; T therefore has to be the type the answer really has, such as
    // std::size_t for sizes and std::uint64_t for counters.
    std::size_t size = sizeof value;
    EXPECT_TRUE(info);
    if (info)
        info->GetData(&value, &size);
    return value;
}

std::string Text(const boost::shared_ptr<const Info>& info)
{
    // The array starts zeroed, so the result is an empty string when there is no info to copy.
    char text[256] = {};
    std::size_t size = sizeof text;
    EXPECT_TRUE(info);
    if (info)
        info->GetData(text, &size);
    return text;
}

// Owns the whole chain a stream needs, from the simulated camera over the driver handler and
// device to the stream, and offers locking helpers for the calls. A test calls Open first; the
// helpers dereference stream without a check.
class USBDataStream : public libusbtest::LibUSBTest
{
protected:
    void TearDown() override
    {
        // Released from the user down to the used: stream, device, handler, camera. The stream
        // goes before memory is cleared because it was given raw pointers into those vectors. Test
        // locals are already gone when the framework calls this, but not when Restart does.
        stream.reset();
        device.reset();
        handler.reset();
        camera.reset();
        memory.clear();
        buffers.clear();
        LibUSBTest::TearDown();
    }

    // A fresh bus for the next case of a table.
    void Restart()
    {
        // The framework calls TearDown once more after the test, this time on the fresh bus. The
        // pointers are then already empty, so resetting them again does nothing.
        TearDown();
        ASSERT_NO_FATAL_FAILURE(SetUp());
    }

    // Plugs the camera, opens it and builds the stream on its channel;
    // change adjusts the settings first.
    void Open(const u3vsim::CameraConfig& config = u3vsim::CameraConfig(),
              const std::function<void(Settings&)>& change = nullptr,
              const std::function<void(u3vsim::SimulatedCamera&)>& prepare = nullptr)
    {
        // The camera is plugged and prepared before the driver handler exists, so register values
        // set by prepare are in place when the device is opened and the stream is built.
        camera = bus->Plug(config);
        if (prepare)
            prepare(*camera);
        handler.reset(new KPX::U3VLib::LibUSB::DriverHandler());
        handler->Create("DEV_", 0, 0, 4, 60000, 50, 1000);
        // The device shows up in the list only after it has been enumerated, so the lookup is
        // repeated. On success it also fills deviceID, which the stream's own ID is built from.
        ASSERT_TRUE(libusbtest::WaitFor(
            [&] { return handler->GetDeviceList(nullptr)->FindDeviceID(config.serialNumber, deviceID); }));
        device = handler->OpenDevice(deviceID, false);
        ASSERT_TRUE(device && device->HasStreamChannel());
        // With a path that names no installed producer, the tests start from the same settings on
        // each machine, and change then alters only the fields a case is about.
        const boost::shared_ptr<Settings> settings = Settings::Read("/nonexistent/LorixUSBTL.cti");
        if (change)
            change(*settings);
        // The fixture keeps a reference to the parent beside the one passed to the stream; the
        // first test drops it to see the stream report a closed parent.
        parent.reset(new KpxFakes::FakeDevice());
        stream = DataStream::Create(settings, device->GetStreamChannel(), deviceID, parent);
        ASSERT_TRUE(stream);
    }

    // The call as an export makes it: under the module's mutex.
    GC_ERROR Call(const std::function<void()>& call, std::string* message = nullptr)
    {
        // The lambdas passed in use stream directly and not the locking helpers below, which take
        // this same mutex themselves. The guard ends with the call, so the caller checks the
        // result unlocked.
        SharedMutexGuard guard(stream->GetMutex());
        return CodeOf(call, message);
    }

    // Only the query is locked; the returned info is read later without the mutex. An exception is
    // not caught here, so queries expected to fail go through Call instead.
    boost::shared_ptr<const Info> StreamInfo(STREAM_INFO_CMD command)
    {
        SharedMutexGuard guard(stream->GetMutex());
        return stream->GetInfo(command);
    }

    // Unlike StreamInfo, this also copies the value out while the mutex is held.
    template <class T>
    T BufferInfo(const boost::shared_ptr<Buffer>& buffer, BUFFER_INFO_CMD command)
    {
        SharedMutexGuard guard(stream->GetMutex());
        return Value<T>(stream->GetBufferInfo(buffer, command));
    }

    // The width of T is the length of the access: std::uint32_t reads 4 bytes and std::uint64_t
    // reads 8. The caller picks T to suit the register.
    template <class T>
    GC_ERROR ReadRegister(const char* node, T& value)
    {
        std::size_t size = sizeof value;
        return Call([&] { stream->Read(Address(node), &value, &size); });
    }

    // T comes from the argument, so 16u writes 4 bytes, while the 64-bit manual size needs an
    // explicit std::uint64_t.
    template <class T>
    GC_ERROR WriteRegister(const char* node, T value, std::string* message = nullptr)
    {
        std::size_t size = sizeof value;
        return Call([&] { stream->Write(Address(node), &value, &size); }, message);
    }

    // Announces and queues count buffers of the camera's payload size, each
    // with its index as private pointer.
    void AnnounceAndQueue(std::size_t count)
    {
        // Fetched before the guard below, because StreamInfo locks the same mutex itself.
        const std::size_t payload = Value<std::size_t>(StreamInfo(STREAM_INFO_PAYLOAD_SIZE));
        SharedMutexGuard guard(stream->GetMutex());
        for (std::size_t i = 0; i < count; ++i) {
            // Growing the outer vector moves the inner ones, but their heap blocks stay where they
            // are, so the addresses already announced remain valid. The filler 0xEE makes
            // untouched bytes recognisable.
            memory.emplace_back(payload, 0xEE);
            // The private pointer carries a number, not an address. Index 0 travels as a null
            // pointer and is still a real buffer. Counting starts at 0 on each call, so the
            // indices match the buffers vector only if it was empty before.
            buffers.push_back(stream->AnnounceBuffer(memory.back().data(), payload, reinterpret_cast<void*>(i)));
            stream->QueueBuffer(buffers.back());
        }
    }

    // Goes over the device's control channel, not through the stream. The tests start the stream's
    // acquisition first, so that transfers are waiting when the camera begins to send.
    void StartCamera() { device->GetControlChannel()->WriteUInt32(u3vsim::reg::kAcquisitionStart, 1); }

    // The stream's mutex is needed only to register; the event returned has a mutex of its own,
    // which the waits below use.
    boost::shared_ptr<KPX::TransportLayer::Base::Event> Register(EVENT_TYPE type)
    {
        SharedMutexGuard guard(stream->GetMutex());
        return stream->RegisterEvent(type);
    }

    // The index of the next delivered buffer, or -1 when none came in time.
    long NextBuffer(const boost::shared_ptr<KPX::TransportLayer::Base::Event>& event, std::uint64_t timeoutMs = 5000)
    {
        BufferData data;
        std::size_t size = sizeof data;
        // The wait holds the event's mutex and not the stream's, so waiting for a frame does not
        // lock the stream module.
        SharedMutexGuard guard(event->GetMutex());
        // Starts as an error so that a throwing GetData cannot leave a success code behind.
        GC_ERROR code = GC_ERR_ERROR;
        // A wait that runs out raises -1011.
        if (CodeOf([&] { code = event->GetData(&data, &size, timeoutMs); }) != GC_ERR_SUCCESS || code != GC_ERR_SUCCESS)
            return -1;
        // Undoes the cast made in AnnounceAndQueue. Buffers announced with a null private pointer
        // would all come back as 0, so this index only means something for buffers from that
        // helper.
        return static_cast<long>(reinterpret_cast<std::uintptr_t>(data.userPointer));
    }

    // The cast cuts off fractions, so 299.9 ms counts as 299; lower limits compared with this need
    // some slack.
    long ElapsedMs(Clock::time_point since)
    {
        return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
    }

    std::shared_ptr<u3vsim::SimulatedCamera> camera;
    boost::shared_ptr<KPX::U3VLib::LibUSB::DriverHandler> handler;
    std::string deviceID;
    boost::shared_ptr<KPX::U3VLib::Device> device;
    boost::shared_ptr<KpxFakes::FakeDevice> parent;
    boost::shared_ptr<DataStream> stream;
    // The bytes behind the announced buffers. The stream and the USB transfers write here, so an
    // entry must not be resized or freed while its buffer is announced.
    std::vector<std::vector<std::uint8_t>> memory;
    // After AnnounceAndQueue, buffers[i] describes memory[i] and has i as its private pointer. The
    // tests use the number from NextBuffer as the index into both.
    std::vector<boost::shared_ptr<Buffer>> buffers;
};

TEST_F(USBDataStream, OpensWithItsIdentityRegistersAndEvents)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    EXPECT_EQ(Text(StreamInfo(STREAM_INFO_ID)), deviceID + "_DS_0x0");
    EXPECT_EQ(Text(StreamInfo(STREAM_INFO_TLTYPE)), std::string("U3V"));
    EXPECT_TRUE(Value<bool>(StreamInfo(STREAM_INFO_DEFINES_PAYLOADSIZE)));
    EXPECT_EQ(Value<std::size_t>(StreamInfo(STREAM_INFO_BUF_ANNOUNCE_MIN)), 1u);
    // The default camera sends a 64 x 48 image at one byte a pixel, 3072 bytes, which is also the
    // value of PayloadSizeReg below.
    EXPECT_EQ(Value<std::size_t>(StreamInfo(STREAM_INFO_PAYLOAD_SIZE)), 64u * 48u);
    EXPECT_FALSE(Value<bool>(StreamInfo(STREAM_INFO_IS_GRABBING)));
    std::string message;
    // Two kinds of refusal are kept apart: a known command whose value the stream does not have is
    // "not available", while a command number it does not know, 14 below, is "not implemented".
    EXPECT_EQ(Call([&] { stream->GetInfo(STREAM_INFO_NUM_CHUNKS_MAX); }, &message), GC_ERR_NOT_AVAILABLE);
    EXPECT_EQ(message, "Max number of chunks not available.");
    EXPECT_EQ(Call([&] { stream->GetInfo(STREAM_INFO_CMD(14)); }), GC_ERR_NOT_IMPLEMENTED);
    // The static form builds the ID from a device ID alone, so it works without a stream.
    EXPECT_EQ(DataStream::GetStringInfo("D")->GetValue(), "D_DS_0x0");

    const struct
    {
        PORT_INFO_CMD command;
        std::string text;
    } kPortInfo[] = {{PORT_INFO_ID, deviceID + "_DS_0x0"}, {PORT_INFO_VENDOR, "Norvane"}, {PORT_INFO_MODEL, "USBTL"},
                     {PORT_INFO_TLTYPE, "U3V"},          {PORT_INFO_MODULE, "TLDataStream"},
                     {PORT_INFO_VERSION, "1.4.3"},       {PORT_INFO_PORTNAME, "StreamPort"}};
    for (const auto& entry : kPortInfo)
        EXPECT_EQ(Text(stream->GetPortInfo(entry.command)), entry.text);

    const struct
    {
        const char* node;
        std::uint64_t value;
    } kRegisters[] = {{"StreamAnnouncedBufferCount", 0},   {"StreamBufferHandlingModeReg", 0},
                      {"StreamAnnounceBufferMinimumReg", 1}, {"PayloadSizeReg", 64 * 48},
                      {"MaxDriverBuffersCountImplReg", 1},   {"MaxDriverBuffersCountReg", 64},
                      {"IsStreamingReg", 0},                 {"StreamPayloadSizeModeReg", 0},
                      {"StreamPayloadSizeAlignmentReg", 1},  {"StreamStopTimeoutReg", 200}};
    for (const auto& entry : kRegisters) {
        SCOPED_TRACE(entry.node);
        std::uint64_t value = 0;
        std::size_t size = 0;
        // The registers differ in width, so the length comes from the map. A 4-byte read fills the
        // low half of the zeroed 64-bit value on a little-endian machine, and one comparison then
        // serves both widths.
        for (const auto& slot : KPX::TransportLayer::USB::kDataStreamRegisters)
            if (std::strcmp(slot.node, entry.node) == 0)
                size = slot.length;
        EXPECT_EQ(Call([&] { stream->Read(Address(entry.node), &value, &size); }), GC_ERR_SUCCESS);
        EXPECT_EQ(value, entry.value);
    }
    char id[256] = {};
    std::size_t size = sizeof id;
    EXPECT_EQ(Call([&] { stream->Read(Address("StreamID"), id, &size); }), GC_ERR_SUCCESS);
    EXPECT_EQ(id, deviceID + "_DS_0x0");

    // Events 0, 1 and 2, each once; no other.
    for (EVENT_TYPE type : {EVENT_ERROR, EVENT_NEW_BUFFER, EVENT_FEATURE_INVALIDATE}) {
        // The returned event is dropped at the end of this statement, and yet the second
        // registration must fail: the registration belongs to the stream and does not end with the
        // caller's pointer.
        EXPECT_TRUE(Register(type));
        EXPECT_NE(Call([&] { stream->RegisterEvent(type); }), GC_ERR_SUCCESS);
    }
    EXPECT_EQ(Call([&] { stream->RegisterEvent(EVENT_TYPE(1000)); }), GC_ERR_NOT_IMPLEMENTED);

    EXPECT_EQ(Call([&] { EXPECT_EQ(stream->GetParentDev(), parent); }), GC_ERR_SUCCESS);
    // The stream must not keep its parent alive: once the fixture lets go, asking for the parent
    // is an error and does not return a stale object.
    parent.reset();
    EXPECT_EQ(Call([&] { stream->GetParentDev(); }, &message), GC_ERR_ERROR);
    EXPECT_EQ(message, "Parent already closed");
}

TEST_F(USBDataStream, SettingsChooseTheDriverBuffersAndTheAnnounceMinimum)
{
    // Both settings are changed from their defaults at once. Compared with the first test, the
    // Impl register goes from 1 to 0, the driver buffer count can no longer be read, and the
    // announce minimum falls from 1 to 0.
    ASSERT_NO_FATAL_FAILURE(Open(u3vsim::CameraConfig(), [](Settings& settings) {
        settings.driverBuffersCount = 8;
        settings.extendedInitialisation = true;
    }));
    // Starts at a value that is not expected, so the 0 below has to come from the read.
    std::uint32_t value = 7;
    EXPECT_EQ(ReadRegister("MaxDriverBuffersCountImplReg", value), GC_ERR_SUCCESS);
    EXPECT_EQ(value, 0u);
    EXPECT_NE(ReadRegister("MaxDriverBuffersCountReg", value), GC_ERR_SUCCESS);
    EXPECT_EQ(ReadRegister("StreamAnnounceBufferMinimumReg", value), GC_ERR_SUCCESS);
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(Value<std::size_t>(StreamInfo(STREAM_INFO_BUF_ANNOUNCE_MIN)), 0u);
}

TEST_F(USBDataStream, RegisterWritesAreCheckedAndRefusedWritesChangeNothing)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    // The rows run in order on one stream, so the state a row leaves is where the next one starts.
    // The stop time-out is tried at both ends: 0 and 60001 are refused and leave 200, while 1 and
    // 60000 are taken.
    const struct
    {
        const char* node;
        std::uint32_t value;
        GC_ERROR code;
        const char* message;
        std::uint32_t after;
    } kWrites[] = {
        // The port turns a value refused with -1009 into -1019.
        {"StreamBufferHandlingModeReg", 1, GC_ERR_INVALID_VALUE, "Value cannot be written to port.", 0},
        {"MaxDriverBuffersCountReg", 0, GC_ERR_INVALID_VALUE, "Value cannot be written to port.", 64},
        {"MaxDriverBuffersCountReg", 16, GC_ERR_SUCCESS, "", 16},
        {"StreamPayloadSizeModeReg", 3, GC_ERR_INVALID_VALUE, "Value cannot be written to port.", 0},
        {"StreamStopTimeoutReg", 0, GC_ERR_INVALID_VALUE, "Value cannot be written to port.", 200},
        {"StreamStopTimeoutReg", 60001, GC_ERR_INVALID_VALUE, "Value cannot be written to port.", 200},
        {"StreamStopTimeoutReg", 1, GC_ERR_SUCCESS, "", 1},
        {"StreamStopTimeoutReg", 60000, GC_ERR_SUCCESS, "", 60000},
    };
    for (const auto& entry : kWrites) {
        SCOPED_TRACE(std::string(entry.node) + " " + std::to_string(entry.value));
        std::string message;
        EXPECT_EQ(WriteRegister(entry.node, entry.value, &message), entry.code);
        if (entry.code != GC_ERR_SUCCESS) {
            EXPECT_EQ(message, entry.message);
        }
        std::uint32_t value = 0;
        // Read back after refusals too: a refused write has to leave the previous value in place.
        EXPECT_EQ(ReadRegister(entry.node, value), GC_ERR_SUCCESS);
        EXPECT_EQ(value, entry.after);
    }
    // The module sets no upper bound; the channel refuses the count at the start.
    EXPECT_EQ(WriteRegister("MaxDriverBuffersCountReg", 5000u), GC_ERR_SUCCESS);
    std::string message;
    // The refused 5000 shows up as an invalid parameter of the start, although the write itself
    // succeeded, so a consumer can meet the error well after the write that caused it.
    EXPECT_EQ(Call([&] { stream->StartAcquisition(ACQ_START_FLAGS_DEFAULT, 1); }, &message),
              GC_ERR_INVALID_PARAMETER);
    EXPECT_EQ(message, "Invalid driver buffers count passed.");
    // The manual size is out of reach outside Manual mode.
    std::uint64_t manual = 0;
    EXPECT_NE(ReadRegister("ManualStreamPayloadSizeReg", manual), GC_ERR_SUCCESS);
    EXPECT_NE(WriteRegister("ManualStreamPayloadSizeReg", std::uint64_t(4096)), GC_ERR_SUCCESS);
}

TEST(USBDataStreamAlign, AlignSize)
{
    // 100 is 6 * 16 + 4, so it goes down to 96 or up to 112. 96 is already a multiple and stays as
    // it is even when rounding up.
    EXPECT_EQ(DataStream::AlignSize(100, 16, false), 96u);
    EXPECT_EQ(DataStream::AlignSize(100, 16, true), 112u);
    EXPECT_EQ(DataStream::AlignSize(96, 16, true), 96u);
    std::string message;
    // The maximum less 9 is 2^64 - 10, which lies 6 above a multiple of 16. The next multiple
    // would be 2^64 itself, which no longer fits, so the call throws and does not wrap to 0.
    EXPECT_EQ(CodeOf([] { DataStream::AlignSize(std::numeric_limits<std::uint64_t>::max() - 9, 16, true); },
                     &message),
              GC_ERR_ERROR);
    EXPECT_EQ(message, "Rounding up with the given alignment would lead to an overflow.");
}

TEST_F(USBDataStream, ManualPayloadSizeFollowsTheCameraAndTheBuffers)
{
    // A required payload size of 1000 bytes at an alignment of 64.
    u3vsim::CameraConfig config;
    // 40 * 25 pixels of one byte give the 1000 bytes.
    config.width = 40;
    config.height = 25;
    ASSERT_NO_FATAL_FAILURE(Open(config, nullptr, [](u3vsim::SimulatedCamera& cam) {
        // The top byte holds the alignment as a power of two: 6 there means 2^6 = 64. It has to be
        // written before the device is opened, hence the prepare hook.
        cam.WriteRegister(u3vsim::reg::kSIRM + u3vsim::reg::kSIInfo, 6u << 24, 4);
    }));
    ASSERT_EQ(Value<std::size_t>(StreamInfo(STREAM_INFO_PAYLOAD_SIZE)), 1000u);
    ASSERT_EQ(Value<std::size_t>(StreamInfo(STREAM_INFO_BUF_ALIGNMENT)), 64u);
    std::uint64_t alignment = 0;
    EXPECT_EQ(ReadRegister("StreamPayloadSizeAlignmentReg", alignment), GC_ERR_SUCCESS);
    EXPECT_EQ(alignment, 64u);

    std::string message;
    EXPECT_EQ(WriteRegister("StreamPayloadSizeModeReg", 2u), GC_ERR_SUCCESS);
    // No buffer is announced yet, so the start is refused although the mode itself was accepted.
    EXPECT_EQ(Call([&] { stream->StartAcquisition(ACQ_START_FLAGS_DEFAULT, 1); }, &message), GC_ERR_NOT_AVAILABLE);
    EXPECT_EQ(message, "Not enough buffers for acquisition.");
    std::uint64_t manual = 0;
    EXPECT_EQ(ReadRegister("ManualStreamPayloadSizeReg", manual), GC_ERR_SUCCESS);
    // With no buffer announced, the manual size starts from the camera's 1000 bytes rounded up to
    // the alignment: 16 * 64 = 1024.
    EXPECT_EQ(manual, 1024u);

    // Back to Auto drops the value; with a buffer of 4096 announced, Manual starts there.
    EXPECT_EQ(WriteRegister("StreamPayloadSizeModeReg", 0u), GC_ERR_SUCCESS);
    EXPECT_EQ(Call([&] { stream->AllocAndAnnounceBuffer(4096, nullptr); }), GC_ERR_SUCCESS);
    EXPECT_EQ(WriteRegister("StreamPayloadSizeModeReg", 2u), GC_ERR_SUCCESS);
    EXPECT_EQ(ReadRegister("ManualStreamPayloadSizeReg", manual), GC_ERR_SUCCESS);
    EXPECT_EQ(manual, 4096u);

    // 1050 is large enough but no multiple of 64. 960 is 15 * 64 but less than the required 1000.
    // 1088 is 17 * 64 and meets both rules.
    EXPECT_EQ(WriteRegister("ManualStreamPayloadSizeReg", std::uint64_t(1050)), GC_ERR_INVALID_VALUE);
    EXPECT_EQ(WriteRegister("ManualStreamPayloadSizeReg", std::uint64_t(960)), GC_ERR_INVALID_VALUE);
    EXPECT_EQ(WriteRegister("ManualStreamPayloadSizeReg", std::uint64_t(1088)), GC_ERR_SUCCESS);
    EXPECT_EQ(ReadRegister("ManualStreamPayloadSizeReg", manual), GC_ERR_SUCCESS);
    EXPECT_EQ(manual, 1088u);

    // The camera's payload grows: the next read gives an admissible size and keeps it.
    camera->WriteRegister(u3vsim::reg::kSIRM + u3vsim::reg::kSIRequiredPayloadSize, 2000, 8);
    EXPECT_EQ(ReadRegister("ManualStreamPayloadSizeReg", manual), GC_ERR_SUCCESS);
    // The stored 1088 is now below the required 2000. Since 31 * 64 = 1984 is still too small, the
    // read answers 32 * 64 = 2048.
    EXPECT_EQ(manual, 2048u);
}

TEST_F(USBDataStream, StartAndStopFlagsAndIdleStop)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    std::string message;
    EXPECT_EQ(Call([&] { stream->StartAcquisition(ACQ_START_FLAGS(1), 1); }, &message), GC_ERR_INVALID_PARAMETER);
    EXPECT_EQ(message, "Unsupported start flags passed.");
    // The refused start must not leave the stream marked as running.
    EXPECT_FALSE(Value<bool>(StreamInfo(STREAM_INFO_IS_GRABBING)));
    // The flags are checked before the state: on this idle stream an invalid flag gives "invalid
    // parameter", and only a valid one gets as far as "Streaming not running."
    EXPECT_EQ(Call([&] { stream->StopAcquisition(ACQ_STOP_FLAGS(2)); }, &message), GC_ERR_INVALID_PARAMETER);
    EXPECT_EQ(message, "Invalid stop flags passed.");
    EXPECT_EQ(Call([&] { stream->StopAcquisition(ACQ_STOP_FLAGS_DEFAULT); }, &message), GC_ERR_RESOURCE_IN_USE);
    EXPECT_EQ(message, "Streaming not running.");
}

// Consumer buffers filled directly, and the settings' driver buffers copied
// into them: ten frames come as ten new-buffer events in frame order.
TEST_F(USBDataStream, TenFramesGiveTenNewBufferEventsInOrder)
{
    for (std::uint32_t driverBuffers : {0u, 8u}) {
        SCOPED_TRACE(driverBuffers);
        ASSERT_NO_FATAL_FAILURE(Open(u3vsim::CameraConfig(), [&](Settings& settings) {
            settings.driverBuffersCount = driverBuffers;
        }));
        // Ten frames pass through four buffers, so each buffer has to be queued again at the end
        // of its round or the stream would run out of them.
        AnnounceAndQueue(4);
        auto event = Register(EVENT_NEW_BUFFER);
        ASSERT_EQ(Call([&] { stream->StartAcquisition(ACQ_START_FLAGS_DEFAULT, 10); }), GC_ERR_SUCCESS);
        StartCamera();
        for (std::uint64_t frame = 0; frame < 10; ++frame) {
            const long index = NextBuffer(event);
            ASSERT_GE(index, 0) << frame;
            const auto& buffer = buffers[std::size_t(index)];
            // Frame ids start at 0 and rise by one, so the loop counter is the expected id
            // whichever buffer the frame landed in.
            EXPECT_EQ(BufferInfo<std::uint64_t>(buffer, BUFFER_INFO_FRAMEID), frame);
            EXPECT_EQ(BufferInfo<std::size_t>(buffer, BUFFER_INFO_SIZE_FILLED), 64u * 48u);
            EXPECT_FALSE(BufferInfo<bool>(buffer, BUFFER_INFO_IS_INCOMPLETE));
            EXPECT_EQ(BufferInfo<std::int32_t>(buffer, BUFFER_INFO_CMD(1002)), 0);
            // The simulated image holds frame + position, modulo 256, so byte 5 of frame 3 is 8.
            // As the value changes with each frame, a buffer still holding its previous content
            // would be noticed.
            EXPECT_EQ(memory[std::size_t(index)][5], std::uint8_t(frame + 5));
            // An image without chunks has no chunk list.
            std::size_t count = 0;
            std::string message;
            EXPECT_EQ(Call([&] { stream->GetBufferChunkData(buffer, nullptr, &count); }, &message), GC_ERR_NO_DATA);
            EXPECT_EQ(message, "Buffer contains no chunk data.");
            ASSERT_EQ(Call([&] { stream->QueueBuffer(buffer); }), GC_ERR_SUCCESS);
        }
        EXPECT_EQ(Value<std::uint64_t>(StreamInfo(STREAM_INFO_NUM_DELIVERED)), 10u);
        EXPECT_EQ(Value<std::uint64_t>(StreamInfo(STREAM_INFO_NUM_UNDERRUN)), 0u);
        // The channel ends by itself after the tenth frame, but a little after its event may have
        // arrived, so the state is waited for.
        EXPECT_TRUE(libusbtest::WaitFor([&] { return !Value<bool>(StreamInfo(STREAM_INFO_IS_GRABBING)); }));
        // An acquisition that ended by itself still accepts its stop, unlike a stream that was
        // never started, which answers "Streaming not running."
        EXPECT_EQ(Call([&] { stream->StopAcquisition(ACQ_STOP_FLAGS_DEFAULT); }), GC_ERR_SUCCESS);
        // The last round queued its buffer again too, so all four are back in the input pool.
        EXPECT_EQ(Value<std::size_t>(StreamInfo(STREAM_INFO_NUM_QUEUED)), 4u);
        // The event holds the queue, whose memory belongs to the USB device.
        event.reset();
        ASSERT_NO_FATAL_FAILURE(Restart());
    }
}

// Memory the module allocates for a buffer: without driver buffers of its
// own the channel fills it directly, so it comes from the streaming
// endpoint's USB device and keeps that device open while it lives; with
// driver buffers it is the queue's plain memory.
TEST_F(USBDataStream, AllocatedBufferMemoryComesFromTheEndpointOnlyWithoutDriverBuffers)
{
    // The device's access status is the probe: OPEN_READWRITE means that something still holds it
    // open, READWRITE that it is free to be opened.
    const struct
    {
        std::uint32_t driverBuffers;
        std::uint32_t statusWhileTheMemoryLives;
    } kModes[] = {{0, DEVICE_ACCESS_STATUS_OPEN_READWRITE}, {8, DEVICE_ACCESS_STATUS_READWRITE}};
    for (const auto& mode : kModes) {
        SCOPED_TRACE(mode.driverBuffers);
        ASSERT_NO_FATAL_FAILURE(Open(u3vsim::CameraConfig(), [&](Settings& settings) {
            settings.driverBuffersCount = mode.driverBuffers;
        }));
        const std::size_t payload = Value<std::size_t>(StreamInfo(STREAM_INFO_PAYLOAD_SIZE));
        ASSERT_EQ(Call([&] { buffers.push_back(stream->AllocAndAnnounceBuffer(payload, nullptr)); }),
                  GC_ERR_SUCCESS);
        // The event holds the queue, and so the buffer, after the module and the device are gone.
        auto event = Register(EVENT_NEW_BUFFER);
        // Buffer, stream and device pointers all go, so the event is the last thing in the test
        // that can keep the buffer's memory alive.
        buffers.clear();
        stream.reset();
        device.reset();
        const auto status = [&] {
            return handler->GetDeviceList(nullptr)->GetDeviceInfo(deviceID)->GetAccessStatus();
        };
        // Without driver buffers the surviving memory alone keeps the device open; with eight of
        // them the device is already closed at this point.
        EXPECT_EQ(status(), mode.statusWhileTheMemoryLives);
        event.reset();
        // Dropping the event frees the queue and its memory, and with that the device closes in
        // the first mode as well.
        EXPECT_EQ(status(), std::uint32_t(DEVICE_ACCESS_STATUS_READWRITE));
        ASSERT_NO_FATAL_FAILURE(Restart());
    }
}

TEST_F(USBDataStream, ChunkTableOfAChunkFrame)
{
    u3vsim::CameraConfig config;
    config.chunkData = true;
    ASSERT_NO_FATAL_FAILURE(Open(config));
    const std::size_t image = 64 * 48;
    // The announced size covers the image, the frame id chunk and the chunk trailers, so that a
    // chunk frame fits the buffers made by AnnounceAndQueue.
    ASSERT_EQ(Value<std::size_t>(StreamInfo(STREAM_INFO_PAYLOAD_SIZE)), image + u3vsim::kChunkOverhead);
    AnnounceAndQueue(2);
    const auto event = Register(EVENT_NEW_BUFFER);
    ASSERT_EQ(Call([&] { stream->StartAcquisition(ACQ_START_FLAGS_DEFAULT, 2); }), GC_ERR_SUCCESS);
    StartCamera();
    for (std::uint64_t frame = 0; frame < 2; ++frame) {
        const long index = NextBuffer(event);
        ASSERT_GE(index, 0);
        const auto& buffer = buffers[std::size_t(index)];
        EXPECT_EQ(BufferInfo<std::size_t>(buffer, BUFFER_INFO_PAYLOADTYPE), std::size_t(PAYLOAD_TYPE_CHUNK_DATA));

        std::size_t count = 0;
        // A null array asks only for the number of chunks; the caller can then provide that many
        // entries.
        ASSERT_EQ(Call([&] { stream->GetBufferChunkData(buffer, nullptr, &count); }), GC_ERR_SUCCESS);
        ASSERT_EQ(count, 2u);
        SINGLE_CHUNK_DATA chunks[2] = {};
        // One entry is too few for two chunks. The call must fail as a whole: count stays 1 and
        // the zeroed entry is not filled, so a caller never gets a partial list.
        count = 1;
        std::string message;
        EXPECT_EQ(Call([&] { stream->GetBufferChunkData(buffer, chunks, &count); }, &message),
                  GC_ERR_BUFFER_TOO_SMALL);
        EXPECT_EQ(message, "Insufficient chunk data entries passed.");
        EXPECT_EQ(count, 1u);
        EXPECT_EQ(chunks[0].ChunkID, 0u);
        EXPECT_EQ(Call([&] { stream->GetBufferChunkData(buffer, chunks, nullptr); }, &message),
                  GC_ERR_INVALID_PARAMETER);
        EXPECT_EQ(message, "No number of chunks passed.");
        EXPECT_EQ(chunks[0].ChunkID, 0u);
        count = 2;
        ASSERT_EQ(Call([&] { stream->GetBufferChunkData(buffer, chunks, &count); }), GC_ERR_SUCCESS);
        EXPECT_EQ(chunks[0].ChunkID, u3vsim::kFrameIdChunkId);
        // Each chunk is followed by a trailer of 8 bytes, its ID and its length. The image fills
        // bytes 0 to 3071 and its trailer 3072 to 3079, so the frame id lies at 3080. The list
        // runs from the end of the block, hence the image comes second.
        EXPECT_EQ(chunks[0].ChunkOffset, std::ptrdiff_t(image + 8));
        EXPECT_EQ(chunks[0].ChunkLength, u3vsim::kFrameIdChunkLength);
        EXPECT_EQ(chunks[1].ChunkID, u3vsim::kImageChunkId);
        EXPECT_EQ(chunks[1].ChunkOffset, 0);
        EXPECT_EQ(chunks[1].ChunkLength, image);
        std::uint64_t frameId = 0;
        // The offset counts from the start of the buffer. Copying the bytes avoids reading a
        // std::uint64_t through a pointer into a byte array.
        std::memcpy(&frameId, memory[std::size_t(index)].data() + chunks[0].ChunkOffset, sizeof frameId);
        EXPECT_EQ(frameId, frame);
    }
}

TEST_F(USBDataStream, GracefulStopLetsTheTransfersInFlightFinish)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    AnnounceAndQueue(6);
    // Far above the limit of 30000 checked below, so a stop that merely ran into the time-out
    // could not pass as a graceful one.
    ASSERT_EQ(WriteRegister("StreamStopTimeoutReg", 60000u), GC_ERR_SUCCESS);
    const auto event = Register(EVENT_NEW_BUFFER);
    ASSERT_EQ(Call([&] { stream->StartAcquisition(ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE); }), GC_ERR_SUCCESS);
    StartCamera();
    // Waiting for one frame makes sure that the camera is really sending before the stop.
    ASSERT_GE(NextBuffer(event), 0);
    // The camera keeps sending: the block in flight completes long before the time-out.
    const Clock::time_point before = Clock::now();
    ASSERT_EQ(Call([&] { stream->StopAcquisition(ACQ_STOP_FLAGS_DEFAULT); }), GC_ERR_SUCCESS);
    EXPECT_LT(ElapsedMs(before), 30000);
    EXPECT_FALSE(Value<bool>(StreamInfo(STREAM_INFO_IS_GRABBING)));
    // Every delivered buffer is whole.
    EXPECT_GE(Value<std::uint64_t>(StreamInfo(STREAM_INFO_NUM_DELIVERED)), 1u);
    // A time-out of 0 takes what is already in the output pool and ends the loop with -1 once it
    // is empty. Nothing new can arrive, because the acquisition has been stopped.
    for (long index; (index = NextBuffer(event, 0)) >= 0;) {
        EXPECT_FALSE(BufferInfo<bool>(buffers[std::size_t(index)], BUFFER_INFO_IS_INCOMPLETE));
        EXPECT_EQ(BufferInfo<std::int32_t>(buffers[std::size_t(index)], BUFFER_INFO_CMD(1002)), 0);
    }
}

// A stop while the camera holds every transfer: graceful waits for the
// time-out, kill does not; afterwards nothing writes into any buffer.
TEST_F(USBDataStream, StopsCancelHeldTransfersAndNothingWritesAfterwards)
{
    // The graceful row may end at 290 ms, 10 ms of slack for a 300 ms time-out. The kill row gets
    // a time-out of 60000 on purpose: if kill waited for it, the stop would break the limit of
    // 20000.
    const struct
    {
        ACQ_STOP_FLAGS flags;
        std::uint32_t timeoutMs;
        long minimumMs;
        long maximumMs;
    } kStops[] = {{ACQ_STOP_FLAGS_DEFAULT, 300, 290, 20000}, {ACQ_STOP_FLAGS_KILL, 60000, 0, 20000}};
    for (const auto& stop : kStops) {
        SCOPED_TRACE(stop.flags);
        ASSERT_NO_FATAL_FAILURE(Open());
        AnnounceAndQueue(3);
        ASSERT_EQ(WriteRegister("StreamStopTimeoutReg", stop.timeoutMs), GC_ERR_SUCCESS);
        // Held before the start, so that not even the first transfer can complete.
        camera->HoldEndpoint(u3vsim::kStreamEndpoint);
        ASSERT_EQ(Call([&] { stream->StartAcquisition(ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE); }), GC_ERR_SUCCESS);
        StartCamera();
        // The stop must meet a transfer that the camera really holds; stopping earlier would test
        // an idle endpoint.
        ASSERT_TRUE(libusbtest::WaitFor([&] { return camera->HeldCount(u3vsim::kStreamEndpoint) > 0; }));

        const Clock::time_point before = Clock::now();
        ASSERT_EQ(Call([&] { stream->StopAcquisition(stop.flags); }), GC_ERR_SUCCESS);
        const long elapsed = ElapsedMs(before);
        EXPECT_GE(elapsed, stop.minimumMs);
        EXPECT_LT(elapsed, stop.maximumMs);
        EXPECT_FALSE(Value<bool>(StreamInfo(STREAM_INFO_IS_GRABBING)));

        // Whatever the camera still sends reaches no buffer.
        const std::vector<std::vector<std::uint8_t>> snapshot = memory;
        // Read before the release, so that a block arriving late would show up as a higher count
        // as well as in the bytes.
        const std::uint64_t started = Value<std::uint64_t>(StreamInfo(STREAM_INFO_NUM_STARTED));
        camera->ReleaseHeld(u3vsim::kStreamEndpoint, {});
        // That nothing happens cannot be waited for, so the test gives a late write 300 ms to show
        // itself and then compares the bytes with the copy.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(memory, snapshot);
        EXPECT_EQ(Value<std::uint64_t>(StreamInfo(STREAM_INFO_NUM_STARTED)), started);
        // No transfer completed: the buffers went back to the input pool for the next start.
        EXPECT_EQ(Value<std::uint64_t>(StreamInfo(STREAM_INFO_NUM_DELIVERED)), 0u);
        EXPECT_EQ(Value<std::size_t>(StreamInfo(STREAM_INFO_NUM_QUEUED)), 3u);
        ASSERT_NO_FATAL_FAILURE(Restart());
    }
}

TEST_F(USBDataStream, AnnounceAndRevokeDuringAcquisitionFollowTheInitFlag)
{
    for (bool extended : {false, true}) {
        SCOPED_TRACE(extended);
        ASSERT_NO_FATAL_FAILURE(Open(
            u3vsim::CameraConfig(), [&](Settings& settings) { settings.extendedInitialisation = extended; }));
        AnnounceAndQueue(2);
        ASSERT_EQ(Call([&] { stream->StartAcquisition(ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE); }), GC_ERR_SUCCESS);
        // large has exactly the payload size of 3072 bytes and small falls short of it, which
        // matters only in the extended mode.
        std::vector<std::uint8_t> large(64 * 48), small(100);
        std::string message;
        std::uint32_t streaming = 0;
        EXPECT_EQ(ReadRegister("IsStreamingReg", streaming), GC_ERR_SUCCESS);
        EXPECT_EQ(streaming, 1u);
        // The two register refusals hold with and without the extended flag: both values go into
        // the setup of the running channel.
        EXPECT_EQ(WriteRegister("StreamPayloadSizeModeReg", 1u, &message), GC_ERR_NOT_AVAILABLE);
        EXPECT_EQ(message, "Cannot change stream payload size mode while streaming.");
        EXPECT_EQ(WriteRegister("MaxDriverBuffersCountReg", 16u, &message), GC_ERR_NOT_AVAILABLE);
        EXPECT_EQ(message, "Cannot change maximum number of driver buffers while streaming.");
        // Without the flag, announcing and revoking are refused outright while streaming. With it,
        // a new buffer is accepted if it can hold a whole block.
        if (!extended) {
            EXPECT_EQ(Call([&] { stream->AnnounceBuffer(large.data(), large.size(), nullptr); }, &message),
                      GC_ERR_BUSY);
            EXPECT_EQ(message, "Cannot announce buffers during acquisition.");
            EXPECT_EQ(Call([&] { stream->RevokeBuffer(buffers[0], nullptr, nullptr); }, &message), GC_ERR_BUSY);
            EXPECT_EQ(message, "Cannot revoke buffers during acquisition.");
        } else {
            boost::shared_ptr<Buffer> added;
            EXPECT_EQ(Call([&] { added = stream->AnnounceBuffer(large.data(), large.size(), nullptr); }),
                      GC_ERR_SUCCESS);
            EXPECT_EQ(Call([&] { stream->AnnounceBuffer(small.data(), small.size(), nullptr); }, &message),
                      GC_ERR_NOT_AVAILABLE);
            EXPECT_EQ(message,
                      "Cannot announce buffers that are smaller than the stream payload size during acquisition.");
            // Revoking is free too: only the queue's pool rules apply.
            void* base = nullptr;
            // This buffer was announced but never queued, so the stream does not use it and it can
            // be revoked while streaming; the call gives back the consumer's own memory address.
            EXPECT_EQ(Call([&] { stream->RevokeBuffer(added, &base, nullptr); }), GC_ERR_SUCCESS);
            EXPECT_EQ(base, large.data());
            // buffers[0] is still queued. The camera was never started in this test, so the buffer
            // cannot have been delivered, and the refusal comes from the pool rule and not from
            // the acquisition.
            EXPECT_EQ(Call([&] { stream->RevokeBuffer(buffers[0], nullptr, nullptr); }, &message),
                      GC_ERR_BUSY);
            EXPECT_EQ(message, "Buffer is not in the delivered pool.");
        }
        EXPECT_EQ(Call([&] { stream->StopAcquisition(ACQ_STOP_FLAGS_KILL); }), GC_ERR_SUCCESS);
        // Idle again: the queue's own pool rules are all that is left.
        EXPECT_EQ(Call([&] { stream->FlushQueue(ACQ_QUEUE_ALL_DISCARD); }), GC_ERR_SUCCESS);
        // The same call as the one refused above now succeeds, because the discard has taken the
        // buffer out of the pools.
        EXPECT_EQ(Call([&] { stream->RevokeBuffer(buffers[0], nullptr, nullptr); }), GC_ERR_SUCCESS);
        ASSERT_NO_FATAL_FAILURE(Restart());
    }
}

TEST_F(USBDataStream, CloseWhileAcquiringStopsAtOnceAndEndsEveryCall)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    AnnounceAndQueue(2);
    // With transfers held and a time-out of 60000, a Close that stopped gracefully would take a
    // minute; the limit of 20000 below shows that it does not wait.
    ASSERT_EQ(WriteRegister("StreamStopTimeoutReg", 60000u), GC_ERR_SUCCESS);
    camera->HoldEndpoint(u3vsim::kStreamEndpoint);
    ASSERT_EQ(Call([&] { stream->StartAcquisition(ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE); }), GC_ERR_SUCCESS);
    StartCamera();
    ASSERT_TRUE(libusbtest::WaitFor([&] { return camera->HeldCount(u3vsim::kStreamEndpoint) > 0; }));
    const Clock::time_point before = Clock::now();
    ASSERT_EQ(Call([&] { stream->Close(); }), GC_ERR_SUCCESS);
    EXPECT_LT(ElapsedMs(before), 20000);
    EXPECT_FALSE(stream->IsOpen());
    // Asked at the device's channel, because the closed stream no longer answers queries.
    EXPECT_FALSE(device->GetStreamChannel()->IsStreaming());

    // The stream object and its mutex outlive Close, so a late call still finds a valid object and
    // gets a plain error. A second Close is refused like the rest.
    const std::vector<std::function<void()>> kCalls = {
        [&] { stream->Close(); },
        [&] { stream->GetInfo(STREAM_INFO_ID); },
        [&] { stream->AllocAndAnnounceBuffer(16, nullptr); },
        [&] { stream->QueueBuffer(buffers[0]); },
        [&] { stream->StartAcquisition(ACQ_START_FLAGS_DEFAULT, 1); },
        [&] { stream->StopAcquisition(ACQ_STOP_FLAGS_KILL); },
        [&] { stream->GetParentDev(); },
        [&] {
            std::size_t count = 0;
            stream->GetBufferChunkData(buffers[0], nullptr, &count);
        },
        [&] { stream->GetPortInfo(PORT_INFO_MODULE); },
    };
    for (std::size_t i = 0; i < kCalls.size(); ++i) {
        std::string message;
        EXPECT_EQ(Call(kCalls[i], &message), GC_ERR_INVALID_HANDLE) << i;
        EXPECT_EQ(message, "Data stream not open.") << i;
    }
}

TEST_F(USBDataStream, DroppingAnAcquiringStreamStopsTheChannel)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    AnnounceAndQueue(2);
    ASSERT_EQ(Call([&] { stream->StartAcquisition(ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE); }), GC_ERR_SUCCESS);
    StartCamera();
    // Kept separately so that the channel can still be asked after the stream is gone.
    const auto channel = device->GetStreamChannel();
    ASSERT_TRUE(channel->IsStreaming());
    // Neither stopped nor closed first: destroying the stream has to stop the channel by itself,
    // or transfers could go on writing into the announced memory.
    stream.reset();
    EXPECT_FALSE(channel->IsStreaming());
}

// The stream's counters follow the buffers through the pools; filled buffers
// wait in the output pool for a consumer that registers late.
TEST_F(USBDataStream, CountersFollowTheBuffersThroughThePools)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    AnnounceAndQueue(3);
    typedef std::vector<std::uint64_t> Counters;
    // Announced, queued, awaiting delivery, started, delivered.
    const auto counters = [&] {
        // Each counter is read under its own lock, so the five values are no common snapshot. They
        // are compared only while no acquisition runs and the numbers stand still.
        return Counters{Value<std::size_t>(StreamInfo(STREAM_INFO_NUM_ANNOUNCED)),
                        Value<std::size_t>(StreamInfo(STREAM_INFO_NUM_QUEUED)),
                        Value<std::size_t>(StreamInfo(STREAM_INFO_NUM_AWAIT_DELIVERY)),
                        Value<std::uint64_t>(StreamInfo(STREAM_INFO_NUM_STARTED)),
                        Value<std::uint64_t>(StreamInfo(STREAM_INFO_NUM_DELIVERED))};
    };
    EXPECT_EQ(counters(), (Counters{3, 3, 0, 0, 0}));
    std::uint64_t announced = 0;
    EXPECT_EQ(ReadRegister("StreamAnnouncedBufferCount", announced), GC_ERR_SUCCESS);
    EXPECT_EQ(announced, 3u);
    for (std::uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(Call([&] { EXPECT_EQ(stream->GetBufferID(i), buffers[i]) << i; }), GC_ERR_SUCCESS);
    // Indices run from 0 to the announced count less one, so 3 is the first one refused.
    EXPECT_EQ(Call([&] { stream->GetBufferID(3); }), GC_ERR_INVALID_INDEX);

    ASSERT_EQ(Call([&] { stream->StartAcquisition(ACQ_START_FLAGS_DEFAULT, 2); }), GC_ERR_SUCCESS);
    EXPECT_TRUE(Value<bool>(StreamInfo(STREAM_INFO_IS_GRABBING)));
    StartCamera();
    // Two frames asked for: the channel ends by itself.
    ASSERT_TRUE(libusbtest::WaitFor([&] { return !Value<bool>(StreamInfo(STREAM_INFO_IS_GRABBING)); }));
    // Two of the three buffers were filled and wait, one is still queued. Started counts the
    // filled ones, while delivered stays 0 until a consumer takes them from the event.
    EXPECT_EQ(counters(), (Counters{3, 1, 2, 2, 0}));

    const auto event = Register(EVENT_NEW_BUFFER);
    // Both frames arrived before the registration, so no waiting is needed. They come in the order
    // in which the buffers were queued.
    EXPECT_EQ(NextBuffer(event, 0), 0);
    EXPECT_EQ(NextBuffer(event, 0), 1);
    EXPECT_EQ(counters(), (Counters{3, 1, 0, 2, 2}));

    // The size and type of an answer without its value.
    const struct
    {
        BUFFER_INFO_CMD command;
        INFO_DATATYPE type;
        std::size_t size;
    } kSizes[] = {{BUFFER_INFO_BASE, INFO_DATATYPE_PTR, sizeof(void*)},
                  {BUFFER_INFO_SIZE_FILLED, INFO_DATATYPE_SIZET, sizeof(std::size_t)},
                  {BUFFER_INFO_FRAMEID, INFO_DATATYPE_UINT64, 8},
                  {BUFFER_INFO_TLTYPE, INFO_DATATYPE_STRING, 4}};
    // This form tells only the type and the size, as a consumer asks before it provides room. A
    // string counts its ending zero: "U3V" needs 4 bytes.
    for (const auto& entry : kSizes) {
        SCOPED_TRACE(entry.command);
        INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
        std::size_t size = 0;
        EXPECT_EQ(Call([&] { size = stream->GetBufferInfo(buffers[1], entry.command, &type); }),
                  GC_ERR_SUCCESS);
        EXPECT_EQ(type, entry.type);
        EXPECT_EQ(size, entry.size);
    }

    EXPECT_EQ(Call([&] { stream->StopAcquisition(ACQ_STOP_FLAGS_DEFAULT); }), GC_ERR_SUCCESS);
    EXPECT_EQ(Call([&] { stream->FlushQueue(ACQ_QUEUE_ALL_TO_INPUT); }), GC_ERR_SUCCESS);
    // The flush brings the two delivered buffers back to the input pool. Started and delivered are
    // totals of the acquisition, so neither the stop nor the flush resets them.
    EXPECT_EQ(counters(), (Counters{3, 3, 0, 2, 2}));
}

// Block ids the camera skipped, frames it dropped for want of a waiting
// transfer, are the stream's underruns.
TEST_F(USBDataStream, BlockIdsTheCameraSkippedAreUnderruns)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    AnnounceAndQueue(2);
    const auto event = Register(EVENT_NEW_BUFFER);
    ASSERT_EQ(Call([&] { stream->StartAcquisition(ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE); }),
              GC_ERR_SUCCESS);
    StartCamera();
    long index = NextBuffer(event);
    ASSERT_GE(index, 0);
    EXPECT_EQ(Value<std::uint64_t>(StreamInfo(STREAM_INFO_NUM_UNDERRUN)), 0u);
    camera->SkipBlockIds(3);
    // The blocks already on their way keep their ids; a later one jumps.
    std::uint64_t previous = BufferInfo<std::uint64_t>(buffers[std::size_t(index)], BUFFER_INFO_FRAMEID);
    std::uint64_t frame = previous;
    // Ten rounds are room enough for the blocks still under way. If no jump came, previous would
    // equal frame after the loop and the check below would fail.
    for (int i = 0; i < 10; ++i) {
        ASSERT_EQ(Call([&] { stream->QueueBuffer(buffers[std::size_t(index)]); }), GC_ERR_SUCCESS);
        index = NextBuffer(event);
        ASSERT_GE(index, 0);
        frame = BufferInfo<std::uint64_t>(buffers[std::size_t(index)], BUFFER_INFO_FRAMEID);
        if (frame != previous + 1)
            break;
        previous = frame;
    }
    // Three ids are left out: after block 5, for example, comes 9, with 6, 7 and 8 missing, so the
    // step is 4 and the underrun count 3.
    EXPECT_EQ(frame, previous + 4);
    EXPECT_EQ(Value<std::uint64_t>(StreamInfo(STREAM_INFO_NUM_UNDERRUN)), 3u);
    EXPECT_EQ(Call([&] { stream->StopAcquisition(ACQ_STOP_FLAGS_KILL); }), GC_ERR_SUCCESS);
}

// A transfer the camera's halted endpoint refuses aborts the stream, and the
// consumer learns why from the stream's error event.
TEST_F(USBDataStream, AnAbortReachesTheErrorEvent)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    AnnounceAndQueue(2);
    const auto errors = Register(EVENT_ERROR);
    ASSERT_EQ(Call([&] { stream->StartAcquisition(ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE); }),
              GC_ERR_SUCCESS);
    // The stream starts normally and the endpoint is halted afterwards, so the failure comes from
    // a transfer and not from the start.
    camera->HaltEndpoint(u3vsim::kStreamEndpoint);
    StartCamera();
    KPX::TransportLayer::Base::ErrorData error;
    std::size_t size = sizeof error;
    {
        SharedMutexGuard guard(errors->GetMutex());
        // Waits up to 5000 ms, because the abort is reported through the event and not by the
        // start call, which has already returned.
        ASSERT_EQ(CodeOf([&] { errors->GetData(&error, &size, 5000); }), GC_ERR_SUCCESS);
    }
    EXPECT_EQ(error.code, GC_ERR_ERROR);
    EXPECT_STREQ(error.message,
                 "Transfer completed unsuccessfully (Transfer status: 2). - Error: Error (-1001)");
    // An aborted acquisition still has to be ended by the consumer, and that stop succeeds.
    EXPECT_EQ(Call([&] { stream->StopAcquisition(ACQ_STOP_FLAGS_KILL); }), GC_ERR_SUCCESS);
}

// The stream payload size of each mode, as the camera's stream interface
// registers tell it: the sum of the planned payload transfers.
TEST_F(USBDataStream, ManualModeTellsTheCameraTheManualSize)
{
    ASSERT_NO_FATAL_FAILURE(
        Open(u3vsim::CameraConfig(), [](Settings& settings) { settings.extendedInitialisation = true; }));
    // Transfer size times count, plus the two final transfers, is the block size the camera was
    // told. Only the sum is compared, as the split depends on how the channel plans its transfers.
    const auto plannedPayload = [&] {
        const auto sirm = [&](std::uint64_t offset) {
            return camera->ReadRegister(u3vsim::reg::kSIRM + offset, 4);
        };
        return sirm(u3vsim::reg::kSIPayloadTransferSize) * sirm(u3vsim::reg::kSIPayloadTransferCount) +
               sirm(u3vsim::reg::kSIFinalTransfer1Size) + sirm(u3vsim::reg::kSIFinalTransfer2Size);
    };
    {
        SharedMutexGuard guard(stream->GetMutex());
        for (std::size_t i = 0; i < 2; ++i) {
            // Larger than the camera's 3072 bytes, so that the size of the buffers and the size of
            // the payload can be told apart in the result.
            memory.emplace_back(8192, 0);
            buffers.push_back(stream->AnnounceBuffer(memory.back().data(), memory.back().size(), nullptr));
            stream->QueueBuffer(buffers.back());
        }
    }
    ASSERT_EQ(Call([&] { stream->StartAcquisition(ACQ_START_FLAGS_DEFAULT, 1); }), GC_ERR_SUCCESS);
    // In the default mode the stream plans for the whole buffer of 8192 bytes, not for the 3072
    // the camera requires. The registers are set by the start, so the camera need not send
    // anything.
    EXPECT_EQ(plannedPayload(), 8192u);
    ASSERT_EQ(Call([&] { stream->StopAcquisition(ACQ_STOP_FLAGS_KILL); }), GC_ERR_SUCCESS);

    ASSERT_EQ(WriteRegister("StreamPayloadSizeModeReg", 2u), GC_ERR_SUCCESS);
    ASSERT_EQ(WriteRegister("ManualStreamPayloadSizeReg", std::uint64_t(4096)), GC_ERR_SUCCESS);
    // The camera's payload outgrew the manual size: refused before the channel starts.
    camera->WriteRegister(u3vsim::reg::kSIRM + u3vsim::reg::kSIRequiredPayloadSize, 5000, 8);
    std::string message;
    EXPECT_EQ(Call([&] { stream->StartAcquisition(ACQ_START_FLAGS_DEFAULT, 1); }, &message),
              GC_ERR_INVALID_PARAMETER);
    EXPECT_EQ(message, "Invalid manual stream payload size passed.");
    // Back to 3072, which 4096 covers again; the manual size itself was not changed by the refused
    // start.
    camera->WriteRegister(u3vsim::reg::kSIRM + u3vsim::reg::kSIRequiredPayloadSize, 64 * 48, 8);
    ASSERT_EQ(Call([&] { stream->StartAcquisition(ACQ_START_FLAGS_DEFAULT, 1); }), GC_ERR_SUCCESS);
    EXPECT_EQ(plannedPayload(), 4096u);
    // A buffer between the manual size and the others fits the stream.
    std::vector<std::uint8_t> between(5000);
    // 5000 is less than the 8192 of the other buffers but more than the 4096 in force, and it is
    // the size in force that decides. Announcing here at all needs the extended flag, as the
    // stream is running.
    EXPECT_EQ(Call([&] { stream->AnnounceBuffer(between.data(), between.size(), nullptr); }), GC_ERR_SUCCESS);
}

// With the settings' driver buffers the channel receives into payload areas
// of its own and asks the camera for one final transfer; filling the
// consumer's buffers directly, it asks for the last bytes apart.
TEST_F(USBDataStream, DriverBuffersSettingChoosesTheFinalTransfersOnTheWire)
{
    // The whole payload of 1000 bytes is smaller than one regular transfer, so it travels in a
    // final transfer alone: the second one when filling consumer buffers directly, the first one
    // with driver buffers.
    const struct
    {
        std::uint32_t driverBuffers;
        std::uint32_t final1;
        std::uint32_t final2;
    } kModes[] = {{0, 0, 1000}, {8, 1000, 0}};
    u3vsim::CameraConfig config;
    config.width = 40;
    config.height = 25;
    for (const auto& mode : kModes) {
        SCOPED_TRACE(mode.driverBuffers);
        ASSERT_NO_FATAL_FAILURE(
            Open(config, [&](Settings& settings) { settings.driverBuffersCount = mode.driverBuffers; }));
        AnnounceAndQueue(1);
        auto event = Register(EVENT_NEW_BUFFER);
        ASSERT_EQ(Call([&] { stream->StartAcquisition(ACQ_START_FLAGS_DEFAULT, 1); }), GC_ERR_SUCCESS);
        // Read before the camera starts: the start of the stream has already written the plan into
        // the camera's registers.
        EXPECT_EQ(camera->ReadRegister(u3vsim::reg::kSIRM + u3vsim::reg::kSIFinalTransfer1Size, 4),
                  mode.final1);
        EXPECT_EQ(camera->ReadRegister(u3vsim::reg::kSIRM + u3vsim::reg::kSIFinalTransfer2Size, 4),
                  mode.final2);
        StartCamera();
        ASSERT_EQ(NextBuffer(event), 0);
        EXPECT_EQ(BufferInfo<std::size_t>(buffers[0], BUFFER_INFO_SIZE_FILLED), 1000u);
        // The last byte of frame 0 is 999 modulo 256, which is 231. It shows that the end of the
        // block arrives in both modes, including the one that copies from a driver buffer.
        EXPECT_EQ(memory[0][999], std::uint8_t(999));
        event.reset();
        ASSERT_NO_FATAL_FAILURE(Restart());
    }
}

} // namespace
