// The module tree of the test producer: one system, one interface, three
// simulated cameras (description served plain, zipped and from a file), each
// with one data stream whose thread fills queued buffers.
//
// Handles are the addresses of these objects; every export checks a handle
// against the registry before using it. All state is guarded by one
// producer-wide mutex except event queues, which lock themselves so that a
// consumer can wait in EventGetData without blocking other calls.
#pragma once

#include "EventQueue.h"
#include "GenTL.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testproducer {

// Vendor codes shared with the consumers.
constexpr EVENT_TYPE kEventInterfaceListChanged = 1000;
constexpr EVENT_TYPE kEventDeviceChanged = 1001;
constexpr BUFFER_INFO_CMD kBufferInfoImageSize = 1000;
constexpr BUFFER_INFO_CMD kBufferInfoBlock = 1001;
constexpr size_t kBufferInfoBlockSize = 176;
constexpr DEVICE_INFO_CMD kDeviceInfoSerial = 1000;

// Register map of every module port and of the cameras.
constexpr uint64_t kModuleIdAddress = 0x0000;
constexpr uint64_t kModuleEventWhatAddress = 0x1000;
constexpr uint64_t kModuleEventDataAddress = 0x1004;
constexpr uint64_t kDescriptionAddress = 0x10000;
// GigE Vision transport-layer registers (discovery, Force IP, action command): plain memory.
constexpr uint64_t kGevRegisterBase = 0xF0000000;
constexpr size_t kGevRegisterSize = 0x1000;
// Buffer information asked with this command answers GC_ERR_NOT_INITIALIZED, as from a producer
// closed underneath its consumer.
constexpr int32_t kNotInitialisedBufferInfo = 0x7FFF0001;
// Reads and writes here time out, as a device that stopped answering.
constexpr uint64_t kTimeoutAddress = 0xFFFFFFF0ull;
// A read here starts the camera's acquisition and answers zeros only after a pause, the
// producer lock left meanwhile: a consumer's reader stays busy while frames arrive.
constexpr uint64_t kSlowStartAddress = 0xFFFFFFE0ull;
// A stacked access ends here with success, as a device that serves only part of a batch.
constexpr uint64_t kStackEndAddress = 0xFFFFFFE0ull;
// What the camera's test event carries besides its id (USB3 Vision events have no block id).
constexpr uint64_t kTestEventTimestamp = 0x0000000100000002ull;
constexpr uint16_t kTestEventBlockId = 7;
constexpr uint32_t kTestEventBlockIdHigh = 5;  // upper half of an extended entry's block id
constexpr uint32_t kTestEventExtended = 0x10000;
constexpr uint32_t kTestEventShort = 0x20000; // the event data cut to 12 bytes, as a broken device sends
constexpr uint32_t kTestEventOversized = 0x40000; // the event data one byte over the event's EVENT_SIZE_MAX

// Camera registers (32 bits, host order) that make the stream misbehave for consumers' tests:
// append chunk data (8 bytes behind the image, then kChunkBytes bytes), fail buffer
// information 1001 for the next frames (2: every buffer information), fail the next DSStartAcquisition (1
// with GC_ERR_ERROR, 2 with GC_ERR_INVALID_BUFFER), and answer DSGetBufferInfoAndRevoke with GC_ERR_BUSY that
// many times.
constexpr uint64_t kRegChunkMode = 0x124;
constexpr uint64_t kRegBlockInfoFails = 0x128;
constexpr uint64_t kRegStartFails = 0x12C;
constexpr uint64_t kRegRevokeBusy = 0x130;
// Writing 1 holds the next new-buffer event data taken (EventGetData) in the taker's call, out of
// the event's queue already, as a consumer's delivery on its way: reads 2 while held; writing 0
// lets it go.
constexpr uint64_t kRegHoldDelivery = 0x134;
constexpr size_t kChunkBytes = 20;
// DSGetBufferChunkData names the chunk data as one chunk of this id.
constexpr uint64_t kChunkId = 0xC0DE;
// Writing 1 makes the camera send its device's feature-invalidation event naming the text (up
// to 31 characters) at kTestInvalidateName.
constexpr uint64_t kRegTestInvalidate = 0x184;
constexpr uint64_t kTestInvalidateName = 0x1A0;
// Writing 1 makes the camera send its device's feature-change event (where the variant takes its
// registration): the feature named at kTestInvalidateName, the value text (up to 31 characters)
// at kTestChangeValue.
constexpr uint64_t kRegTestChange = 0x188;
constexpr uint64_t kTestChangeValue = 0x1C0;
// Self-clearing persistence command registers and the number of runs of each.
constexpr uint64_t kRegPersistenceStart = 0x380, kRegPersistenceEnd = 0x384;
constexpr uint64_t kPersistenceStartCount = 0x388, kPersistenceEndCount = 0x38C;
constexpr size_t kTestInvalidateNameSize = 32;
// Raw bytes of the camera ("FileAccessBuffer"), filled with 0x40, 0x41, ... when the tree is built.
constexpr uint64_t kFileAccessBuffer = 0x400;
constexpr size_t kFileAccessBufferSize = 32;

enum class Kind { System, Interface, Device, RemotePort, Stream, Buffer, Event, Union };

struct Module;

// Register memory of one port, with the address where its description lies.
struct Port
{
    std::vector<uint8_t> memory;
    std::vector<uint8_t> gevRegisters = std::vector<uint8_t>(kGevRegisterSize);
    std::string url;
    // What the URL information answers in place of what the URL says (TestProducerSetPortUrlInfo).
    int32_t urlScheme = -1;       // -1: the URL's
    bool hasUrlFileName = false;  // false: URL_INFO_FILENAME is not implemented
    std::string urlFileName;
    // Called after a write so that command registers take effect.
    virtual void AfterWrite(uint64_t address, size_t size) {}
    virtual void BeforeRead(uint64_t address, size_t size) {}
    virtual ~Port() = default;
};

struct Module : Port
{
    explicit Module(Kind k) : kind(k) {}
    const Kind kind;
    std::string id;
    std::map<EVENT_TYPE, std::shared_ptr<EventQueue>> events;  // registered events
    std::shared_ptr<EventQueue> Event(EVENT_TYPE type) const;
};

struct Buffer : Module
{
    Buffer() : Module(Kind::Buffer) {}
    uint8_t* base = nullptr;
    size_t size = 0;
    void* userPointer = nullptr;
    bool ownsMemory = false;
    bool queued = false;
    bool acquiring = false;
    bool newData = false;
    bool incomplete = false;
    int32_t transferStatus = 0;
    uint64_t frameId = 0;
    uint64_t timestamp = 0;
    size_t sizeFilled = 0;
    uint32_t width = 0, height = 0, pixelFormat = 0;
    size_t imageSize = 0;
    size_t chunkSize = 0;            // delivered chunk payload behind the image
    bool blockInfoFails = false;     // buffer information 1001 is refused
    bool infoFails = false;          // every buffer information is refused
    ~Buffer() override;
};

struct Device;

struct Stream : Module
{
    Stream() : Module(Kind::Stream) {}
    Device* device = nullptr;
    std::vector<Buffer*> announced;
    std::deque<Buffer*> input;   // queued, waiting for data
    std::deque<Buffer*> output;  // delivered, event not yet taken
    bool acquiring = false;
    uint64_t toAcquire = 0;      // 0: no limit
    uint64_t delivered = 0;
    uint64_t started = 0;
    uint64_t underruns = 0;
    uint64_t nextFrameId = 1;
    std::thread filler;
    std::atomic<bool> stopFiller{false};
};

// The camera's own register port (DevGetPort).
struct RemotePort : Module
{
    RemotePort() : Module(Kind::RemotePort) {}
    Device* device = nullptr;
    void BeforeRead(uint64_t address, size_t size) override;
    void AfterWrite(uint64_t address, size_t size) override;
};

struct Device : Module
{
    Device() : Module(Kind::Device) {}
    std::string serial;
    std::string model = "TestCamera";
    bool open = false;
    int32_t closedStatus = DEVICE_ACCESS_STATUS_READWRITE;  // access status while not open
    DEVICE_ACCESS_FLAGS access = DEVICE_ACCESS_NONE;
    RemotePort remote;
    std::unique_ptr<Stream> stream;  // while open
    bool cameraAcquiring = false;    // AcquisitionStart written
    bool lost = false;               // unplugged: register accesses fail (TestProducerSetDevicesLost)
    uint32_t Register(uint64_t address) const;
    void SetRegister(uint64_t address, uint32_t value);
};

struct Interface : Module
{
    Interface() : Module(Kind::Interface) {}
    bool open = false;
    std::vector<std::unique_ptr<Device>> devices;
    // Bit i: devices[i] is in the list. The list follows the wanted bits at IFUpdateDeviceList, as
    // a producer's list follows the cameras it finds.
    uint32_t listed = ~0u;
    uint32_t wantedListed = ~0u;
    // Bit i: devices[i] reports itself busy (in use by another host).
    uint32_t busy = 0;
    // The listed devices in list order.
    std::vector<Device*> Listed() const;
    void AfterWrite(uint64_t address, size_t size) override;
};

struct System : Module
{
    System() : Module(Kind::System) {}
    bool open = false;
    Interface iface;
    void AfterWrite(uint64_t address, size_t size) override;
};

struct Union
{
    std::vector<std::shared_ptr<EventQueue>> events;  // linked events
    size_t next = 0;                                  // round-robin start
    uint64_t kills = 0;
};

// Producer-wide state.
struct Producer
{
    std::mutex mutex;  // protects: everything below except the event queues
    bool initialised = false;
    std::unique_ptr<System> system;
    std::map<void*, Kind> handles;  // live handles and what they are
    std::map<EVENT_HANDLE, std::shared_ptr<EventQueue>> eventHandles;
    std::map<void*, std::unique_ptr<Union>> unions;
    std::string directory;  // where the .cti lies (file: URLs)
    // The successful TLClose and GCCloseLib calls, in order (TestProducerReleaseCalls).
    std::string releaseCalls;
    // The variant's choices, set by its exports before the tree is built: the model code is
    // compiled once for every variant.
    bool gev = false;         // GigE Vision event layout and stream description
    bool gigeCamera = false;  // GigE Vision flavour of the first camera's description
    bool accessStatuses = false;  // cameras 2 and 3 report read-only and configuration-only access

    bool Valid(void* handle, Kind kind) const;
    void Register(void* handle, Kind kind) { handles[handle] = kind; }
    void Unregister(void* handle) { handles.erase(handle); }
};

Producer& TheProducer();

// Gives a module its register memory with its id and the module description (or the given one).
void InitModulePort(Module& module);
void InitModulePort(Module& module, const std::string& xml);
// The name of a module's port node, as standard module descriptions name it ("TLPort",
// "InterfacePort", "DevicePort"; "Module" for the other kinds).
const char* ModulePortName(Kind kind);

// Builds the tree (called by TLOpen) and tears it down (TLClose / GCCloseLib).
// Functions taking `lock` are called with the producer mutex held through it;
// they release it while they wait for a stream's filler thread to end.
using Lock = std::unique_lock<std::mutex>;
void OpenSystem();
void CloseSystem(Lock& lock);
void CloseDevice(Device& device, Lock& lock);
void CloseStream(Stream& stream, Lock& lock);

// Stream operations that touch the filler thread.
GC_ERROR StartAcquisition(Stream& stream, uint64_t toAcquire);
GC_ERROR StopAcquisition(Stream& stream, Lock& lock);
void FillBufferInfoBlock(const Buffer& buffer, uint8_t* block);
// Forgets an announced buffer; GC_ERR_RESOURCE_IN_USE while it is queued.
GC_ERROR RevokeBuffer(Stream& stream, Buffer* buffer, void** ppBuffer, void** ppPrivate);

template <typename Container>
void RemoveFrom(Container& c, const Buffer* buffer)
{
    for (auto it = c.begin(); it != c.end();)
        it = *it == buffer ? c.erase(it) : it + 1;
}

// Last error of the calling thread.
void SetLastError(GC_ERROR code, const std::string& text);
GC_ERROR LastError(std::string& text);

}  // namespace testproducer
