// The remote device module on the test producer's first camera, opened through the producer's
// GenTL functions: creation refusals, memory access by access type, the payload size of a
// stream channel, chunk access callbacks and the camera's feature-invalidation event.
#include "ActorFeatureData.h"
#include "Aggregate.h"
#include "CallbackMarker.h"
#include "DescribedRegisters.h"
#include "FeatureRequests.h"
#include "GenericRequest.h"
#include "Global.h"
#include "ModuleCreation.h"
#include "Producer.h"
#include "RemoteDeviceActor.h"
#include "RemoteDeviceProxy.h"
#include "RequestIds.h"
#include "TestCamera.h"
#include "TestFiles.h"
#include "TestProducerFaults.h"
#include "llk/AutoreleasePool.h"
#include "llk/Request.h"
#include "llk/String.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

namespace lrx::test {
namespace {

using RemoteDevice::ChunkAccessData;
using RemoteDevice::RemoteDeviceActor;
using RemoteDevice::RemoteDeviceProxy;

// Drives the remote device module of a test camera through its proxy and compares the answers with
// the camera's registers, read directly through the producer. The fixture loads a producer variant
// into an aggregate and opens the camera; each test then creates and enables the module with the
// access, chunk and event kinds it needs. Teardown runs the other way: proxy, camera, aggregate.
// Writes to some of the registers below make the camera raise events, which are handled
// asynchronously, so those tests poll or wait with a time limit. One test needs no camera and
// works on a node map over plain memory.
constexpr uint64_t kWidthRegister = 0x100;
constexpr uint64_t kPayloadRegister = 0x10C;
// Writing 1 here raises the invalidation event for the feature named at kInvalidateName, so the
// name has to be written first.
constexpr uint64_t kInvalidateRegister = 0x184;
constexpr uint64_t kInvalidateName = 0x1A0;
// Writing 1 here raises the feature-change event. It takes the name from kInvalidateName and the
// new value, as text, from kChangeValue, so both are written before it.
constexpr uint64_t kChangeRegister = 0x188;
constexpr uint64_t kChangeValue = 0x1C0;
constexpr uint64_t kTestEventRegister = 0x120;
// The test event of this id fills the camera's event port (EventTestStampHigh: the upper half of
// its time stamp, 1).
constexpr uint32_t kPortEventId = 0x9090;

// The value of an integer feature, or nothing while it cannot be read.
std::optional<int64_t> IntegerOf(RemoteDeviceProxy* proxy, const char* name)
{
    int64_t value = 0;
    Request::FeatureGetData get{name, LrxFeatureDataInt, &value, 0};
    // An unreadable feature becomes an empty optional, which compares unequal to every number.
    // Callers that poll for a value can therefore compare directly, without a separate check.
    if (proxy->SendFeatureRequest(Request::kFeatureGetTag, &get) != 0)
        return std::nullopt;
    return value;
}

// Polls until the condition holds, at most 30 s.
bool Eventually(const std::function<bool()>& condition)
{
    // The steady clock is not moved by changes of the system time, so the limit holds.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Holds one opened camera per test. Load and Unload may be called again within a test to change
// the producer variant; the module itself is made by Open, since its access type and adapters
// differ between tests.
class RemoteDeviceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        WriteText(dir / "LrxC.xml", "<Settings/>");
        int32_t code = -1;
        global = llk::Retained(cGlobal::Create((dir / "LrxC.xml").c_str(), &code));
        ASSERT_EQ(code, 0);
        identifier = llk::Retained(llk::cString::New("TestCamera#0", false));
        ASSERT_NO_FATAL_FAILURE(Load("TestProducerU3V"));
    }
    void TearDown() override
    {
        // The module and the camera rest on the aggregate, and the aggregate was made with the
        // global object, so they go before it.
        Unload();
        llk::ReleaseField(identifier);
        llk::ReleaseField(global);
    }
    // The variant's first camera, opened through its GenTL functions.
    void Load(const std::string& variant)
    {
        aggregate = llk::Retained(cAggregate::Create((std::string(TP_DIR) + "/" + variant + ".cti").c_str(), global));
        ASSERT_NE(aggregate, nullptr);
        ASSERT_TRUE(opened.Open(aggregate));
        // A plain copy of the handle owned by opened. It is valid only until Unload and is set
        // afresh by the next Load.
        device = opened.device;
    }
    void Unload()
    {
        // The module goes before the camera it uses, and the camera before the producer that
        // opened it. A test may already have released the proxy, in which case there is nothing
        // left to release here.
        llk::ReleaseField(proxy);
        opened.Close();
        llk::ReleaseField(aggregate);
    }
    // The module, enabled as the camera opening leaves it.
    RemoteDeviceProxy* Open(uint32_t accessType, uint32_t chunkKind = IFeatures::kChunkNone,
                            uint32_t eventKind = IFeatures::kEventU3V)
    {
        int32_t code = -1;
        {
            // Only the test's reference keeps the module, so that releasing it closes it.
            llk::cAutoreleasePool inner;
            EnableableProxy* made = CreateRemoteDeviceModule(
                nullptr, identifier, aggregate, device, accessType, eventKind, chunkKind, &code);
            // A failed creation or a proxy of another type leaves this null. The enabling below is
            // then skipped, and the caller notices by its own check of the result.
            proxy = llk::Retained(dynamic_cast<RemoteDeviceProxy*>(made));
        }
        EXPECT_EQ(code, 0);
        if (proxy) {
            // The module is handed out enabled, so a test that calls Enable again gets the answer
            // for a repeated call.
            EXPECT_EQ(proxy->Enable(), 0);
        }
        return proxy;
    }
    RemoteDeviceActor* Actor() const { return static_cast<RemoteDeviceActor*>(proxy->Actor()); }
    // Reads four bytes straight from the producer, past the module under test, which makes it an
    // independent check of what the module reads and writes. A failed read is recorded as a test
    // failure.
    uint32_t Register(uint64_t address)
    {
        uint32_t value = 0;
        size_t size = sizeof value;
        EXPECT_TRUE(aggregate->Producer()->GCReadPort(RemotePort(), address, &value, &size));
        return value;
    }
    PORT_HANDLE RemotePort()
    {
        PORT_HANDLE port = nullptr;
        aggregate->Producer()->DevGetPort(device, &port);
        return port;
    }

    // Declared first and so destroyed last, after TearDown has released the references the fixture
    // holds.
    llk::cAutoreleasePool pool;
    TempDir dir;
    cGlobal* global = nullptr;
    cAggregate* aggregate = nullptr;
    tTestCamera opened;
    DEV_HANDLE device = nullptr;
    llk::cString* identifier = nullptr;
    RemoteDeviceProxy* proxy = nullptr;
};

// Each row but the last has one bad argument and gets 12: an empty identifier, no aggregate, no
// device, or an access type of 4 or 0. The last row passes those checks with a device the producer
// does not know, and the producer's own error code comes through.
TEST_F(RemoteDeviceTest, CreationRefusals)
{
    llk::cString* empty = llk::cString::New("", false);
    const struct
    {
        llk::cString* identifier;
        bool withAggregate;
        void* device;
        uint32_t accessType;
        int32_t code;
    } cases[] = {
        {empty, true, device, 1, 12},
        {identifier, false, device, 1, 12},
        {identifier, true, nullptr, 1, 12},
        {identifier, true, device, 4, 12},
        {identifier, true, device, 0, 12},
        {identifier, true, reinterpret_cast<void*>(0x10), 1, GC_ERR_INVALID_HANDLE},
    };
    for (const auto& c : cases) {
        int32_t code = 0;
        EXPECT_EQ(CreateRemoteDeviceModule(nullptr, c.identifier, c.withAggregate ? aggregate : nullptr,
                                           c.device, c.accessType, 1, 0, &code),
                  nullptr);
        EXPECT_EQ(code, c.code) << "access type " << c.accessType;
    }
}

TEST_F(RemoteDeviceTest, OpensWithoutTheFeatureChangeEventTheProducerRefuses)
{
    ASSERT_NE(Open(RemoteDevice::kAccessFull), nullptr);
    EXPECT_EQ(proxy->ClassCode(), kClassRemoteDeviceProxy);
    EXPECT_EQ(Actor()->ModuleHandle(), RemotePort());
    ActorFeatureData* data = Actor()->FeatureData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->moduleEvent.State(), GenTLEventRegistration::kAttached);
    EXPECT_EQ(data->invalidateEvent.State(), GenTLEventRegistration::kAttached);
    // The producer refuses to register this event, and the module opens all the same with the
    // event marked as not registered.
    EXPECT_EQ(data->changeEvent.State(), GenTLEventRegistration::kNotRegistered);
    // Open has already enabled the module, so a second call answers 17 and not 0.
    EXPECT_EQ(proxy->Enable(), 17);

    int64_t width = 0;
    Request::FeatureGetData get{"Width", LrxFeatureDataInt, &width, 0};
    EXPECT_EQ(proxy->SendFeatureRequest(Request::kFeatureGetTag, &get), 0);
    // The feature read through the module must match the register read past it.
    EXPECT_EQ(width, Register(kWidthRegister));
}

TEST_F(RemoteDeviceTest, MemoryAccessByAccessType)
{
    const struct
    {
        uint32_t accessType;
        int32_t writeCode;
    } cases[] = {
        {RemoteDevice::kAccessFull, 0},
        {RemoteDevice::kAccessExclusive, 0}, // exclusive access owns the camera as full access does
        {RemoteDevice::kAccessRead, 12},
    };
    // Each row writes a value of its own: 72, then 80, then 88. In the read-only row 88 is refused
    // and the register keeps 80, so a write that slipped through would show.
    uint32_t next = 64;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.accessType);
        ASSERT_NE(Open(c.accessType), nullptr);
        const uint32_t before = Register(kWidthRegister);
        next += 8;
        // Set to a value no access returns, so that the 0 after a refused write must have been
        // stored by the call.
        uint32_t done = 99;
        EXPECT_EQ(proxy->MemoryWrite(kWidthRegister, &next, sizeof next, &done), c.writeCode);
        EXPECT_EQ(done, c.writeCode == 0 ? 4u : 0u);
        EXPECT_EQ(Register(kWidthRegister), c.writeCode == 0 ? next : before)
            << "a refused write touches nothing";

        uint32_t value = 0;
        EXPECT_EQ(proxy->MemoryRead(kWidthRegister, &value, sizeof value, &done), 0);
        EXPECT_EQ(done, 4u);
        EXPECT_EQ(value, Register(kWidthRegister));
        // A length of 0 and a null buffer are both refused with 12, even though the access type
        // allows reading.
        EXPECT_EQ(proxy->MemoryRead(kWidthRegister, &value, 0, &done), 12);
        EXPECT_EQ(proxy->MemoryRead(kWidthRegister, nullptr, 4, &done), 12);
        EXPECT_EQ(done, 0u);
        // Disabled, the actor serves no memory request.
        EXPECT_EQ(proxy->Disable(), 0);
        EXPECT_EQ(proxy->MemoryRead(kWidthRegister, &value, sizeof value, &done), 12);
        // Open overwrites the pointer without releasing it, so this module has to be given up
        // before the next row opens another.
        llk::ReleaseField(proxy);
    }
}

TEST_F(RemoteDeviceTest, MemoryTimeOutComesBackAsTheTimeOut)
{
    ASSERT_NE(Open(RemoteDevice::kAccessFull), nullptr);
    uint32_t value = 0, done = 99;
    // The test producer answers this address with a time-out. The GenTL code has to come back
    // unchanged, so that a caller can tell a slow camera from a refused request, and the byte
    // count is cleared.
    EXPECT_EQ(proxy->MemoryRead(0xFFFFFFF0ull, &value, sizeof value, &done), GC_ERR_TIMEOUT);
    EXPECT_EQ(done, 0u);
}

TEST_F(RemoteDeviceTest, PayloadSizeWithoutSelectorIsTheCamerasOwn)
{
    ASSERT_NE(Open(RemoteDevice::kAccessExclusive), nullptr);
    const uint32_t width = Register(kWidthRegister);
    uint64_t size = 0;
    // Channel 1 is asked for, but this camera has no stream channel selector, so the answer is its
    // single payload size register.
    EXPECT_EQ(proxy->PayloadSize(1, &size), 0);
    EXPECT_EQ(size, Register(kPayloadRegister));
    EXPECT_NE(size, 0u);
    // Asking for the payload size must leave the camera's settings as they were.
    EXPECT_EQ(Register(kWidthRegister), width);
    EXPECT_EQ(proxy->SendRequest(Request::kPayloadSizeUid, 8, nullptr, 0, 0), 12) << "tag 7 only";
}

// A request that is not this module's is answered with 12 instead of being left unanswered. The
// last row is a valid memory read, which shows that the module still serves after the refusals.
TEST_F(RemoteDeviceTest, RequestsOfOtherModulesAndAfterShutdown)
{
    ASSERT_NE(Open(RemoteDevice::kAccessFull), nullptr);
    uint32_t value = 0;
    RemoteDevice::MemoryAccessData memory{kWidthRegister, sizeof value, &value};
    const struct
    {
        uint32_t id;
        uint32_t tag;
        void* record;
        int32_t code;
    } cases[] = {
        {Request::kMemoryUid, 16, &memory, 12},                            // neither read nor write
        {Request::kStreamQueryUid, Request::kStreamCountTag, nullptr, 12}, // a local device's
        {Request::kFrameUid, Request::kFrameQueueTag, nullptr, 12},        // a stream's
        {7, 0, nullptr, 12},
        {Request::kMemoryUid, Request::kMemoryReadTag, &memory, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(proxy->SendRequest(c.id, c.tag, c.record, 0, 0), c.code) << c.id << "/" << c.tag;
    // Filled by the last row, the only one whose request is carried out.
    EXPECT_EQ(value, Register(kWidthRegister));

    // Shut down behind the proxy's back, so the proxy is still alive and its requests must end
    // with 11 instead of waiting for an actor that no longer serves.
    Actor()->Shutdown();
    EXPECT_EQ(Actor()->ModuleHandle(), nullptr);
    uint64_t size = 0;
    EXPECT_EQ(proxy->PayloadSize(0, &size), 11) << "closed: the sender wakes with 11";
    int64_t width = 0;
    Request::FeatureGetData get{"Width", LrxFeatureDataInt, &width, 0};
    EXPECT_EQ(proxy->SendFeatureRequest(Request::kFeatureGetTag, &get), 11);
}

// A camera description with a channel selector from 0 to 1. The payload size register is indexed
// by it: its address is 0x10 plus 4 times the selector, giving 0x10 for channel 0 and 0x14 for
// channel 1.
const char* const kSelectorDescription = R"(<?xml version="1.0"?>
<RegisterDescription ModelName="Camera" VendorName="Test" SchemaMajorVersion="1" SchemaMinorVersion="1">
  <Category Name="Root" NameSpace="Standard">
    <pFeature>DeviceStreamChannelSelector</pFeature><pFeature>PayloadSize</pFeature>
  </Category>
  <Port Name="Device"/>
  <Integer Name="DeviceStreamChannelSelector">
    <pValue>SelectorReg</pValue><Min>0</Min><Max>1</Max><pSelected>PayloadSize</pSelected>
  </Integer>
  <IntReg Name="SelectorReg">
    <Address>0x0</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
    <Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess>
  </IntReg>
  <IntReg Name="PayloadSize">
    <Address>0x10</Address><pIndex Offset="4">DeviceStreamChannelSelector</pIndex><Length>4</Length>
    <AccessMode>RO</AccessMode><pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess>
  </IntReg>
</RegisterDescription>
)";

TEST(StreamChannelPayloadSize, ThroughTheSelectorWhichIsSetBack)
{
    llk::cAutoreleasePool pool;
    // Selector 0 at 0, the payload sizes of channels 0 and 1 at 0x10 and 0x14.
    std::vector<uint8_t> memory(32, 0);
    // Little-endian, as the description says: the bytes E8 03 are 0x03E8, or 1000, for channel 0,
    // and D0 07 are 0x07D0, or 2000, for channel 1.
    memory[0x10] = 0xE8, memory[0x11] = 0x03, memory[0x14] = 0xD0, memory[0x15] = 0x07;
    // Declared before the features and so destroyed after them, because the port reads through
    // this object.
    tDescribedRegisters registers(kSelectorDescription, memory);
    cPseudoPort* port = nullptr;
    ASSERT_EQ(cPseudoPort::Create(0, &registers, false, &port), 0);
    std::unique_ptr<IFeatures> features;
    FeaturesFactory::Instance().Create(&features);
    ASSERT_NE(features, nullptr);
    // The steps depend on one another: the node map has to exist before the description is loaded
    // into it, and features can be read only after it is realised and connected.
    ASSERT_EQ(features->CreateNodeMap(), 0);
    ASSERT_EQ(features->LoadDescription("Device", port), 0);
    ASSERT_EQ(features->Realize(), 0);
    ASSERT_EQ(features->Connect(), 0);
    port->Release();

    // For channel 1 the selector is set to 1, the size is read at 0x14, and the selector goes back
    // to 0. Channel 5 lies above the selector's maximum of 1, so it is refused with 15 and the
    // size stays 0.
    const struct
    {
        uint32_t channel;
        int32_t code;
        uint64_t size;
    } cases[] = {{1, 0, 2000}, {0, 0, 1000}, {5, 15, 0}};
    for (const auto& c : cases) {
        uint64_t size = 0;
        EXPECT_EQ(RemoteDevice::StreamChannelPayloadSize(*features, c.channel, &size), c.code) << c.channel;
        EXPECT_EQ(size, c.size) << c.channel;
        // Starts at -1, so that the 0 expected below must come from the read. It is checked after
        // the refused channel too.
        int64_t selector = -1;
        EXPECT_EQ(features->IntGet("DeviceStreamChannelSelector", &selector), 0);
        EXPECT_EQ(selector, 0) << "the selector reads its old value afterwards";
    }
}

// What the chunk callback saw, for checking after it has returned. Both codes start as 1, so a
// callback that never ran is not taken for a success. The test sets the proxy before the callback
// needs it.
struct tCallbackSeen
{
    uintptr_t marker = 0;
    int32_t featureCode = 1;
    int64_t width = 0;
    int32_t memoryCode = 1;
    uint32_t memoryWidth = 0;
    RemoteDeviceProxy* proxy = nullptr;
};

// Uses the module from inside its own callback, once for a feature and once for memory. The
// returned 5 has to arrive in the record's callbackResult.
LrxErrorType ReadsWidth(const LrxHandle handle, void* context)
{
    auto* seen = static_cast<tCallbackSeen*>(context);
    seen->marker = CallbackMarker();
    EXPECT_EQ(handle, 0x8000000000000001ull);
    // On the actor's own worker: a queued request would wait for this very callback.
    Request::FeatureGetData get{"Width", LrxFeatureDataInt, &seen->width, 0};
    seen->featureCode = seen->proxy->SendFeatureRequest(Request::kFeatureGetTag, &get);
    uint32_t done = 0;
    // A memory read takes the same direct way as the feature request above.
    seen->memoryCode =
        seen->proxy->MemoryRead(kWidthRegister, &seen->memoryWidth, sizeof seen->memoryWidth, &done);
    return 5;
}

// Stands for an application callback that throws. The actor has to catch the exception and turn it
// into a result code.
LrxErrorType Throws(const LrxHandle, void*)
{
    throw std::runtime_error("application bug");
}

TEST_F(RemoteDeviceTest, ChunkAccessRunsTheCallbackWithTheChunkDataAttached)
{
    // GigE Vision chunk layout: data, then the chunk's id and length, big-endian, at the end.
    uint8_t buffer[16] = {1, 2, 3, 4, 5, 6, 7, 8, 0x12, 0x34, 0x56, 0x78, 0, 0, 0, 8};
    LrxFrame frame = {};
    frame.buffer = buffer;
    frame.bufferSize = sizeof buffer;
    int32_t result = 0;
    tCallbackSeen seen;
    ChunkAccessData record;
    record.handle = 0x8000000000000001ull;
    record.frame = &frame;
    record.callback = &ReadsWidth;
    record.userContext = &seen;
    record.callbackResult = &result;

    ASSERT_NE(Open(RemoteDevice::kAccessFull, IFeatures::kChunkNone), nullptr);
    // The callback must not run here: seen.proxy is still null and ReadsWidth would dereference
    // it.
    EXPECT_EQ(proxy->ChunkAccess(&record), -36) << "no chunk adapter";
    llk::ReleaseField(proxy);

    ASSERT_NE(Open(RemoteDevice::kAccessFull, IFeatures::kChunkGEV), nullptr);
    seen.proxy = proxy;
    EXPECT_EQ(proxy->ChunkAccess(&record), 0);
    // The callback's answer and the outcome of the access are kept apart: the access reports 0
    // while the 5 goes into the record.
    EXPECT_EQ(result, 5);
    EXPECT_EQ(seen.marker, kChunkThreadMarker);
    EXPECT_EQ(seen.featureCode, 0);
    EXPECT_EQ(seen.width, static_cast<int64_t>(Register(kWidthRegister)));
    EXPECT_EQ(seen.memoryCode, 0);
    EXPECT_EQ(seen.memoryWidth, Register(kWidthRegister));

    // Served on this thread: the marker it had before comes back after a throw and after a frame
    // without a buffer.
    const uintptr_t mine = 0x1234;
    // OnRequest is called directly below and not through the proxy, so the actor sets and restores
    // the marker of this very thread, where the test can see it.
    SetCallbackMarker(mine);
    llk::cRequest* request = llk::cRequest::New();
    ASSERT_NE(request, nullptr);
    request->SetTags(static_cast<int32_t>(Request::kChunkCallbackUid), 0);
    // The request holds the address of the record, so the changes made to the callback and the
    // frame below take effect without setting the data again.
    request->SetData(&record);
    record.callback = &Throws;
    // True means that the request was handled; the failure itself is in its result. A throwing
    // callback gives -35, a frame without a buffer gives 7.
    EXPECT_TRUE(Actor()->OnRequest(request));
    EXPECT_EQ(static_cast<int32_t>(request->Result()), -35);
    EXPECT_EQ(CallbackMarker(), mine);
    frame.buffer = nullptr;
    EXPECT_TRUE(Actor()->OnRequest(request));
    EXPECT_EQ(static_cast<int32_t>(request->Result()), 7);
    EXPECT_EQ(CallbackMarker(), mine);
    // The marker belongs to the thread, which goes on to run other tests; left set, it would make
    // this thread look like a callback thread.
    SetCallbackMarker(0);
}

// Returns a value other than the initial 0, so the result tells whether the callback ran.
LrxErrorType Answers7(const LrxHandle, void*)
{
    return 7;
}

// The producer's chunk list is outside data: a chunk reaching past the frame's buffer is refused.
TEST_F(RemoteDeviceTest, GenericChunkListMustLieInsideTheFrame)
{
    uint8_t buffer[16] = {};
    LrxFrame frame = {};
    frame.buffer = buffer;
    frame.bufferSize = sizeof buffer;
    ASSERT_NE(Open(RemoteDevice::kAccessFull, IFeatures::kChunkGeneric), nullptr);
    // The frame holds 16 bytes. Offset 8 with length 8 ends exactly at 16 and passes; length 9
    // ends at 17 and is refused. An empty chunk may start at 16 but not at 17. In the last row 4
    // plus UINT64_MAX wraps round to 3, so comparing the plain sum with 16 would let it through;
    // the length has to be compared with the space left.
    const struct
    {
        int64_t offset;
        uint64_t length;
        int32_t code;
    } cases[] = {
        {0, 16, 0}, {8, 8, 0}, {16, 0, 0}, {8, 9, -26}, {17, 0, -26}, {-1, 4, -26}, {4, UINT64_MAX, -26},
    };
    for (const auto& c : cases) {
        SINGLE_CHUNK_DATA chunk{0x1234, static_cast<ptrdiff_t>(c.offset), c.length};
        int32_t result = 0;
        ChunkAccessData record;
        record.handle = 0x8000000000000001ull;
        record.frame = &frame;
        record.chunks = reinterpret_cast<const GenApi::SingleChunkData_t*>(&chunk);
        record.chunkCount = 1;
        record.callback = &Answers7;
        record.callbackResult = &result;
        EXPECT_EQ(proxy->ChunkAccess(&record), c.code) << c.offset << "+" << c.length;
        // For a refused list the result stays 0: the callback is not run at all.
        EXPECT_EQ(result, c.code == 0 ? 7 : 0) << c.offset << "+" << c.length;
    }
}

// Collects the names reported by invalidation callbacks, which do not run on the test's own
// thread.
struct tInvalidations
{
    std::mutex lock; // protects: names
    std::condition_variable changed;
    std::vector<std::string> names;
};

void Invalidated(const LrxHandle, const char* name, void* context)
{
    auto* seen = static_cast<tInvalidations*>(context);
    std::lock_guard<std::mutex> guard(seen->lock);
    seen->names.emplace_back(name);
    // Notified while the lock is held, so the waiting test cannot wake, return and destroy the
    // condition variable before this call is done with it.
    seen->changed.notify_all();
}

TEST_F(RemoteDeviceTest, CameraInvalidationEventReachesTheCallbacks)
{
    ASSERT_NE(Open(RemoteDevice::kAccessFull), nullptr);
    tInvalidations seen;
    // Registration is sent as a request like any other. Its code is checked before an event is
    // raised, so no event can come too early.
    auto call = MakeGenericRequest(&pActorProxyInterface::RegisterInvalidationCallback, "Width", &Invalidated,
                                   static_cast<void*>(&seen));
    ASSERT_EQ(proxy->SendGenericRequest(Request::kGenericUid, &call), 0);

    const char name[32] = "Width";
    uint32_t done = 0;
    // The whole array is written, so the zeros behind the text overwrite what an earlier name may
    // have left.
    ASSERT_EQ(proxy->MemoryWrite(kInvalidateName, name, sizeof name, &done), 0);
    const uint32_t one = 1;
    ASSERT_EQ(proxy->MemoryWrite(kInvalidateRegister, &one, sizeof one, &done), 0);
    std::unique_lock<std::mutex> guard(seen.lock);
    // The lock is taken only after the event was raised, so the callback may already have run. The
    // predicate is tested before waiting, and such an early notification is not lost.
    ASSERT_TRUE(seen.changed.wait_for(guard, std::chrono::seconds(10), [&] { return !seen.names.empty(); }));
    EXPECT_EQ(seen.names.front(), "Width");
}

// The name an invalidation event carries is asked for its size and type first: a name of another
// type, or of a size no buffer holds, drops the event. Events are served in order: once the
// event after it is in, the dropped one was seen.
TEST_F(RemoteDeviceTest, CameraInvalidationEventsWithoutATextNameAreDropped)
{
    ASSERT_NE(Open(RemoteDevice::kAccessFull), nullptr);
    // RTLD_NOLOAD gives a handle only if the library is already loaded, so the faults are set in
    // the instance that the module uses and not in a fresh one.
    void* library = dlopen((std::string(TP_DIR) + "/TestProducerU3V.cti").c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(library, nullptr);
    const auto setFaults =
        reinterpret_cast<testproducer::tSetInfoFaults>(dlsym(library, "TestProducerSetInfoFaults"));
    ASSERT_NE(setFaults, nullptr);
    tInvalidations seen;
    for (const char* feature : {"Width", "Height"}) {
        auto call = MakeGenericRequest(&pActorProxyInterface::RegisterInvalidationCallback, feature,
                                       &Invalidated, static_cast<void*>(&seen));
        ASSERT_EQ(proxy->SendGenericRequest(Request::kGenericUid, &call), 0);
    }
    const auto send = [&](const char* feature) {
        char name[32] = {};
        // One byte less than the array is copied into zeroed memory, so the name always ends with
        // a zero.
        std::strncpy(name, feature, sizeof name - 1);
        uint32_t done = 0;
        const uint32_t one = 1;
        // The name goes first, as the second write raises the event; && keeps that order and skips
        // the event when the name could not be written.
        return proxy->MemoryWrite(kInvalidateName, name, sizeof name, &done) == 0 &&
               proxy->MemoryWrite(kInvalidateRegister, &one, sizeof one, &done) == 0;
    };
    for (const uint32_t fault : {testproducer::kInfoTypeWrong, testproducer::kInfoSizeHuge}) {
        // The final 1 limits the fault to one query: it spoils the event for Height, and the one
        // for Width comes through.
        setFaults("EventGetDataInfo", EVENT_DATA_ID, fault, 1);
        ASSERT_TRUE(send("Height"));
        ASSERT_TRUE(send("Width"));
        std::unique_lock<std::mutex> guard(seen.lock);
        ASSERT_TRUE(
            seen.changed.wait_for(guard, std::chrono::seconds(10), [&] { return !seen.names.empty(); }));
        // Callbacks are registered for both features, so a Height event that was not dropped would
        // stand before Width in the list.
        EXPECT_EQ(seen.names, std::vector<std::string>{"Width"}) << fault;
        // Cleared while the lock is still held, so the next fault starts with an empty list and
        // waits for its own event.
        seen.names.clear();
    }
    // The faults live in the loaded library and not in this test's objects, so they are taken back
    // here.
    setFaults(nullptr, testproducer::kInfoEveryCommand, 0, 0);
    dlclose(library);
}

// A remote-device event fills the event port whose EventID it carries: through a typed adapter
// from the transport's own layout, through the generic one from EVENT_DATA_ID and EVENT_DATA_VALUE,
// or from the raw event data when the value cannot be read. The test event's data (USB3 Vision
// layout: size, id, time stamp 0x0000000100000002) puts the time stamp's upper half at 8 and its
// lower half at 4; a value answered without its first four bytes puts the upper half at 4.
TEST_F(RemoteDeviceTest, RemoteDeviceEventsFillTheirEventPort)
{
    // The two fault rows read the lower half because it tells the two sources apart. The time
    // stamp's upper half is 1 and its lower half 2: a 1 in the lower field comes from the shifted
    // value, a 2 from the raw event data used in place of the unreadable value.
    const struct
    {
        const char* variant;
        uint32_t adapter;
        uint32_t valueFault;
        const char* feature;
        int64_t expected;
    } cases[] = {
        {"TestProducerU3V", IFeatures::kEventU3V, 0, "EventTestStampHigh", 1},
        {"TestProducerU3V", IFeatures::kEventGeneric, 0, "EventTestStampHigh", 1},
        {"TestProducerU3V", IFeatures::kEventGeneric, testproducer::kInfoBufferShifted, "EventTestStampLow", 1},
        {"TestProducerU3V", IFeatures::kEventGeneric, testproducer::kInfoTypeWrong, "EventTestStampLow", 2},
        {"TestProducerGEV", IFeatures::kEventGEV, 0, "EventTestStampHigh", 1},
    };
    // SetUp has loaded this variant already; the producer is changed only for a row that names
    // another one.
    std::string loaded = "TestProducerU3V";
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.variant) + " adapter " + std::to_string(c.adapter) + " value fault " +
                     std::to_string(c.valueFault));
        // Released in every round, since Open overwrites the pointer. Each row thus starts with a
        // new module whose event port is still empty.
        llk::ReleaseField(proxy);
        if (loaded != c.variant) {
            Unload();
            ASSERT_NO_FATAL_FAILURE(Load(c.variant));
            loaded = c.variant;
        }
        ASSERT_NE(Open(RemoteDevice::kAccessFull, IFeatures::kChunkNone, c.adapter), nullptr);
        EXPECT_FALSE(IntegerOf(proxy, c.feature).has_value()) << "no event yet";
        void* library =
            dlopen((std::string(TP_DIR) + "/" + c.variant + ".cti").c_str(), RTLD_NOW | RTLD_NOLOAD);
        ASSERT_NE(library, nullptr);
        const auto setFaults =
            reinterpret_cast<testproducer::tSetInfoFaults>(dlsym(library, "TestProducerSetInfoFaults"));
        ASSERT_NE(setFaults, nullptr);
        if (c.valueFault != 0)
            setFaults("EventGetDataInfo", EVENT_DATA_VALUE, c.valueFault, 0);
        uint32_t done = 0;
        // The value written is the id of the event to raise, and it has to match the EventID of
        // the port that is to be filled.
        ASSERT_EQ(proxy->MemoryWrite(kTestEventRegister, &kPortEventId, sizeof kPortEventId, &done), 0);
        EXPECT_TRUE(Eventually([&] { return IntegerOf(proxy, c.feature) == c.expected; }))
            << "reads " << IntegerOf(proxy, c.feature).value_or(-1);
        // Takes the faults back before the next row, which may use the same loaded library.
        setFaults(nullptr, testproducer::kInfoEveryCommand, 0, 0);
        dlclose(library);
    }
}

// A feature-change event sets the named feature from its value text, through the camera's port.
TEST_F(RemoteDeviceTest, FeatureChangeEventSetsTheFeature)
{
    // The variant loaded by SetUp refuses the feature-change event, so another producer takes its
    // place.
    Unload();
    ASSERT_NO_FATAL_FAILURE(Load("TestProducerChangeEvents"));
    ASSERT_NE(Open(RemoteDevice::kAccessFull), nullptr);
    ASSERT_EQ(Actor()->FeatureData()->changeEvent.State(), GenTLEventRegistration::kAttached);
    // The width must not be 96 beforehand, or the test would pass without any event.
    ASSERT_NE(Register(kWidthRegister), 96u);
    const char name[32] = "Width";
    const char value[32] = "96";
    const uint32_t one = 1;
    uint32_t done = 0;
    ASSERT_EQ(proxy->MemoryWrite(kInvalidateName, name, sizeof name, &done), 0);
    ASSERT_EQ(proxy->MemoryWrite(kChangeValue, value, sizeof value, &done), 0);
    ASSERT_EQ(proxy->MemoryWrite(kChangeRegister, &one, sizeof one, &done), 0);
    // The event is served some time after the write has returned, so the register is polled. It is
    // read past the module, which shows that the value reached the camera.
    EXPECT_TRUE(Eventually([&] { return Register(kWidthRegister) == 96; }));
    // The module must return the new value as well, not one it kept from before the event.
    EXPECT_EQ(IntegerOf(proxy, "Width"), 96);
}

} // namespace
} // namespace lrx::test
