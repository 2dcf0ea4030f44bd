// Grabs through the GenTL exports of a freshly loaded LorixGigETL.cti only:
// the fake camera found by discovery (or our own simulated camera, by its
// address) opened with control, its stream opened, buffers announced and
// queued, frames taken from the NEW_BUFFER event and their facts read with
// DSGetBufferInfo; the stream module's own description loaded into the node
// engine through its port. Namespaces of the test's own; root only (skipped
// otherwise).
#include "DirectGvcp.h"
#include "GikNode.h"
#include "GikPort.h"
#include "GikRuntime.h"
#include "GikValue.h"
#include "ProducerLoader.h"
#include "SimulatedCamera.h"
#include "StreamTestbed.h"

#include <GenTL.h>
#include <LorixGigETLExtensions.h>
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <llk/AutoreleasePool.h>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr uint32_t kCameraRegWidth = 0x100;
constexpr uint32_t kCameraRegHeight = 0x104;
constexpr uint32_t kCameraRegAcquisition = 0x124;
constexpr uint32_t kCameraRegPixelFormat = 0x128;
constexpr uint64_t kStatFrameDelivered = 0x00;
constexpr uint64_t kStatFrameRescued = 0x10;
constexpr uint64_t kStatPacketRequested = 0x20;
constexpr uint64_t kStatPacketResent = 0x24;
constexpr uint64_t kStatPacketUnavailable = 0xA0;
constexpr uint64_t kRegGVSPMaxRequests = 0xF000001C;

// One producer with the fake camera opened with control and its stream open.
class Session
{
public:
    // modeWord: given to GCInitLibEx when not 0 (1 lets buffers come and go
    // while acquiring), else GCInitLib. discovery: the producer's
    // DefaultDeviceDiscovery, when given.
    explicit Session(uint32_t modeWord = 0, const char* discovery = nullptr)
        : p_(std::string("<Settings><AllowAllVendors>true</AllowAllVendors>") +
             (discovery ? std::string("<DefaultDeviceDiscovery>") + discovery + "</DefaultDeviceDiscovery>" : "") +
             "</Settings>"),
          modeWord_(modeWord)
    {
    }
    ~Session() { Close(); }

    // Through discovery, or by the camera's address when given.
    void Open(const char* address = nullptr, DEVICE_ACCESS_FLAGS access = DEVICE_ACCESS_CONTROL)
    {
        ASSERT_EQ(modeWord_ ? p_.Fn<PGCInitLibEx>("GCInitLibEx")(modeWord_)
                            : p_.Fn<PGCInitLib>("GCInitLib")(),
                  GC_ERR_SUCCESS);
        ASSERT_EQ(p_.Fn<PTLOpen>("TLOpen")(&tl_), GC_ERR_SUCCESS);
        bool8_t changed = 0;
        p_.Fn<PTLUpdateInterfaceList>("TLUpdateInterfaceList")(tl_, &changed, 0);
        char id[128] = {};
        size_t size = sizeof id;
        ASSERT_EQ(p_.Fn<PTLGetInterfaceID>("TLGetInterfaceID")(tl_, 0, id, &size), GC_ERR_SUCCESS);
        ASSERT_EQ(p_.Fn<PTLOpenInterface>("TLOpenInterface")(tl_, id, &if_), GC_ERR_SUCCESS);
        if (address) {
            std::snprintf(id, sizeof id, "%s", address);
        } else {
            uint32_t devices = 0;
            for (int i = 0; i < 30 && devices == 0; ++i) {
                p_.Fn<PIFUpdateDeviceList>("IFUpdateDeviceList")(if_, &changed, 200);
                p_.Fn<PIFGetNumDevices>("IFGetNumDevices")(if_, &devices);
            }
            ASSERT_EQ(devices, 1u);
            size = sizeof id;
            ASSERT_EQ(p_.Fn<PIFGetDeviceID>("IFGetDeviceID")(if_, 0, id, &size), GC_ERR_SUCCESS);
        }
        ASSERT_EQ(p_.Fn<PIFOpenDevice>("IFOpenDevice")(if_, id, access, &dev_), GC_ERR_SUCCESS);
        ASSERT_EQ(p_.Fn<PDevGetPort>("DevGetPort")(dev_, &port_), GC_ERR_SUCCESS);
        ASSERT_NO_FATAL_FAILURE(OpenStream());
    }

    // The stream closed (its buffers go with it) and opened again, with its
    // NEW_BUFFER event.
    void ReopenStream()
    {
        ASSERT_EQ(p_.Fn<PGCUnregisterEvent>("GCUnregisterEvent")(ds_, EVENT_NEW_BUFFER), GC_ERR_SUCCESS);
        newBuffer_ = nullptr;
        ASSERT_EQ(p_.Fn<PDSClose>("DSClose")(ds_), GC_ERR_SUCCESS);
        ds_ = nullptr;
        buffers_.clear();
        ASSERT_NO_FATAL_FAILURE(OpenStream());
    }

    void Close()
    {
        // Closing the stream revokes the buffers still announced.
        const struct
        {
            void* handle;
            GC_ERROR (*close)(const ProducerLoader&, void*);
        } steps[] = {
            {newBuffer_ ? ds_ : nullptr,
             [](const ProducerLoader& p, void* h) {
                 return p.Fn<PGCUnregisterEvent>("GCUnregisterEvent")(h, EVENT_NEW_BUFFER);
             }},
            {ds_, [](const ProducerLoader& p, void* h) { return p.Fn<PDSClose>("DSClose")(h); }},
            {dev_, [](const ProducerLoader& p, void* h) { return p.Fn<PDevClose>("DevClose")(h); }},
            {if_, [](const ProducerLoader& p, void* h) { return p.Fn<PIFClose>("IFClose")(h); }},
            {tl_, [](const ProducerLoader& p, void* h) { return p.Fn<PTLClose>("TLClose")(h); }},
            {tl_, [](const ProducerLoader& p, void*) { return p.Fn<PGCCloseLib>("GCCloseLib")(); }},
        };
        for (const auto& step : steps) {
            if (step.handle) {
                EXPECT_EQ(step.close(p_, step.handle), GC_ERR_SUCCESS);
            }
        }
        newBuffer_ = ds_ = port_ = dev_ = if_ = tl_ = nullptr;
    }

    // GCCloseLib alone, with every module still open: it closes them.
    void CloseLibrary()
    {
        EXPECT_EQ(p_.Fn<PGCCloseLib>("GCCloseLib")(), GC_ERR_SUCCESS);
        newBuffer_ = ds_ = port_ = dev_ = if_ = tl_ = nullptr;
    }

    // A camera register (big-endian on the wire).
    uint32_t Camera(uint32_t address)
    {
        uint8_t raw[4] = {};
        size_t size = 4;
        EXPECT_EQ(p_.Fn<PGCReadPort>("GCReadPort")(port_, address, raw, &size), GC_ERR_SUCCESS);
        return uint32_t(raw[0]) << 24 | uint32_t(raw[1]) << 16 | uint32_t(raw[2]) << 8 | raw[3];
    }
    void SetCamera(uint32_t address, uint32_t value)
    {
        const uint8_t raw[4] = {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8),
                                uint8_t(value)};
        size_t size = 4;
        EXPECT_EQ(p_.Fn<PGCWritePort>("GCWritePort")(port_, address, raw, &size), GC_ERR_SUCCESS);
    }

    void Announce(size_t count, size_t size)
    {
        for (size_t i = 0; i < count; ++i) {
            BUFFER_HANDLE b = nullptr;
            ASSERT_EQ(p_.Fn<PDSAllocAndAnnounceBuffer>("DSAllocAndAnnounceBuffer")(
                          ds_, size, reinterpret_cast<void*>(i + 1), &b),
                      GC_ERR_SUCCESS);
            ASSERT_EQ(Queue(b), GC_ERR_SUCCESS);
            buffers_.push_back(b);
        }
    }
    GC_ERROR Queue(BUFFER_HANDLE b) { return p_.Fn<PDSQueueBuffer>("DSQueueBuffer")(ds_, b); }
    GC_ERROR Start(uint64_t frames = GENTL_INFINITE)
    {
        return p_.Fn<PDSStartAcquisition>("DSStartAcquisition")(ds_, ACQ_START_FLAGS_DEFAULT, frames);
    }
    GC_ERROR Stop() { return p_.Fn<PDSStopAcquisition>("DSStopAcquisition")(ds_, ACQ_STOP_FLAGS_DEFAULT); }

    // The next delivered buffer, or null after the time.
    BUFFER_HANDLE Next(uint64_t ms, void** user = nullptr)
    {
        EVENT_NEW_BUFFER_DATA data{};
        size_t size = sizeof data;
        if (p_.Fn<PEventGetData>("EventGetData")(newBuffer_, &data, &size, ms) != GC_ERR_SUCCESS)
            return nullptr;
        EXPECT_EQ(size, sizeof data);
        if (user)
            *user = data.pUserPointer;
        return data.BufferHandle;
    }

    template <class T> T BufferInfo(BUFFER_HANDLE b, BUFFER_INFO_CMD command, GC_ERROR* result = nullptr)
    {
        T value{};
        INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
        size_t size = sizeof value;
        const GC_ERROR r = p_.Fn<PDSGetBufferInfo>("DSGetBufferInfo")(ds_, b, command, &type, &value, &size);
        if (result)
            *result = r;
        else
            EXPECT_EQ(r, GC_ERR_SUCCESS) << "buffer info " << command;
        return value;
    }
    template <class T> T StreamInfo(STREAM_INFO_CMD command)
    {
        T value{};
        INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
        size_t size = sizeof value;
        EXPECT_EQ(p_.Fn<PDSGetInfo>("DSGetInfo")(ds_, command, &type, &value, &size), GC_ERR_SUCCESS);
        return value;
    }
    void SetStreamRegister(uint64_t address, uint32_t value)
    {
        size_t size = 4;
        EXPECT_EQ(p_.Fn<PGCWritePort>("GCWritePort")(ds_, address, &value, &size), GC_ERR_SUCCESS);
    }
    // A 32-bit register of the stream module's own port.
    uint32_t StreamRegister(uint64_t address)
    {
        uint32_t value = 0;
        size_t size = 4;
        EXPECT_EQ(p_.Fn<PGCReadPort>("GCReadPort")(ds_, address, &value, &size), GC_ERR_SUCCESS);
        return value;
    }

    // The number of devices the interface lists, as its last update left it.
    uint32_t Listed()
    {
        uint32_t devices = ~0u;
        EXPECT_EQ(p_.Fn<PIFGetNumDevices>("IFGetNumDevices")(if_, &devices), GC_ERR_SUCCESS);
        return devices;
    }
    void UpdateList()
    {
        bool8_t changed = 0;
        p_.Fn<PIFUpdateDeviceList>("IFUpdateDeviceList")(if_, &changed, 0);
    }

    const ProducerLoader& Producer() const { return p_; }
    TL_HANDLE System() const { return tl_; }
    IF_HANDLE Interface() const { return if_; }
    DEV_HANDLE Device() const { return dev_; }
    PORT_HANDLE RemotePort() const { return port_; }
    DS_HANDLE Stream() const { return ds_; }
    const std::vector<BUFFER_HANDLE>& Buffers() const { return buffers_; }

private:
    void OpenStream()
    {
        char id[128] = {};
        size_t size = sizeof id;
        ASSERT_EQ(p_.Fn<PDevGetDataStreamID>("DevGetDataStreamID")(dev_, 0, id, &size), GC_ERR_SUCCESS);
        ASSERT_EQ(p_.Fn<PDevOpenDataStream>("DevOpenDataStream")(dev_, id, &ds_), GC_ERR_SUCCESS);
        ASSERT_EQ(p_.Fn<PGCRegisterEvent>("GCRegisterEvent")(ds_, EVENT_NEW_BUFFER, &newBuffer_),
                  GC_ERR_SUCCESS);
    }

    ProducerLoader p_;
    uint32_t modeWord_ = 0;
    TL_HANDLE tl_ = nullptr;
    IF_HANDLE if_ = nullptr;
    DEV_HANDLE dev_ = nullptr;
    PORT_HANDLE port_ = nullptr;
    DS_HANDLE ds_ = nullptr;
    EVENT_HANDLE newBuffer_ = nullptr;
    std::vector<BUFFER_HANDLE> buffers_;
};

// A node-engine port over a module's port, reached through the exports.
class ExportPort : public gik::pPort
{
public:
    static ExportPort* New(PGCReadPort read, void* handle)
    {
        auto* port = new ExportPort;
        port->read_ = read;
        port->handle_ = handle;
        return gik::FinishNew(port, gik::kOK);
    }
    bool IsWritable() override { return false; }
    uint32_t Read(uint64_t address, uint64_t length, void* buffer, uint64_t* transferred) override
    {
        size_t size = size_t(length);
        const GC_ERROR r = read_(handle_, address, buffer, &size);
        if (transferred)
            *transferred = size;
        return uint32_t(r);
    }
    uint32_t Write(uint64_t, uint64_t, const void*, uint64_t*) override { return gik::kNotSupported; }

private:
    PGCReadPort read_ = nullptr;
    void* handle_ = nullptr;
};

// An integer feature of the stream module's own description (named by its
// port's URL), read by the node engine through the stream's port.
int64_t StreamFeature(const ProducerLoader& p, DS_HANDLE ds, const char* name)
{
    llk::cAutoreleasePool pool;
    char url[128] = {};
    size_t size = sizeof url;
    EXPECT_EQ(p.Fn<PGCGetPortURL>("GCGetPortURL")(ds, url, &size), GC_ERR_SUCCESS);
    unsigned address = 0, length = 0;
    EXPECT_EQ(std::sscanf(url, "local:StreamPort_1.9.2.xml;%8x;%x", &address, &length), 2) << url;
    EXPECT_EQ(std::string(url).substr(26, 10), ";     138;") << url;
    std::string document(length, '\0');
    size = document.size();
    EXPECT_EQ(p.Fn<PGCReadPort>("GCReadPort")(ds, address, document.data(), &size), GC_ERR_SUCCESS);
    gik::cRuntime* runtime = gik::Retained(gik::cRuntime::New(false));
    int64_t result = -1;
    if (runtime && runtime->Prepare() == gik::kOK &&
        runtime->Load(document.c_str(), false, nullptr, false) == gik::kOK &&
        runtime->AddPort("StreamPort", ExportPort::New(p.Fn<PGCReadPort>("GCReadPort"), ds)) == gik::kOK &&
        runtime->Finalize() == gik::kOK) {
        gik::pNode* node = runtime->FindNode(name, true);
        gik::cValue* value = nullptr;
        if (node && node->GetValue(runtime, &value, nullptr) == gik::kOK && value)
            result = value->GetInt64();
    }
    EXPECT_NE(result, -1) << name;
    gik::ReleaseSlot(runtime);
    return result;
}

// Our own camera, made on the camera side of the bed; null when it cannot
// serve. It ignores DISCOVERY, so it is opened by its address.
constexpr const char* kSimulatedCameraAddress = "10.205.5.2";
std::unique_ptr<gige::test::SimulatedCamera> SimulatedCamera(gige::test::StreamTestbed& bed)
{
    std::unique_ptr<gige::test::SimulatedCamera> camera;
    bed.OnCameraSide([&] {
        camera = std::make_unique<gige::test::SimulatedCamera>(gige::test::kStreamCamera);
        if (!camera->Start())
            camera.reset();
    });
    return camera;
}

struct FrameGeometry
{
    uint32_t width, height, format;
};

FrameGeometry ReadGeometry(Session& s)
{
    return {s.Camera(kCameraRegWidth), s.Camera(kCameraRegHeight), s.Camera(kCameraRegPixelFormat)};
}

// The fake camera draws a diagonal ramp: every pixel equals its upper-right
// neighbour's lower-left one.
bool IsDiagonalRamp(const uint8_t* p, uint32_t width, uint32_t height)
{
    bool varies = false;
    for (uint32_t y = 0; y + 1 < height; ++y)
        for (uint32_t x = 0; x + 1 < width; ++x) {
            if (p[size_t(y) * width + x + 1] != p[size_t(y + 1) * width + x])
                return false;
            varies |= p[size_t(y) * width + x] != p[0];
        }
    return varies;
}

// Each test's bed, camera (ours, when simulated) and producer session; gone
// in that reverse order.
class StreamExportsNet : public ::testing::Test
{
protected:
    // The fake camera (with its arguments), found by discovery (the
    // producer's default, or the mode named).
    void OpenFakeCamera(const char* arguments, const char* discovery = nullptr)
    {
        bed_ = std::make_unique<gige::test::StreamTestbed>(arguments);
        ASSERT_TRUE(bed_->ok());
        s_ = std::make_unique<Session>(0, discovery);
        ASSERT_NO_FATAL_FAILURE(s_->Open());
    }
    // heartbeatMs: the camera's heartbeat timeout, when not 0.
    void OpenSimulatedCamera(uint32_t modeWord = 0, uint32_t heartbeatMs = 0)
    {
        bed_ = std::make_unique<gige::test::StreamTestbed>(nullptr);
        ASSERT_TRUE(bed_->ok());
        camera_ = SimulatedCamera(*bed_);
        ASSERT_NE(camera_, nullptr);
        if (heartbeatMs)
            camera_->SetHeartbeatTimeout(heartbeatMs);
        s_ = std::make_unique<Session>(modeWord);
        ASSERT_NO_FATAL_FAILURE(s_->Open(kSimulatedCameraAddress));
    }

    void FiftyFrames(int minimumComplete);
    // The fake camera's acquisition running towards the started stream, with four buffers.
    void CaptureFromTheFakeCamera()
    {
        const FrameGeometry g = ReadGeometry(*s_);
        ASSERT_NO_FATAL_FAILURE(s_->Announce(4, size_t(g.width) * g.height));
        ASSERT_EQ(s_->Start(), GC_ERR_SUCCESS);
        s_->SetCamera(kCameraRegAcquisition, 1);
    }
    // Buffers handed out within the time, each queued again, until enough:
    // complete ones and empty ones (a loss told).
    struct Taken
    {
        int complete = 0, empty = 0;
    };
    Taken Take(uint64_t ms, const std::function<bool(const Taken&)>& enough)
    {
        Taken n;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!enough(n) && std::chrono::steady_clock::now() < end) {
            BUFFER_HANDLE b = s_->Next(500);
            if (!b)
                continue;
            if (!s_->BufferInfo<bool8_t>(b, BUFFER_INFO_IMAGEPRESENT))
                ++n.empty;
            else if (!s_->BufferInfo<bool8_t>(b, BUFFER_INFO_IS_INCOMPLETE))
                ++n.complete;
            EXPECT_EQ(s_->Queue(b), GC_ERR_SUCCESS);
        }
        return n;
    }
    // Our camera sends count frames from block first on; each one arrives
    // whole in a buffer, which is queued again.
    void SendAndReceive(uint16_t first, uint16_t count, uint32_t width, uint32_t height)
    {
        for (uint16_t block = first; block < first + count; ++block) {
            camera_->SendFrame(block, width, height, {}, 0);
            BUFFER_HANDLE b = s_->Next(5000);
            ASSERT_NE(b, nullptr) << "frame " << block;
            const size_t filled = s_->BufferInfo<size_t>(b, BUFFER_INFO_SIZE_FILLED);
            EXPECT_TRUE(camera_->Matches(block, s_->BufferInfo<const uint8_t*>(b, BUFFER_INFO_BASE), filled))
                << "frame " << block;
            ASSERT_EQ(s_->Queue(b), GC_ERR_SUCCESS);
        }
    }

    // Our camera goes on sending to a port the stream cannot take: the start
    // is refused with the camera's channel closed. Once the camera's
    // acquisition has stopped, the next start sets the channel up towards the
    // destination on another port, and two frames from block first on come.
    void RefusedUntilTheAcquisitionStops(uint32_t destination, uint16_t port, uint16_t first, uint32_t width,
                                         uint32_t height)
    {
        EXPECT_EQ(s_->Start(), GC_ERR_RESOURCE_IN_USE);
        EXPECT_EQ(s_->StreamInfo<bool8_t>(STREAM_INFO_IS_GRABBING), 0);
        uint32_t address = 1, now = 1;
        camera_->StreamChannel(&address, &now);
        EXPECT_EQ(address, 0u);
        EXPECT_EQ(now, 0u);

        camera_->StopAcquisition();
        ASSERT_EQ(s_->Start(), GC_ERR_SUCCESS);
        camera_->StreamChannel(&address, &now);
        EXPECT_EQ(address, destination);
        EXPECT_NE(now, 0u);
        EXPECT_NE(now, port);
        ASSERT_NO_FATAL_FAILURE(SendAndReceive(first, 2, width, height));
        EXPECT_EQ(s_->Stop(), GC_ERR_SUCCESS);
    }

    // Our camera's stream started with two buffers, its first two frames received.
    static constexpr uint32_t kSmallWidth = 256, kSmallHeight = 16;
    void CaptureTwoFrames()
    {
        ASSERT_NO_FATAL_FAILURE(s_->Announce(2, kSmallWidth * kSmallHeight));
        ASSERT_EQ(s_->Start(), GC_ERR_SUCCESS);
        ASSERT_NO_FATAL_FAILURE(SendAndReceive(1, 2, kSmallWidth, kSmallHeight));
    }
    // The stream closed and opened again (a new stream of the open camera)
    // with two buffers, MulticastEnable as given.
    void NewStream(uint32_t multicast)
    {
        ASSERT_NO_FATAL_FAILURE(s_->ReopenStream());
        ASSERT_NO_FATAL_FAILURE(s_->Announce(2, kSmallWidth * kSmallHeight));
        s_->SetStreamRegister(0xF0000070, multicast); // MulticastEnable
    }
    // Our camera's acquisition runs towards where the stream set its channel
    // up (address and port written), and goes on there whatever is set up
    // next, until it stops.
    void AcquiringToTheChannel(uint32_t* address, uint32_t* port)
    {
        camera_->StreamChannel(address, port);
        camera_->LeftStreamingTo(*address, uint16_t(*port));
    }
    // A new stream started (MulticastEnable as given) with our camera's
    // acquisition running towards it (address and port written), its frame
    // block received.
    void NewStreamReceiving(uint32_t multicast, uint16_t block, uint32_t* address, uint32_t* port)
    {
        ASSERT_NO_FATAL_FAILURE(NewStream(multicast));
        ASSERT_EQ(s_->Start(), GC_ERR_SUCCESS);
        AcquiringToTheChannel(address, port);
        ASSERT_NO_FATAL_FAILURE(SendAndReceive(block, 1, kSmallWidth, kSmallHeight));
    }
    // Whether our camera is controlled by the producer again (and, when
    // asked, has its stream channel set up) within 20 s.
    bool ControlledAgain(bool streaming)
    {
        for (int i = 0; i < 400; ++i) {
            if (camera_->Privilege() == 2 && (!streaming || camera_->Streaming()))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    std::unique_ptr<gige::test::StreamTestbed> bed_;
    std::unique_ptr<gige::test::SimulatedCamera> camera_;
    std::unique_ptr<Session> s_;
};

#define OPEN_FAKE_CAMERA(...)                                                                                \
    do {                                                                                                     \
        REQUIRE_TESTBED();                                                                                   \
        ASSERT_NO_FATAL_FAILURE(OpenFakeCamera(__VA_ARGS__));                                                \
    } while (0)

#define OPEN_SIMULATED_CAMERA(...)                                                                           \
    do {                                                                                                     \
        REQUIRE_TESTBED();                                                                                   \
        ASSERT_NO_FATAL_FAILURE(OpenSimulatedCamera(__VA_ARGS__));                                           \
    } while (0)

// Fifty buffers from the fake camera the test opened. The camera never
// resends, so a lost packet makes an incomplete buffer: it is handed out as
// one, and counted as dropped or shoved, not as delivered.
void StreamExportsNet::FiftyFrames(int minimumComplete)
{
    Session& s = *s_;
    const FrameGeometry g = ReadGeometry(s);
    ASSERT_EQ(g.format, 0x01080001u); // Mono8
    const size_t payload = size_t(g.width) * g.height;
    ASSERT_NO_FATAL_FAILURE(s.Announce(4, payload));
    EXPECT_EQ(s.StreamInfo<size_t>(STREAM_INFO_NUM_ANNOUNCED), 4u);
    EXPECT_EQ(s.StreamInfo<size_t>(STREAM_INFO_NUM_QUEUED), 4u);
    BUFFER_HANDLE second = nullptr;
    ASSERT_EQ(s.Producer().Fn<PDSGetBufferID>("DSGetBufferID")(s.Stream(), 1, &second), GC_ERR_SUCCESS);
    EXPECT_EQ(second, s.Buffers()[1]);
    ASSERT_EQ(s.Start(), GC_ERR_SUCCESS);
    EXPECT_EQ(s.StreamInfo<bool8_t>(STREAM_INFO_IS_GRABBING), 1);
    s.SetCamera(kCameraRegAcquisition, 1);
    int complete = 0;
    uint64_t lastFrameId = 0;
    for (int i = 0; i < 50; ++i) {
        void* user = nullptr;
        BUFFER_HANDLE b = s.Next(5000, &user);
        ASSERT_NE(b, nullptr) << "frame " << i;
        const size_t index = size_t(reinterpret_cast<uintptr_t>(user)) - 1;
        ASSERT_LT(index, s.Buffers().size());
        EXPECT_EQ(s.Buffers()[index], b);
        const bool incomplete = s.BufferInfo<bool8_t>(b, BUFFER_INFO_IS_INCOMPLETE);
        // A frame whose leader was lost has no geometry, and then no frame id to tell.
        GC_ERROR idResult = GC_ERR_SUCCESS;
        const uint64_t frameId = s.BufferInfo<uint64_t>(b, BUFFER_INFO_FRAMEID, &idResult);
        if (idResult == GC_ERR_NOT_AVAILABLE) {
            EXPECT_TRUE(incomplete) << "frame " << i;
        } else {
            EXPECT_EQ(idResult, GC_ERR_SUCCESS) << "frame " << i;
            EXPECT_GT(frameId, lastFrameId);
            lastFrameId = frameId;
        }
        if (!incomplete) {
            ++complete;
            EXPECT_EQ(s.BufferInfo<size_t>(b, BUFFER_INFO_WIDTH), g.width);
            EXPECT_EQ(s.BufferInfo<size_t>(b, BUFFER_INFO_HEIGHT), g.height);
            EXPECT_EQ(s.BufferInfo<uint64_t>(b, BUFFER_INFO_PIXELFORMAT), g.format);
            EXPECT_EQ(s.BufferInfo<size_t>(b, BUFFER_INFO_SIZE_FILLED), payload);
            // The camera's trailer says 0 lines.
            EXPECT_EQ(s.BufferInfo<size_t>(b, BUFFER_INFO_DELIVERED_IMAGEHEIGHT), g.height);
            const auto* pixels = s.BufferInfo<const uint8_t*>(b, BUFFER_INFO_BASE);
            EXPECT_TRUE(IsDiagonalRamp(pixels, g.width, g.height)) << "frame " << i;
        }
        ASSERT_EQ(s.Queue(b), GC_ERR_SUCCESS);
    }
    s.SetCamera(kCameraRegAcquisition, 0);
    EXPECT_GE(complete, minimumComplete);
    EXPECT_GE(s.StreamInfo<uint64_t>(STREAM_INFO_NUM_DELIVERED), uint64_t(complete));
    ASSERT_EQ(s.Stop(), GC_ERR_SUCCESS);
    EXPECT_EQ(s.Camera(0x0D00), 0u); // the stream channel is closed again

    // The stream module's statistics through its own port: every buffer
    // handed out is delivered complete, dropped or shoved.
    const uint32_t delivered = s.StreamRegister(0x00), dropped = s.StreamRegister(0x04),
                   shoved = s.StreamRegister(0x0C);
    EXPECT_GE(delivered, uint32_t(complete));
    EXPECT_GE(delivered + dropped + shoved, 50u) << delivered << " delivered, " << dropped << " dropped, "
                                                  << shoved << " shoved";
}

TEST_F(StreamExportsNet, FiftyFramesOfTheFakeCameraThroughTheExports)
{
    OPEN_FAKE_CAMERA("");
    ASSERT_NO_FATAL_FAILURE(FiftyFrames(45));
}

// A few lost packets: the incomplete buffers among the fifty.
// The fake camera stopped (starved of CPU, cut off) past its heartbeat
// timeout and continued: at the first command after the silence it drops its
// controller and stops streaming, then answers every heartbeat with the
// privilege free. The producer takes control back and frames come again.
TEST_F(StreamExportsNet, FakeCameraStoppedPastItsHeartbeatTimeoutDeliversAgain)
{
    OPEN_FAKE_CAMERA("");
    Session& s = *s_;
    ASSERT_NO_FATAL_FAILURE(CaptureFromTheFakeCamera());
    auto complete = [&](int wanted, uint64_t ms) {
        return Take(ms, [wanted](const Taken& n) { return n.complete >= wanted; }).complete;
    };
    ASSERT_EQ(complete(3, 15000), 3);
    const uint32_t heartbeatMs = s.Camera(0x0938);
    ASSERT_GT(heartbeatMs, 0u);
    ASSERT_LE(heartbeatMs, 10000u);
    const int camera = bed_->CameraProcess();
    ASSERT_GT(camera, 0);
    ASSERT_EQ(::kill(camera, SIGSTOP), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(heartbeatMs + 2000));
    ASSERT_EQ(::kill(camera, SIGCONT), 0);
    // The camera takes in its silence at the next command from this host: it
    // goes on streaming until then (for up to a heartbeat interval). A read
    // of our own, not the producer's, ends that at once; after it, only a
    // frame it had under way may still come before the producer takes it back.
    uint32_t ccp = 0;
    ASSERT_TRUE(gige::test::ReadRegisterDirectly(gige::test::kStreamCamera, 0x0A00, &ccp));
    EXPECT_EQ(complete(10, 20000), 10) << "no frames after the camera went on";
    EXPECT_EQ(s.Camera(0x0A00), 2u);
    s.SetCamera(kCameraRegAcquisition, 0);
    EXPECT_EQ(s.Stop(), GC_ERR_SUCCESS);
}

// The fake camera cut off from this host past its heartbeat timeout, while
// another application on its side takes it, closes its stream channel and
// lets it go, the acquisition still running. Plugged in again, the producer
// takes control back; the camera took its destination with the privilege,
// before the stream could set its channel up again: the capture does not go
// silent, its loss is reported with a buffer that comes back empty.
TEST_F(StreamExportsNet, FakeCameraLeftByAnotherApplicationInACutIsTakenBackOrReportedLost)
{
    OPEN_FAKE_CAMERA("");
    Session& s = *s_;
    ASSERT_NO_FATAL_FAILURE(CaptureFromTheFakeCamera());
    ASSERT_EQ(Take(15000, [](const Taken& n) { return n.complete >= 3; }).complete, 3);
    const uint32_t heartbeatMs = s.Camera(0x0938);
    ASSERT_GT(heartbeatMs, 0u);
    ASSERT_LE(heartbeatMs, 10000u);
    ASSERT_TRUE(bed_->CutCable(true));
    // The camera drops this host at the first command after its timeout. Reported within a few
    // seconds; the bound holds on a loaded machine under the thread sanitizer, where 23 s ran out.
    ASSERT_EQ(Take(heartbeatMs + 60000, [](const Taken& n) { return n.empty >= 1; }).empty, 1)
        << "the silence was not reported";
    std::this_thread::sleep_for(std::chrono::milliseconds(heartbeatMs));
    bool other = false;
    bed_->OnCameraSide([&] {
        other = gige::test::WriteRegistersDirectly(gige::test::kStreamCamera,
                                                   {{0x0A00, 2}, {0x0D00, 0}, {0x0A00, 0}});
    });
    ASSERT_TRUE(other) << "the other application did not get the camera";
    ASSERT_TRUE(bed_->CutCable(false));
    // Taken back: frames again, or the loss told once more.
    const Taken after = Take(30000, [](const Taken& n) { return n.complete >= 10 || n.empty >= 1; });
    EXPECT_TRUE(after.complete >= 10 || after.empty == 1)
        << after.complete << " frames and no loss after the take-back";
    EXPECT_EQ(s.Camera(0x0A00), 2u);
    s.SetCamera(kCameraRegAcquisition, 0);
    EXPECT_EQ(s.Stop(), GC_ERR_SUCCESS);
}

// The fake camera's acquisition stopped for longer than the stream waits
// before it reads its channel back, then started again: a pause, no loss.
TEST_F(StreamExportsNet, FakeCameraPausedByTheApplicationIsNotLost)
{
    OPEN_FAKE_CAMERA("");
    Session& s = *s_;
    ASSERT_NO_FATAL_FAILURE(CaptureFromTheFakeCamera());
    ASSERT_EQ(Take(15000, [](const Taken& n) { return n.complete >= 3; }).complete, 3);
    s.SetCamera(kCameraRegAcquisition, 0);
    // Three of the stream's read-backs of its channel.
    const Taken paused = Take(10000, [](const Taken& n) { return n.empty > 0; });
    EXPECT_EQ(paused.empty, 0) << "a paused camera reported lost";
    s.SetCamera(kCameraRegAcquisition, 1);
    const Taken again = Take(15000, [](const Taken& n) { return n.complete >= 3 || n.empty > 0; });
    EXPECT_EQ(again.complete, 3);
    EXPECT_EQ(again.empty, 0);
    s.SetCamera(kCameraRegAcquisition, 0);
    EXPECT_EQ(s.Stop(), GC_ERR_SUCCESS);
}

TEST_F(StreamExportsNet, FiftyFramesOfALossyFakeCameraThroughTheExports)
{
    OPEN_FAKE_CAMERA("-r 1");
    ASSERT_NO_FATAL_FAILURE(FiftyFrames(15));
}

TEST_F(StreamExportsNet, FiveFramesStopTheAcquisitionByThemselves)
{
    OPEN_FAKE_CAMERA("");
    Session& s = *s_;
    const FrameGeometry g = ReadGeometry(s);
    ASSERT_NO_FATAL_FAILURE(s.Announce(8, size_t(g.width) * g.height));
    ASSERT_EQ(s.Start(5), GC_ERR_SUCCESS);
    s.SetCamera(kCameraRegAcquisition, 1);
    // A loaded machine may lose a packet on the loopback: such a frame is
    // handed out incomplete, and the delivered count holds complete frames only.
    uint64_t complete = 0;
    for (int i = 0; i < 5; ++i) {
        BUFFER_HANDLE b = s.Next(5000);
        ASSERT_NE(b, nullptr) << "frame " << i;
        if (!s.BufferInfo<bool8_t>(b, BUFFER_INFO_IS_INCOMPLETE))
            ++complete;
    }
    bool stopped = false;
    for (int i = 0; i < 1500 && !stopped; ++i) {
        stopped = !s.StreamInfo<bool8_t>(STREAM_INFO_IS_GRABBING);
        if (!stopped)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    s.SetCamera(kCameraRegAcquisition, 0);
    EXPECT_TRUE(stopped);
    EXPECT_EQ(s.StreamInfo<uint64_t>(STREAM_INFO_NUM_DELIVERED), complete);
    EXPECT_EQ(s.Next(300), nullptr);
    EXPECT_EQ(s.Camera(0x0D00), 0u);
    EXPECT_EQ(s.Stop(), GC_ERR_RESOURCE_IN_USE);
}

// Buffers that are queued or filled are not revoked; a delivered one gives
// its whole information block and goes.
TEST_F(StreamExportsNet, InformationBlockAndRevokeOfDeliveredBuffers)
{
    OPEN_SIMULATED_CAMERA();
    Session& s = *s_;
    gige::test::SimulatedCamera* camera = camera_.get();
    const uint32_t width = 256, height = 16;
    ASSERT_NO_FATAL_FAILURE(s.Announce(3, width * height));
    auto infoAndRevoke = s.Producer().Fn<PDSGetBufferInfoAndRevoke>("DSGetBufferInfoAndRevoke");
    uint8_t block[176] = {};
    EXPECT_EQ(infoAndRevoke(s.Stream(), s.Buffers()[0], block), GC_ERR_BUSY);
    EXPECT_EQ(s.StreamInfo<size_t>(STREAM_INFO_NUM_ANNOUNCED), 3u);
    ASSERT_EQ(s.Start(1), GC_ERR_SUCCESS);
    camera->SendFrame(1, width, height, {}, 0);
    BUFFER_HANDLE b = s.Next(5000);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(infoAndRevoke(s.Stream(), b, block), GC_ERR_SUCCESS);
    uint64_t mask = 0, frameId = 0, width64 = 0, filled = 0;
    int32_t status = 1;
    std::memcpy(&mask, block, 8);
    std::memcpy(&frameId, block + 40, 8);
    std::memcpy(&status, block + 52, 4);
    std::memcpy(&filled, block + 56, 8);
    std::memcpy(&width64, block + 64, 8);
    EXPECT_EQ(mask, 0x3FFFFFFu);
    EXPECT_EQ(frameId, 1u);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(filled, size_t(width) * height);
    EXPECT_EQ(width64, width);
    EXPECT_EQ(s.StreamInfo<size_t>(STREAM_INFO_NUM_ANNOUNCED), 2u);
    INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
    size_t size = 8;
    uint64_t value = 0;
    EXPECT_EQ(s.Producer().Fn<PDSGetBufferInfo>("DSGetBufferInfo")(s.Stream(), b, BUFFER_INFO_WIDTH, &type,
                                                                   &value, &size),
              GC_ERR_INVALID_HANDLE);
}

// A second producer opens the camera read-only and receives the multicast
// stream the controlling one set up; it cannot set a stream up of its own.
TEST_F(StreamExportsNet, MulticastReachesAReadOnlySecondProducer)
{
    OPEN_FAKE_CAMERA("");
    Session& control = *s_;
    // The second copy is loaded, driven and unloaded on threads that end with
    // their calls: the clang 14 leak checker misreads the thread-local block
    // of a loaded library that lands 16 bytes into a page (it takes the
    // allocator's header before it for a C library's one) and faults at the
    // exit when a thread that lives on, this one, reached the copy's first.
    std::unique_ptr<Session> monitor;
    const auto onItsOwnThread = [](const std::function<void()>& calls) {
        std::thread(calls).join();
        return !::testing::Test::HasFatalFailure();
    };
    ASSERT_TRUE(onItsOwnThread([&] {
        monitor = std::make_unique<Session>();
        ASSERT_NO_FATAL_FAILURE(monitor->Open(nullptr, DEVICE_ACCESS_READONLY));
    }));
    const FrameGeometry g = ReadGeometry(control);
    const size_t payload = size_t(g.width) * g.height;
    ASSERT_NO_FATAL_FAILURE(control.Announce(4, payload));
    ASSERT_TRUE(onItsOwnThread([&] {
        ASSERT_NO_FATAL_FAILURE(monitor->Announce(4, payload));
        EXPECT_EQ(monitor->Start(), GC_ERR_ACCESS_DENIED);
    }));
    control.SetStreamRegister(0xF0000070, 1); // MulticastEnable
    ASSERT_EQ(control.Start(), GC_ERR_SUCCESS);
    EXPECT_EQ(control.Camera(0x0D18), 0xEFFF0F31u); // 239.255.15.49
    ASSERT_TRUE(onItsOwnThread([&] { ASSERT_EQ(monitor->Start(), GC_ERR_SUCCESS); }));
    control.SetCamera(kCameraRegAcquisition, 1);
    const auto fiveFrames = [](Session* s) {
        int complete = 0;
        for (int i = 0; i < 5; ++i) {
            BUFFER_HANDLE b = s->Next(5000);
            ASSERT_NE(b, nullptr) << "frame " << i;
            complete += !s->BufferInfo<bool8_t>(b, BUFFER_INFO_IS_INCOMPLETE);
            ASSERT_EQ(s->Queue(b), GC_ERR_SUCCESS);
        }
        EXPECT_GE(complete, 3);
    };
    ASSERT_NO_FATAL_FAILURE(fiveFrames(&control));
    ASSERT_TRUE(onItsOwnThread([&] { ASSERT_NO_FATAL_FAILURE(fiveFrames(monitor.get())); }));
    control.SetCamera(kCameraRegAcquisition, 0);
    onItsOwnThread([&] {
        EXPECT_EQ(monitor->Stop(), GC_ERR_SUCCESS);
        monitor.reset();
    });
    EXPECT_EQ(control.Stop(), GC_ERR_SUCCESS);
}

// With the mode word 1, a buffer announced and queued while the stream
// acquires can be filled at once: it is delivered under the handle its
// announcement returned.
TEST_F(StreamExportsNet, BufferAnnouncedAndQueuedDuringAcquisitionIsDeliveredUnderItsHandle)
{
    OPEN_SIMULATED_CAMERA(1);
    Session& s = *s_;
    const uint32_t width = 256, height = 16;
    ASSERT_NO_FATAL_FAILURE(s.Announce(1, width * height));
    ASSERT_EQ(s.Start(), GC_ERR_SUCCESS);
    std::vector<uint8_t> memory(width * height);
    BUFFER_HANDLE late = nullptr;
    ASSERT_EQ(s.Producer().Fn<PDSAnnounceAndQueueBuffer>("DSAnnounceAndQueueBuffer")(
                  s.Stream(), memory.data(), memory.size(), nullptr, &late),
              GC_ERR_SUCCESS);
    // Memory an announced buffer holds is not announced twice.
    BUFFER_HANDLE twice = nullptr;
    EXPECT_EQ(s.Producer().Fn<PDSAnnounceAndQueueBuffer>("DSAnnounceAndQueueBuffer")(
                  s.Stream(), memory.data(), memory.size(), nullptr, &twice),
              GC_ERR_RESOURCE_IN_USE);
    // Announcing without queuing is refused while acquiring.
    BUFFER_HANDLE refused = nullptr;
    std::vector<uint8_t> other(width * height);
    EXPECT_EQ(s.Producer().Fn<PDSAnnounceBuffer>("DSAnnounceBuffer")(s.Stream(), other.data(), other.size(),
                                                                     nullptr, &refused),
              GC_ERR_BUSY);
    for (uint16_t block = 1; block <= 2; ++block) {
        camera_->SendFrame(block, width, height, {}, 0);
        BUFFER_HANDLE b = s.Next(5000);
        ASSERT_NE(b, nullptr) << "frame " << block;
        EXPECT_EQ(b, block == 1 ? s.Buffers()[0] : late) << "frame " << block;
    }
    EXPECT_TRUE(camera_->Matches(2, memory.data(), memory.size()));
    EXPECT_EQ(s.Stop(), GC_ERR_SUCCESS);
}

TEST_F(StreamExportsNet, LossyCameraGivesIncompleteBuffersAndResendRequests)
{
    OPEN_FAKE_CAMERA("-r 20");
    Session& s = *s_;
    const FrameGeometry g = ReadGeometry(s);
    const size_t payload = size_t(g.width) * g.height;
    ASSERT_NO_FATAL_FAILURE(s.Announce(4, payload));
    ASSERT_EQ(s.Start(), GC_ERR_SUCCESS);
    s.SetCamera(kCameraRegAcquisition, 1);
    int incomplete = 0;
    for (int i = 0; i < 15; ++i) {
        BUFFER_HANDLE b = s.Next(5000);
        ASSERT_NE(b, nullptr) << "frame " << i;
        if (s.BufferInfo<bool8_t>(b, BUFFER_INFO_IS_INCOMPLETE)) {
            ++incomplete;
            GC_ERROR r = GC_ERR_SUCCESS;
            const size_t filled = s.BufferInfo<size_t>(b, BUFFER_INFO_SIZE_FILLED, &r);
            if (r == GC_ERR_SUCCESS) {
                EXPECT_LE(filled, payload);
            }
        }
        ASSERT_EQ(s.Queue(b), GC_ERR_SUCCESS);
    }
    s.SetCamera(kCameraRegAcquisition, 0);
    EXPECT_GT(incomplete, 0);
    EXPECT_GT(s.StreamRegister(kStatPacketRequested), 0u);
    EXPECT_EQ(s.Stop(), GC_ERR_SUCCESS);
}

// Our own camera answers PACKETRESEND: every frame loses a packet on the way
// and the resent copy completes it. Neither a leader from another port of the
// camera's address nor a whole frame from another address becomes stream data.
TEST_F(StreamExportsNet, ResentPacketsRescueFramesOfTheSimulatedCamera)
{
    OPEN_SIMULATED_CAMERA();
    Session& s = *s_;
    gige::test::SimulatedCamera* camera = camera_.get();
    const uint32_t width = 512, height = 64;
    ASSERT_NO_FATAL_FAILURE(s.Announce(4, width * height));
    // The request is repeated at every stream time-out until the resend
    // comes, however long a loaded machine keeps the camera from answering.
    s.SetStreamRegister(kRegGVSPMaxRequests, 100);
    ASSERT_EQ(s.Start(), GC_ERR_SUCCESS);
    ASSERT_TRUE(camera->Streaming());
    std::unique_ptr<GvspSimulator> impostor;
    ASSERT_TRUE(bed_->AddCameraAddress("10.205.5.3"));
    ASSERT_TRUE(bed_->OnCameraSide([&] { impostor = std::make_unique<GvspSimulator>(0x0ACD0503); }));
    ASSERT_TRUE(impostor->ok());
    uint32_t channel[2] = {};
    camera->StreamChannel(&channel[0], &channel[1]);
    const uint32_t channelRegisters[2] = {gige::kRegStreamDestination, gige::kRegStreamHostPort};
    impostor->WriteRegisters(channelRegisters, channel, 2);
    for (uint16_t block = 1; block <= 10; ++block) {
        camera->SendForeignLeader(block + 100, width, height);
        impostor->SendFrame(uint16_t(block + 200), width, height, {});
        EXPECT_GE(camera->SendFrame(block, width, height, {uint32_t(3 + block)}, 5000), 1u)
            << "frame " << block;
        BUFFER_HANDLE b = s.Next(5000);
        ASSERT_NE(b, nullptr) << "frame " << block;
        EXPECT_FALSE(s.BufferInfo<bool8_t>(b, BUFFER_INFO_IS_INCOMPLETE)) << "frame " << block;
        EXPECT_EQ(s.BufferInfo<uint64_t>(b, BUFFER_INFO_FRAMEID), block);
        const size_t filled = s.BufferInfo<size_t>(b, BUFFER_INFO_SIZE_FILLED);
        EXPECT_EQ(filled, size_t(width) * height);
        EXPECT_TRUE(camera->Matches(block, s.BufferInfo<const uint8_t*>(b, BUFFER_INFO_BASE), filled))
            << "frame " << block;
        ASSERT_EQ(s.Queue(b), GC_ERR_SUCCESS);
    }
    EXPECT_EQ(s.StreamRegister(kStatFrameRescued), 10u);
    EXPECT_EQ(s.StreamRegister(kStatPacketResent), 10u);
    EXPECT_GE(s.StreamRegister(kStatPacketRequested), 10u);
    // The same counters through the stream's own description.
    EXPECT_EQ(StreamFeature(s.Producer(), s.Stream(), "StatFrameDelivered"), 10);
    EXPECT_EQ(StreamFeature(s.Producer(), s.Stream(), "StatPacketResent"), 10);
    EXPECT_EQ(s.StreamInfo<uint64_t>(STREAM_INFO_NUM_UNDERRUN), 0u);
    EXPECT_EQ(s.Stop(), GC_ERR_SUCCESS);
}

// A socket bound to the port on the address (host order; port 0: one the
// system chooses, written back); -1 when it could not be had.
int BoundSocket(uint32_t address, uint16_t* port)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(address);
    local.sin_port = htons(*port);
    socklen_t length = sizeof local;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0) {
        *port = ntohs(local.sin_port);
        return fd;
    }
    if (fd >= 0)
        ::close(fd);
    return -1;
}

// A port of the address that a socket had and gave back, as a process that
// died leaves it; 0 when none could be had.
uint16_t FreedPort(uint32_t address)
{
    uint16_t port = 0;
    const int fd = BoundSocket(address, &port);
    if (fd < 0)
        return 0;
    ::close(fd);
    return port;
}

// A controller that died during capture left the camera acquiring towards
// its port, of this host or of the multicast group the stream joins; the
// camera takes a new destination only when its acquisition restarts, so the
// next controller's AcquisitionStart (the acquisition already runs) changes
// nothing. Its stream still receives the frames.
TEST_F(StreamExportsNet, CameraLeftAcquiringByADeadControllerDelivers)
{
    REQUIRE_TESTBED();
    OPEN_SIMULATED_CAMERA();
    struct Left
    {
        const char* name;
        uint32_t destination;
        uint32_t multicast;
    };
    const Left cases[] = {
        {"a port of this host", gige::test::kStreamHost, 0},
        {"a port of the stream's multicast group", 0xEFFF0F31, 1}, // 239.255.15.49
    };
    Session& s = *s_;
    const uint32_t width = 256, height = 16;
    ASSERT_NO_FATAL_FAILURE(s.Announce(2, width * height));
    for (const Left& left : cases) {
        SCOPED_TRACE(left.name);
        // Freed after the session made its own sockets, so that none of them has it.
        const uint16_t deadPort = FreedPort(gige::test::kStreamHost);
        ASSERT_NE(deadPort, 0);
        camera_->LeftStreamingTo(left.destination, deadPort);
        s.SetStreamRegister(0xF0000070, left.multicast); // MulticastEnable
        ASSERT_EQ(s.Start(), GC_ERR_SUCCESS);
        ASSERT_NO_FATAL_FAILURE(SendAndReceive(1, 3, width, height));
        EXPECT_EQ(s.Stop(), GC_ERR_SUCCESS);
    }
}

// A camera whose heartbeat timeout ran out drops its controller and the
// stream channel set up with it; once it answers again the producer takes
// control back and sets the channel up again, and its frames come.
TEST_F(StreamExportsNet, CameraThatDroppedItsControllerAndChannelDeliversAgain)
{
    OPEN_SIMULATED_CAMERA();
    Session& s = *s_;
    ASSERT_NO_FATAL_FAILURE(CaptureTwoFrames());
    uint32_t address = 0, port = 0;
    camera_->StreamChannel(&address, &port);
    camera_->DropController();
    ASSERT_TRUE(ControlledAgain(true)) << "control or channel not set up again";
    uint32_t againAddress = 0, againPort = 0;
    camera_->StreamChannel(&againAddress, &againPort);
    EXPECT_EQ(againAddress, address);
    EXPECT_EQ(againPort, port);
    ASSERT_NO_FATAL_FAILURE(SendAndReceive(3, 2, kSmallWidth, kSmallHeight));
    EXPECT_EQ(s.Stop(), GC_ERR_SUCCESS);
}

// A camera drops its controller; control and its stream channel are taken
// back, and it sends nothing. One that was sending until then counts as lost
// (it may have taken another destination with the privilege): a buffer comes
// back empty. One that was idle for a while before (a trigger not given, its
// acquisition stopped) is not: it sends nothing anyway, and its next frames
// come; nor is one that sends a frame every 6.5 s (a long exposure) before
// its next frame is due.
TEST_F(StreamExportsNet, CameraSilentAfterATakeBackIsLostOnlyWhenItWasSending)
{
    enum Before { kIdle, kSlow, kSending };
    constexpr auto kSlowPeriod = std::chrono::milliseconds(6500);
    OPEN_SIMULATED_CAMERA();
    Session& s = *s_;
    ASSERT_NO_FATAL_FAILURE(CaptureTwoFrames());
    uint16_t block = 3;
    for (const Before before : {kIdle, kSlow, kSending}) {
        SCOPED_TRACE(before == kIdle ? "idle before" : before == kSlow ? "a slow camera" : "sending until then");
        // Idle for longer than a channel set up again is given to bring data.
        if (before == kIdle)
            std::this_thread::sleep_for(std::chrono::milliseconds(6000));
        if (before == kSlow) {
            std::this_thread::sleep_for(kSlowPeriod);
            ASSERT_NO_FATAL_FAILURE(SendAndReceive(block++, 1, kSmallWidth, kSmallHeight));
            std::this_thread::sleep_for(kSlowPeriod);
        }
        if (before != kIdle)
            ASSERT_NO_FATAL_FAILURE(SendAndReceive(block++, 1, kSmallWidth, kSmallHeight));
        camera_->DropController();
        ASSERT_TRUE(ControlledAgain(true)) << "control or channel not set up again";
        BUFFER_HANDLE b = s.Next(before == kIdle ? 10000 : before == kSlow ? 6000 : 30000);
        if (before != kSending) {
            EXPECT_EQ(b, nullptr) << "a camera that is fine reported lost";
        } else {
            ASSERT_NE(b, nullptr) << "the silence was not reported";
            EXPECT_EQ(s.BufferInfo<bool8_t>(b, BUFFER_INFO_IMAGEPRESENT), 0);
        }
        if (b)
            ASSERT_EQ(s.Queue(b), GC_ERR_SUCCESS);
        if (before == kSlow)
            ASSERT_NO_FATAL_FAILURE(SendAndReceive(block++, 1, kSmallWidth, kSmallHeight));
    }
    // Taken back once more: frames again.
    camera_->DropController();
    ASSERT_TRUE(ControlledAgain(true)) << "control or channel not set up again";
    ASSERT_NO_FATAL_FAILURE(SendAndReceive(block, 2, kSmallWidth, kSmallHeight));
    EXPECT_EQ(s.Stop(), GC_ERR_SUCCESS);
}

// A camera that another application controls now is lost to the stream: the
// buffer it was filling, or one waiting, comes back empty and incomplete, so
// that a consumer waiting for frames learns of it. Once the camera is free
// again, control is taken back and frames come again.
TEST_F(StreamExportsNet, CameraControlledByAnotherApplicationEndsAFrameWithAnError)
{
    OPEN_SIMULATED_CAMERA();
    Session& s = *s_;
    ASSERT_NO_FATAL_FAILURE(CaptureTwoFrames());
    camera_->SetPrivilege(1);
    BUFFER_HANDLE b = s.Next(20000);
    ASSERT_NE(b, nullptr) << "nothing handed out when control was lost";
    EXPECT_EQ(s.BufferInfo<bool8_t>(b, BUFFER_INFO_IS_INCOMPLETE), 1);
    EXPECT_EQ(s.BufferInfo<bool8_t>(b, BUFFER_INFO_IMAGEPRESENT), 0);
    EXPECT_EQ(s.Next(0), nullptr);
    ASSERT_EQ(s.Queue(b), GC_ERR_SUCCESS);
    camera_->SetPrivilege(0);
    ASSERT_TRUE(ControlledAgain(false)) << "control not taken back";
    ASSERT_NO_FATAL_FAILURE(SendAndReceive(3, 2, kSmallWidth, kSmallHeight));
    EXPECT_EQ(s.Stop(), GC_ERR_SUCCESS);
}

// Another application controls the camera now with the privilege this host
// held, so that the heartbeat reads the same value: taken while this host
// could not reach it (its take-back then goes unanswered, as the fake camera
// does to a host that is not its controller, or is refused), or found by a
// write of the application's, by a heartbeat refused, or by the stream
// channel read back pointing elsewhere once frames stop. The loss reaches
// the stream within a few seconds, and the camera is written no more; once
// the other application lets it go, control is taken back and frames come.
TEST_F(StreamExportsNet, CameraAnotherApplicationControlsWithOurPrivilegeIsLostAndLeftAlone)
{
    using Refusal = gige::test::SimulatedCamera::Refusal;
    enum Finding { kSilence, kWrite, kHeartbeat, kChannel };
    const struct
    {
        const char* name;
        Finding finding;
        Refusal refusal;
    } cases[] = {
        {"taken in a silence, take-back unanswered", kSilence, Refusal::kWritesUnanswered},
        {"taken in a silence, take-back refused", kSilence, Refusal::kWritesDenied},
        {"a write left unanswered", kWrite, Refusal::kWritesUnanswered},
        {"a write refused", kWrite, Refusal::kWritesDenied},
        {"the heartbeat refused", kHeartbeat, Refusal::kAllDenied},
        {"its stream channel pointed elsewhere", kChannel, Refusal::kWritesUnanswered},
    };
    constexpr uint32_t kOtherHost = 0x0ACD0509; // 10.205.5.9
    // A camera's usual timeout: a command given up on (six tries) is well within it.
    OPEN_SIMULATED_CAMERA(0, 3000);
    Session& s = *s_;
    ASSERT_NO_FATAL_FAILURE(CaptureTwoFrames());
    uint16_t block = 3;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(s.Camera(0x0A00), 2u);
        if (c.finding == kSilence) {
            // A read given up on: the camera answered nothing for less than its timeout.
            camera_->SetSilent(true);
            uint8_t raw[4];
            size_t size = 4;
            EXPECT_NE(s.Producer().Fn<PGCReadPort>("GCReadPort")(s.RemotePort(), 0x0A00, raw, &size),
                      GC_ERR_SUCCESS);
        }
        camera_->Refuse(c.refusal);
        camera_->SetSilent(false);
        if (c.finding == kChannel)
            camera_->LeftStreamingTo(kOtherHost, 40000);
        if (c.finding == kWrite) {
            const uint8_t raw[4] = {0, 0, 0, 1};
            size_t size = 4;
            EXPECT_NE(s.Producer().Fn<PGCWritePort>("GCWritePort")(s.RemotePort(), kCameraRegAcquisition, raw,
                                                                   &size),
                      GC_ERR_SUCCESS);
        }
        BUFFER_HANDLE b = s.Next(30000);
        ASSERT_NE(b, nullptr) << "the loss never came";
        EXPECT_EQ(s.BufferInfo<bool8_t>(b, BUFFER_INFO_IMAGEPRESENT), 0);
        ASSERT_EQ(s.Queue(b), GC_ERR_SUCCESS);
        // Each try at taking it back costs six commands and a heartbeat: a
        // few of them fit in the time.
        EXPECT_FALSE(camera_->WrittenWithin(8000)) << "written after the loss";

        camera_->Refuse(Refusal::kNone);
        camera_->DropController();
        ASSERT_TRUE(ControlledAgain(true)) << "control or channel not set up again";
        ASSERT_NO_FATAL_FAILURE(SendAndReceive(block, 2, kSmallWidth, kSmallHeight));
        block += 2;
    }
    EXPECT_EQ(s.Stop(), GC_ERR_SUCCESS);
}

// A camera lost to this host, controlled by another application now or
// unplugged past its heartbeat timeout: the stop and the close of the capture
// send it nothing. The other application's control and stream channel stay as
// they are, whether a close ends the capture, a stop comes first, or
// GCCloseLib closes everything.
TEST_F(StreamExportsNet, CameraLostToThisHostIsSentNothingByTheClose)
{
    OPEN_SIMULATED_CAMERA();
    enum Ending { kClose, kStopThenClose, kCloseLibrary };
    const struct
    {
        const char* name;
        bool unplugged; // else controlled by another application
        Ending ending;
    } cases[] = {
        {"another application's, closed", false, kClose},
        {"another application's, stopped, then closed", false, kStopThenClose},
        {"another application's, GCCloseLib", false, kCloseLibrary},
        {"unplugged, stopped, then closed", true, kStopThenClose},
        {"unplugged, GCCloseLib", true, kCloseLibrary},
    };
    constexpr uint32_t kOtherHost = 0x0ACD0509; // 10.205.5.9
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!s_) {
            s_ = std::make_unique<Session>();
            ASSERT_NO_FATAL_FAILURE(s_->Open(kSimulatedCameraAddress));
        }
        Session& s = *s_;
        ASSERT_NO_FATAL_FAILURE(CaptureTwoFrames());
        if (c.unplugged) {
            camera_->SetSilent(true);
        } else {
            camera_->SetPrivilege(1);
            camera_->LeftStreamingTo(kOtherHost, 40000);
        }
        // The loss reaches the stream: a waiting buffer comes back empty.
        BUFFER_HANDLE b = s.Next(30000);
        ASSERT_NE(b, nullptr) << "the loss never came";
        EXPECT_EQ(s.BufferInfo<bool8_t>(b, BUFFER_INFO_IMAGEPRESENT), 0);
        const size_t writes = camera_->Writes();
        if (c.ending == kStopThenClose)
            EXPECT_EQ(s.Stop(), GC_ERR_SUCCESS);
        if (c.ending == kCloseLibrary)
            s.CloseLibrary();
        s_.reset();
        EXPECT_EQ(camera_->Writes(), writes) << "written after the loss";
        if (!c.unplugged) {
            EXPECT_EQ(camera_->Privilege(), 1u);
            uint32_t address = 0, port = 0;
            camera_->StreamChannel(&address, &port);
            EXPECT_EQ(address, kOtherHost);
            EXPECT_EQ(port, 40000u);
        }
        camera_->SetSilent(false);
        camera_->SetPrivilege(0);
        camera_->StopAcquisition();
    }
}

// A stream stopped, or closed and opened again, while the camera's
// acquisition went on (no AcquisitionStop): the stop closed the channel, but
// a camera that takes a new destination only when its acquisition restarts
// goes on sending to the port the stream had. The next start, of the same
// stream or of the new one, still receives the frames.
TEST_F(StreamExportsNet, CameraLeftAcquiringByAStreamsStopOrCloseDelivers)
{
    OPEN_SIMULATED_CAMERA();
    const struct
    {
        const char* name;
        uint32_t multicast;
        bool reopen; // closed and opened again, else stopped
    } cases[] = {
        {"stopped, a port of this host", 0, false},
        {"stopped, a port of the stream's multicast group", 1, false},
        {"closed and opened again, a port of this host", 0, true},
        {"closed and opened again, a port of the stream's multicast group", 1, true},
    };
    Session& s = *s_;
    const uint32_t width = 256, height = 16;
    ASSERT_NO_FATAL_FAILURE(s.Announce(2, width * height));
    uint16_t block = 0;
    for (const auto& left : cases) {
        SCOPED_TRACE(left.name);
        s.SetStreamRegister(0xF0000070, left.multicast); // MulticastEnable
        ASSERT_EQ(s.Start(), GC_ERR_SUCCESS);
        uint32_t address = 0, port = 0;
        camera_->StreamChannel(&address, &port);
        // The camera's acquisition starts towards where the stream set it up.
        camera_->LeftStreamingTo(address, uint16_t(port));
        ASSERT_NO_FATAL_FAILURE(SendAndReceive(block + 1, 2, width, height));
        if (left.reopen) {
            ASSERT_NO_FATAL_FAILURE(s.ReopenStream());
            ASSERT_NO_FATAL_FAILURE(s.Announce(2, width * height));
            s.SetStreamRegister(0xF0000070, left.multicast);
        } else {
            EXPECT_EQ(s.Stop(), GC_ERR_SUCCESS);
        }
        ASSERT_EQ(s.Start(), GC_ERR_SUCCESS);
        ASSERT_NO_FATAL_FAILURE(SendAndReceive(block + 3, 2, width, height));
        block += 4;
        EXPECT_EQ(s.Stop(), GC_ERR_SUCCESS);
        camera_->StopAcquisition();
    }
}

// A camera that refuses a write of the application's for access while this
// host controls it (a feature locked while it acquires): the producer checks
// its control, finds it held, and counts no take-back. A stream stopped while
// the camera's acquisition went on still starts again on the port the camera
// sends to.
TEST_F(StreamExportsNet, WriteRefusedWhileInControlKeepsTheStoppedStreamsPort)
{
    constexpr uint32_t kLocked = 0x0001'0000;
    OPEN_SIMULATED_CAMERA();
    Session& s = *s_;
    ASSERT_NO_FATAL_FAILURE(s.Announce(2, kSmallWidth * kSmallHeight));
    ASSERT_EQ(s.Start(), GC_ERR_SUCCESS);
    uint32_t address = 0, port = 0;
    AcquiringToTheChannel(&address, &port);
    ASSERT_NO_FATAL_FAILURE(SendAndReceive(1, 1, kSmallWidth, kSmallHeight));
    EXPECT_EQ(s.Stop(), GC_ERR_SUCCESS);

    const size_t checks = camera_->PrivilegeWrites();
    camera_->Lock(kLocked);
    const uint8_t raw[4] = {0, 0, 0, 1};
    size_t size = 4;
    EXPECT_NE(s.Producer().Fn<PGCWritePort>("GCWritePort")(s.RemotePort(), kLocked, raw, &size), GC_ERR_SUCCESS);
    ASSERT_TRUE(camera_->PrivilegeWritesReach(checks + 1, 20000)) << "control not checked";
    camera_->Refuse(gige::test::SimulatedCamera::Refusal::kNone);

    // The start's reads of the camera come after the check's answer.
    ASSERT_EQ(s.Start(), GC_ERR_SUCCESS);
    uint32_t againAddress = 0, againPort = 0;
    camera_->StreamChannel(&againAddress, &againPort);
    EXPECT_EQ(againAddress, address);
    EXPECT_EQ(againPort, port) << "the stopped stream's port was forgotten";
    ASSERT_NO_FATAL_FAILURE(SendAndReceive(2, 2, kSmallWidth, kSmallHeight));
    EXPECT_EQ(s.Stop(), GC_ERR_SUCCESS);
    camera_->StopAcquisition();
}

// A camera left acquiring towards a port of this host, or of the stream's
// multicast group, that the stream cannot take (another socket holds it, or a
// privileged port, which no controller's is) goes on sending there whatever
// the stream sets up: the start is refused and the channel closed, instead of
// a start that answers 0 and frames that never come. Once the camera's
// acquisition has been stopped, the next start sets the channel up and the
// frames come.
TEST_F(StreamExportsNet, ChannelLeftOpenToAPortNotToTakeIsClosedAndTheStartRefused)
{
    OPEN_SIMULATED_CAMERA();
    constexpr uint32_t kGroup = 0xEFFF0F31; // 239.255.15.49, the stream's default group
    uint16_t heldHostPort = 0, heldGroupPort = 0;
    const int hostHolder = BoundSocket(gige::test::kStreamHost, &heldHostPort);
    const int groupHolder = BoundSocket(kGroup, &heldGroupPort);
    ASSERT_GE(hostHolder, 0);
    ASSERT_GE(groupHolder, 0);
    const struct
    {
        const char* name;
        uint32_t destination;
        uint32_t multicast;
        uint16_t port;
    } cases[] = {
        {"a port of this host another socket holds", gige::test::kStreamHost, 0, heldHostPort},
        {"a privileged port of this host", gige::test::kStreamHost, 0, 1000},
        {"a port of the group another socket holds", kGroup, 1, heldGroupPort},
        {"a privileged port of the group", kGroup, 1, 1000},
    };
    Session& s = *s_;
    const uint32_t width = 256, height = 16;
    ASSERT_NO_FATAL_FAILURE(s.Announce(2, width * height));
    uint16_t block = 0;
    for (const auto& left : cases) {
        SCOPED_TRACE(left.name);
        camera_->LeftStreamingTo(left.destination, left.port);
        s.SetStreamRegister(0xF0000070, left.multicast); // MulticastEnable
        ASSERT_NO_FATAL_FAILURE(
            RefusedUntilTheAcquisitionStops(left.destination, left.port, block + 1, width, height));
        block += 2;
    }
    ::close(hostHolder);
    ::close(groupHolder);
}

// A stream closed while the camera's acquisition goes on (no AcquisitionStop)
// and opened again: the camera, which takes a new destination only when its
// acquisition restarts, goes on sending where the closed stream had it send.
// Each new stream's start receives there.
TEST_F(StreamExportsNet, StreamReopenedDuringTheFakeCamerasAcquisitionDelivers)
{
    OPEN_FAKE_CAMERA("");
    Session& s = *s_;
    const FrameGeometry g = ReadGeometry(s);
    const size_t payload = size_t(g.width) * g.height;
    ASSERT_NO_FATAL_FAILURE(s.Announce(4, payload));
    ASSERT_EQ(s.Start(), GC_ERR_SUCCESS);
    s.SetCamera(kCameraRegAcquisition, 1);
    ASSERT_NE(s.Next(5000), nullptr);
    for (int reopened = 1; reopened <= 4; ++reopened) {
        SCOPED_TRACE(reopened);
        ASSERT_NO_FATAL_FAILURE(s.ReopenStream());
        ASSERT_NO_FATAL_FAILURE(s.Announce(4, payload));
        ASSERT_EQ(s.Start(), GC_ERR_SUCCESS);
        ASSERT_NE(s.Next(5000), nullptr);
    }
    s.SetCamera(kCameraRegAcquisition, 0);
    EXPECT_EQ(s.Stop(), GC_ERR_SUCCESS);
}

// A stream closed while the camera's acquisition goes on, and opened again
// when another socket holds the port it had, of this host or of the
// multicast group: the camera still sends there whatever is set up, so the
// new stream's start is refused with the channel closed. Once the camera's
// acquisition has stopped, the next start sets the channel up anew and the
// frames come.
TEST_F(StreamExportsNet, StreamReopenedWhileAnotherSocketHoldsItsPortIsRefused)
{
    OPEN_SIMULATED_CAMERA();
    uint16_t block = 0;
    for (const uint32_t multicast : {0u, 1u}) {
        SCOPED_TRACE(multicast ? "a port of the stream's multicast group" : "a port of this host");
        uint32_t address = 0, port = 0;
        ASSERT_NO_FATAL_FAILURE(NewStreamReceiving(multicast, block + 1, &address, &port));

        ASSERT_NO_FATAL_FAILURE(NewStream(multicast));
        uint16_t held = uint16_t(port);
        const int holder = BoundSocket(address, &held);
        ASSERT_GE(holder, 0);
        ASSERT_NO_FATAL_FAILURE(
            RefusedUntilTheAcquisitionStops(address, uint16_t(port), block + 2, kSmallWidth, kSmallHeight));
        block += 3;
        ::close(holder);
    }
}

// A stream closed while the camera's acquisition goes on, and opened again
// with multicast switched on or off: the camera goes on sending where the
// closed stream had it send, not to the new destination, whatever is set up.
// The start is refused while the camera still sends there; once its
// acquisition has stopped, the start sets the channel up and frames come.
TEST_F(StreamExportsNet, StreamReopenedWithMulticastSwitchedIsRefusedWhileTheCameraSendsElsewhere)
{
    OPEN_SIMULATED_CAMERA();
    uint16_t block = 0;
    for (const uint32_t multicast : {0u, 1u}) {
        SCOPED_TRACE(multicast ? "multicast switched off" : "multicast switched on");
        uint32_t address = 0, port = 0;
        ASSERT_NO_FATAL_FAILURE(NewStreamReceiving(multicast, block + 1, &address, &port));
        ASSERT_NO_FATAL_FAILURE(NewStream(1 - multicast));
        // The camera's acquisition goes on meanwhile: a frame every 20 ms.
        std::atomic<bool> sending{true};
        std::thread frames([&] {
            for (uint16_t b = 1000; sending; ++b) {
                camera_->SendFrame(b, kSmallWidth, kSmallHeight, {}, 0);
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
        const GC_ERROR refused = s_->Start();
        sending = false;
        frames.join();
        EXPECT_EQ(refused, GC_ERR_RESOURCE_IN_USE);
        EXPECT_EQ(s_->StreamInfo<bool8_t>(STREAM_INFO_IS_GRABBING), 0);

        camera_->StopAcquisition();
        ASSERT_EQ(s_->Start(), GC_ERR_SUCCESS);
        uint32_t now = 0;
        camera_->StreamChannel(&address, &now);
        EXPECT_EQ(address >> 28 == 0xE, multicast == 0); // a group, or this host
        ASSERT_NO_FATAL_FAILURE(SendAndReceive(block + 2, 2, kSmallWidth, kSmallHeight));
        EXPECT_EQ(s_->Stop(), GC_ERR_SUCCESS);
        block += 3;
    }
}

// A stream closed while the camera's acquisition went on, then the camera
// dropped this host (a reboot, a stall past its heartbeat timeout) with its
// stream channel and acquisition, and control was taken back: the port the
// closed stream had is nothing the camera sends to any more. Opened again
// while another socket holds that port, the stream starts on another one.
TEST_F(StreamExportsNet, StreamReopenedAfterTheCameraDroppedThisHostStartsElsewhere)
{
    OPEN_SIMULATED_CAMERA();
    uint16_t block = 0;
    for (const uint32_t multicast : {0u, 1u}) {
        SCOPED_TRACE(multicast ? "a port of the stream's multicast group" : "a port of this host");
        uint32_t address = 0, port = 0;
        ASSERT_NO_FATAL_FAILURE(NewStreamReceiving(multicast, block + 1, &address, &port));
        ASSERT_NO_FATAL_FAILURE(s_->ReopenStream());

        camera_->DropController();
        ASSERT_TRUE(ControlledAgain(false)) << "control not taken back";
        uint16_t held = uint16_t(port);
        const int holder = BoundSocket(address, &held);
        ASSERT_GE(holder, 0);
        ASSERT_NO_FATAL_FAILURE(NewStream(multicast));
        ASSERT_EQ(s_->Start(), GC_ERR_SUCCESS);
        uint32_t now = 0;
        camera_->StreamChannel(&address, &now);
        EXPECT_NE(now, 0u);
        EXPECT_NE(now, port);
        ASSERT_NO_FATAL_FAILURE(SendAndReceive(block + 2, 2, kSmallWidth, kSmallHeight));
        EXPECT_EQ(s_->Stop(), GC_ERR_SUCCESS);
        block += 3;
        ::close(holder);
    }
}

// The camera dropped this host during a capture and control was taken back:
// the stream set the channel up again, and the camera's acquisition goes on
// there. Closed and opened again without AcquisitionStop, the stream takes
// that port again and receives.
TEST_F(StreamExportsNet, StreamReopenedAfterATakeBackDuringItsCaptureDelivers)
{
    OPEN_SIMULATED_CAMERA();
    uint16_t block = 0;
    for (const uint32_t multicast : {0u, 1u}) {
        SCOPED_TRACE(multicast ? "a port of the stream's multicast group" : "a port of this host");
        ASSERT_NO_FATAL_FAILURE(NewStream(multicast));
        ASSERT_EQ(s_->Start(), GC_ERR_SUCCESS);
        ASSERT_NO_FATAL_FAILURE(SendAndReceive(block + 1, 1, kSmallWidth, kSmallHeight));
        camera_->DropController();
        ASSERT_TRUE(ControlledAgain(true)) << "control or channel not set up again";
        uint32_t address = 0, port = 0;
        AcquiringToTheChannel(&address, &port);
        ASSERT_NO_FATAL_FAILURE(SendAndReceive(block + 2, 1, kSmallWidth, kSmallHeight));

        ASSERT_NO_FATAL_FAILURE(NewStream(multicast));
        ASSERT_EQ(s_->Start(), GC_ERR_SUCCESS);
        ASSERT_NO_FATAL_FAILURE(SendAndReceive(block + 3, 2, kSmallWidth, kSmallHeight));
        EXPECT_EQ(s_->Stop(), GC_ERR_SUCCESS);
        camera_->StopAcquisition();
        block += 4;
    }
}

// A register of the fake camera, read by the test itself past the producer.
uint32_t FakeCameraRegister(uint32_t address)
{
    uint32_t value = ~0u;
    EXPECT_TRUE(gige::test::ReadRegisterDirectly(gige::test::kStreamCamera, address, &value)) << address;
    return value;
}

// A camera that reboots drops out of the interface's listing, which lists it
// missing until a discovery finds it again (here, discovering once at the
// start, never on its own), while the device may have taken it back already.
// Whatever that listing says, the end of a capture closes the camera's stream
// channel and the close gives its control back: the camera is free at once
// for the next program.
TEST_F(StreamExportsNet, RebootedCameraTakenBackIsLeftFreeByACloseWhileListedMissing)
{
    OPEN_FAKE_CAMERA("", "Once");
    const struct
    {
        const char* name;
        bool stopFirst; // DSStopAcquisition before the close, else the close ends the capture
    } cases[] = {{"a stop, then the close", true}, {"a close during the capture", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Session& s = *s_;
        ASSERT_TRUE(bed_->KillFakeCamera());
        bool missing = false;
        for (int i = 0; i < 150 && !missing; ++i) { // probes, then discoveries go unanswered
            s.UpdateList();
            missing = s.Listed() == 0;
            if (!missing)
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        ASSERT_TRUE(missing);
        ASSERT_TRUE(bed_->StartFakeCamera());
        // The device takes the camera back: its privilege is in the camera again.
        bool taken = false;
        for (int i = 0; i < 200 && !taken; ++i) {
            uint8_t raw[4] = {};
            size_t size = 4;
            taken = s.Producer().Fn<PGCReadPort>("GCReadPort")(s.RemotePort(), 0x0A00, raw, &size) ==
                        GC_ERR_SUCCESS &&
                    raw[3] == 2;
            if (!taken)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ASSERT_TRUE(taken);
        const FrameGeometry g = ReadGeometry(s);
        ASSERT_NO_FATAL_FAILURE(s.Announce(4, size_t(g.width) * g.height));
        ASSERT_EQ(s.Start(), GC_ERR_SUCCESS);
        s.SetCamera(kCameraRegAcquisition, 1);
        ASSERT_NE(s.Next(5000), nullptr);
        ASSERT_EQ(s.Listed(), 0u) << "listed again before the close";
        if (c.stopFirst) {
            EXPECT_EQ(s.Stop(), GC_ERR_SUCCESS);
            EXPECT_EQ(s.Camera(0x0D00), 0u);
        }
        s_.reset();
        EXPECT_EQ(FakeCameraRegister(0x0D00), 0u) << "the stream channel is left open";
        EXPECT_EQ(FakeCameraRegister(0x0A00), 0u) << "the camera is left held";
        // The next program opens it with control at once.
        s_ = std::make_unique<Session>(0, "Once");
        ASSERT_NO_FATAL_FAILURE(s_->Open());
        s_->SetCamera(kCameraRegAcquisition, 0);
    }
}

// The fake camera killed and started again while its capture is stopped or
// its device closed: the stop and the close end within their time-outs, and
// the camera is left free, open to the next program at once.
TEST_F(StreamExportsNet, CameraRebootedDuringTheStopOrTheCloseIsLeftFree)
{
    OPEN_FAKE_CAMERA("", "Once");
    for (const bool stop : {true, false}) {
        SCOPED_TRACE(stop ? "during the stop" : "during the close");
        Session& s = *s_;
        ASSERT_NO_FATAL_FAILURE(CaptureFromTheFakeCamera());
        ASSERT_NE(s.Next(5000), nullptr);
        ASSERT_TRUE(bed_->KillFakeCamera());
        bool started = false;
        std::thread reboot([&] { started = bed_->StartFakeCamera(); });
        const auto begin = std::chrono::steady_clock::now();
        if (stop)
            EXPECT_EQ(s.Stop(), GC_ERR_SUCCESS);
        s_.reset();
        EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(30));
        reboot.join();
        ASSERT_TRUE(started);
        EXPECT_EQ(FakeCameraRegister(0x0A00), 0u) << "the camera is left held";
        s_ = std::make_unique<Session>(0, "Once");
        ASSERT_NO_FATAL_FAILURE(s_->Open());
        EXPECT_EQ(s_->Camera(0x0A00), 2u);
    }
}

// The camera answers every PACKETRESEND with packets it marks unavailable:
// each frame is given up, and the stream's statistics register of packets
// unavailable counts every such packet that came (the snapshot it shows is
// refreshed within a quarter second, so it is read until it catches up).
TEST_F(StreamExportsNet, PacketsTheCameraMarksUnavailableAreCounted)
{
    OPEN_SIMULATED_CAMERA();
    Session& s = *s_;
    gige::test::SimulatedCamera* camera = camera_.get();
    const uint32_t width = 512, height = 64;
    // A buffer for each frame: a frame given up keeps its own.
    ASSERT_NO_FATAL_FAILURE(s.Announce(8, width * height));
    s.SetStreamRegister(kRegGVSPMaxRequests, 100);
    ASSERT_EQ(s.Start(), GC_ERR_SUCCESS);
    ASSERT_TRUE(camera->Streaming());
    camera->AnswerResendsUnavailable(true);
    for (uint16_t block = 1; block <= 4; ++block) {
        EXPECT_GE(camera->SendFrame(block, width, height, {uint32_t(3 + block)}, 5000), 1u)
            << "frame " << block;
    }
    const size_t sent = camera->UnavailableSent();
    EXPECT_GE(sent, 4u);
    uint32_t shown = 0;
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         shown != sent && std::chrono::steady_clock::now() < end;) {
        shown = s.StreamRegister(kStatPacketUnavailable);
        if (shown != sent)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(shown, sent);
    EXPECT_EQ(StreamFeature(s.Producer(), s.Stream(), "StatPacketUnavailable"), int64_t(sent));
    EXPECT_EQ(s.Stop(), GC_ERR_SUCCESS);
}

} // namespace

// The statistics registers show a snapshot that a read refreshes once it is
// 250 ms old: while frames go on, reads within that time show the same
// counts, and a later read catches up with the live counts STREAM_INFO
// answers. A read that first shows a new count is the one that refreshed,
// so the snapshot's age is known without a timed wait; a check that came
// too late on a slow machine is not counted.
TEST_F(StreamExportsNet, StatisticsSnapshotHoldsForAQuarterSecondThenCatchesUp)
{
    OPEN_SIMULATED_CAMERA();
    Session& s = *s_;
    gige::test::SimulatedCamera* camera = camera_.get();
    const uint32_t width = 64, height = 8;
    ASSERT_NO_FATAL_FAILURE(s.Announce(4, width * height));
    EXPECT_EQ(s.StreamInfo<bool8_t>(STREAM_INFO_IS_GRABBING), 0);
    ASSERT_EQ(s.Start(), GC_ERR_SUCCESS);
    ASSERT_TRUE(camera->Streaming());
    EXPECT_EQ(s.StreamInfo<bool8_t>(STREAM_INFO_IS_GRABBING), 1);
    uint16_t block = 0;
    // One frame sent, taken from the event (three buffers left queued) and given back.
    const auto frame = [&] {
        camera->SendFrame(++block, width, height, {}, 0);
        BUFFER_HANDLE b = s.Next(5000);
        ASSERT_NE(b, nullptr) << "frame " << block;
        EXPECT_EQ(s.StreamInfo<size_t>(STREAM_INFO_NUM_QUEUED), 3u);
        EXPECT_EQ(s.StreamInfo<size_t>(STREAM_INFO_NUM_AWAIT_DELIVERY), 0u);
        EXPECT_EQ(s.StreamInfo<uint64_t>(STREAM_INFO_NUM_STARTED), 0u);
        ASSERT_EQ(s.Queue(b), GC_ERR_SUCCESS);
    };
    using Clock = std::chrono::steady_clock;
    int held = 0;
    for (int attempt = 0; attempt < 20 && held < 3; ++attempt) {
        ASSERT_NO_FATAL_FAILURE(frame());
        const uint64_t delivered = s.StreamInfo<uint64_t>(STREAM_INFO_NUM_DELIVERED);
        ASSERT_EQ(delivered, block);
        Clock::time_point refreshed{};
        bool caughtUp = false;
        for (const auto end = Clock::now() + std::chrono::seconds(5); !caughtUp && Clock::now() < end;) {
            refreshed = Clock::now();
            caughtUp = s.StreamRegister(kStatFrameDelivered) == delivered;
            if (!caughtUp)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_TRUE(caughtUp) << "the snapshot never showed frame " << block;
        ASSERT_NO_FATAL_FAILURE(frame());
        const uint32_t shown = s.StreamRegister(kStatFrameDelivered);
        if (Clock::now() - refreshed < std::chrono::milliseconds(200)) {
            EXPECT_EQ(shown, delivered) << "a snapshot younger than 250 ms was refreshed";
            ++held;
        }
    }
    EXPECT_GE(held, 1) << "no read came soon enough after a refresh";
    EXPECT_EQ(s.Stop(), GC_ERR_SUCCESS);
    EXPECT_EQ(s.StreamInfo<bool8_t>(STREAM_INFO_IS_GRABBING), 0);
    EXPECT_EQ(s.StreamInfo<uint64_t>(STREAM_INFO_NUM_DELIVERED), block);
    EXPECT_EQ(s.StreamInfo<size_t>(STREAM_INFO_NUM_ANNOUNCED), 4u);
}

// Buffers listed by index on one thread while another announces and revokes
// them: every answer is a handle that was announced, or no buffer at that
// index; no buffer object is read after its revocation (the sanitizer builds
// see such a read).
TEST_F(StreamExportsNet, BufferListedWhileAnotherThreadRevokesIt)
{
    OPEN_SIMULATED_CAMERA();
    Session& s = *s_;
    const ProducerLoader& p = s.Producer();
    auto announce = p.Fn<PDSAnnounceBuffer>("DSAnnounceBuffer");
    auto revoke = p.Fn<PDSRevokeBuffer>("DSRevokeBuffer");
    auto bufferId = p.Fn<PDSGetBufferID>("DSGetBufferID");
    constexpr int kRounds = 3000;
    std::vector<uint8_t> memory(4096);
    std::vector<BUFFER_HANDLE> announced;
    std::mutex announcedLock; // protects: announced
    std::atomic<bool> done{false};
    std::atomic<int> failures{0};
    std::thread lister([&] {
        while (!done) {
            BUFFER_HANDLE b = nullptr;
            const GC_ERROR r = bufferId(s.Stream(), 0, &b);
            if (r == GC_ERR_INVALID_ID)
                continue;
            std::lock_guard<std::mutex> lock(announcedLock);
            if (r != GC_ERR_SUCCESS || std::find(announced.begin(), announced.end(), b) == announced.end())
                ++failures;
        }
    });
    int rounds = 0; // completed
    for (bool ok = true; ok && rounds < kRounds;) {
        BUFFER_HANDLE b = nullptr;
        {
            // Listed before the producer can hand it out.
            std::lock_guard<std::mutex> lock(announcedLock);
            ok = announce(s.Stream(), memory.data(), memory.size(), nullptr, &b) == GC_ERR_SUCCESS;
            announced.push_back(b);
        }
        void* base = nullptr;
        void* user = nullptr;
        ok = ok && revoke(s.Stream(), b, &base, &user) == GC_ERR_SUCCESS && base == memory.data();
        rounds += ok ? 1 : 0;
    }
    done = true;
    lister.join();
    EXPECT_EQ(rounds, kRounds);
    EXPECT_EQ(failures, 0);
}

namespace {

// Every port of the producer checks each entry of a stacked call as its single
// call checks its arguments (a null buffer is GC_ERR_INVALID_PARAMETER),
// attempts the other entries and counts what was served, on both sides of an
// own port's split (the module's own map below 0xF0000000, its agent above).
// The entries are the caller's: a failed one keeps the size it was given.
TEST_F(StreamExportsNet, StackedEntriesAreCheckedAsTheSingleCallsAndKeepTheirSizes)
{
    OPEN_SIMULATED_CAMERA();
    const ProducerLoader& p = s_->Producer();
    const auto read = p.Fn<PGCReadPort>("GCReadPort");
    const auto readStacked = p.Fn<PGCReadPortStacked>("GCReadPortStacked");
    const auto writeStacked = p.Fn<PGCWritePortStacked>("GCWritePortStacked");
    constexpr uint64_t kOwn = 0x0, kAgent = 0xF0000004;
    const struct
    {
        const char* name;
        void* handle;
    } ports[] = {{"system", s_->System()},
                 {"interface", s_->Interface()},
                 {"device", s_->Device()},
                 {"data stream", s_->Stream()}};
    for (const auto& port : ports) {
        SCOPED_TRACE(port.name);
        uint32_t a = 0, b = 0;
        size_t size = 4;
        const GC_ERROR single = read(port.handle, kAgent, nullptr, &size);
        EXPECT_EQ(single, GC_ERR_INVALID_PARAMETER);
        const struct
        {
            const char* name;
            std::vector<PORT_REGISTER_STACK_ENTRY> entries;
            GC_ERROR result;
            size_t served;
        } cases[] = {
            {"own map, one without a buffer", {{kOwn, &a, 4}, {kOwn, nullptr, 4}}, single, 1},
            {"agent, one without a buffer", {{kAgent, &a, 4}, {kAgent, nullptr, 4}}, single, 1},
            {"one from each side", {{kAgent, &a, 4}, {kOwn, &b, 4}}, GC_ERR_SUCCESS, 2},
            {"outside both maps", {{0xF000FFF0, &a, 8}, {0x7FFFFFF0, &b, 8}}, GC_ERR_INVALID_ADDRESS, 0},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            std::vector<PORT_REGISTER_STACK_ENTRY> entries = c.entries;
            size_t count = entries.size();
            EXPECT_EQ(readStacked(port.handle, entries.data(), &count), c.result);
            EXPECT_EQ(count, c.served);
            for (size_t i = 0; i < entries.size(); ++i)
                EXPECT_EQ(entries[i].Size, c.entries[i].Size) << "entry " << i;
        }
        // Writes: a null buffer is refused whatever its size.
        PORT_REGISTER_STACK_ENTRY writes[] = {{kAgent, nullptr, 4}, {kAgent, nullptr, 0}};
        size_t count = 2;
        EXPECT_EQ(writeStacked(port.handle, writes, &count), GC_ERR_INVALID_PARAMETER);
        EXPECT_EQ(count, 0u);
    }

    // The camera's port: the entry before the one without a buffer is served.
    uint32_t version = 0;
    PORT_REGISTER_STACK_ENTRY camera[] = {{0x0, &version, 4}, {0x4, nullptr, 4}};
    size_t count = 2;
    EXPECT_EQ(readStacked(s_->RemotePort(), camera, &count), GC_ERR_INVALID_PARAMETER);
    EXPECT_EQ(count, 1u);
    EXPECT_NE(version, 0u);
}

} // namespace
