/*
 * Builds the simulated system, interface and cameras as blocks of register memory, makes them act
 * like hardware, and tears them down again. Opening the system fills the memory. From then on a
 * port write passes through its AfterWrite, which turns command registers into state changes or
 * posted events. While a stream acquires, a filler thread moves buffers from its input queue to
 * its output queue, driven by the camera registers and the flag those writes set. That state is
 * shared under the producer mutex, so a stop has to release the mutex before it joins the thread.
 * Teardown goes from stream to device to system, dropping handles along with the objects behind
 * them.
 */
#include "Model.h"

#include "Descriptions.h"

#include <utility>
#include <atomic>
#include <chrono>
#include <new>
#include <map>
#include <mutex>
#include <thread>
#include <cstring>
#include <string>
#include <utility>

namespace testproducer {

namespace {

// Leaves 0x10000 bytes behind kDescriptionAddress, which is the room a description has when it is
// served from port memory.
constexpr size_t kPortMemorySize = kDescriptionAddress + 0x10000;
constexpr uint32_t kMono8 = 0x01080001;
constexpr uint32_t kMono16 = 0x01100007;
constexpr auto kFramePeriod = std::chrono::milliseconds(5);

// Camera registers (see Descriptions/TestCamera.xml).
constexpr uint64_t kRegWidth = 0x100, kRegHeight = 0x104, kRegPixelFormat = 0x108, kRegPayloadSize = 0x10C,
                   kRegAcquisitionStart = 0x110, kRegAcquisitionStop = 0x114, kRegTestEvent = 0x120;

// The last error per thread, kept in the producer's heap rather than in
// thread-local storage: a producer is unloaded with dlclose, and the leak
// checker misreads the dynamic TLS a closed module leaves behind.
struct ThreadError
{
    GC_ERROR code = GC_ERR_SUCCESS;
    std::string text;
};
// Separate from the producer mutex, so an error can be recorded or read whether or not the caller
// holds that one.
std::mutex gLastErrorLock;
std::map<std::thread::id, ThreadError> gLastErrors;

// Writes no terminator: the text ends in the zeros that the memory was filled with, so the memory
// has to be assigned first.
void PutString(Port& port, uint64_t address, const std::string& text)
{
    std::memcpy(port.memory.data() + address, text.data(), text.size());
}

void PutDescription(Port& port, const std::string& fileName, const std::vector<uint8_t>& bytes)
{
    std::memcpy(port.memory.data() + kDescriptionAddress, bytes.data(), bytes.size());
    char url[256];
    // Address and length are both hexadecimal: 4096 bytes named TestCamera.xml give
    // "local:TestCamera.xml;10000;1000".
    std::snprintf(url, sizeof(url), "local:%s;%llx;%zx", fileName.c_str(),
                  static_cast<unsigned long long>(kDescriptionAddress), bytes.size());
    port.url = url;
}

// Every format other than kMono16 counts as one byte per pixel.
uint32_t BytesPerPixel(uint32_t pixelFormat) { return pixelFormat == kMono16 ? 2 : 1; }

// Declared early because StartAcquisition launches it, while its body stands further down.
void FillerLoop(Stream* stream);

}  // namespace

void InitModulePort(Module& module)
{
    InitModulePort(module, ModuleDescriptionXml());
}

const char* ModulePortName(Kind kind)
{
    switch (kind) {
    case Kind::System: return "TLPort";
    case Kind::Interface: return "InterfacePort";
    case Kind::Device: return "DevicePort";
    case Kind::Stream: return "StreamPort";
    default: return "Module";
    }
}

void InitModulePort(Module& module, const std::string& xml)
{
    // Has to come before the writes below, which copy into this memory without growing it.
    module.memory.assign(kPortMemorySize, 0);
    // Cut to 63 characters so that a zero always remains within the first 64 bytes.
    PutString(module, kModuleIdAddress, module.id.substr(0, 63));
    // The shared module description names its port after the module it is served for.
    std::string text = xml;
    const std::string name = ModulePortName(module.kind);
    // The quotes and angle brackets belong to the patterns, so longer names that merely start with
    // "Module" are left alone.
    const std::pair<std::string, std::string> uses[] = {{"Name=\"Module\"", "Name=\"" + name + "\""},
                                                        {"<pPort>Module<", "<pPort>" + name + "<"}};
    for (const auto& [generic, own] : uses) {
        // The search goes on behind the inserted text. For a kind whose port name stays "Module"
        // the new text equals the old one, and searching from the same place again would never
        // end.
        for (size_t at = text.find(generic); at != std::string::npos; at = text.find(generic, at + own.size()))
            text.replace(at, generic.size(), own);
    }
    PutDescription(module, "TestModule.xml", std::vector<uint8_t>(text.begin(), text.end()));
}

// Gives null when the event is not registered. The returned shared pointer keeps the queue alive
// for the caller even if the registration is dropped meanwhile.
std::shared_ptr<EventQueue> Module::Event(EVENT_TYPE type) const
{
    auto it = events.find(type);
    return it == events.end() ? nullptr : it->second;
}

// Memory marked as owned has to come from new[]. Otherwise the memory stays with whoever supplied
// it.
Buffer::~Buffer()
{
    if (ownsMemory)
        delete[] base;
}

// Only looks the address up and never dereferences it, so a stale or invented handle can be passed
// in. The kind has to match too: a live device handle is not accepted as a stream.
bool Producer::Valid(void* handle, Kind kind) const
{
    auto it = handles.find(handle);
    return it != handles.end() && it->second == kind;
}

namespace {

// Made at the first use and never destroyed by the C++ runtime: the finaliser below decides.
alignas(Producer) unsigned char gProducerStorage[sizeof(Producer)];
// Null until the first use, which lets the finaliser tell that there is nothing to destroy.
std::atomic<Producer*> gProducer{nullptr};
std::once_flag gProducerMade;

// Made when the library is loaded, so that it runs after every other finaliser of the library (the
// process's exit or its unload). A producer that a consumer closed (GCCloseLib) or never opened is
// torn down. One still initialised is live state: a consumer left it open and may still be inside
// (a start-up on another thread while the process ends), its streams' filler threads run, and in a
// forked child it is the parent's state without its threads. It is left as it is.
struct ProducerRelease
{
    ~ProducerRelease()
    {
        Producer* producer = gProducer.load();
        if (!producer)
            return;
        {
            // Only tries the lock, since its holder may be a thread that no longer runs, and
            // waiting here would then hang the exit. The inner block releases the mutex before the
            // producer that contains it is destroyed.
            std::unique_lock<std::mutex> lock(producer->mutex, std::try_to_lock);
            if (!lock.owns_lock() || producer->initialised)
                return;
        }
        gProducer.store(nullptr);
        producer->~Producer();
    }
} gRelease;

}  // namespace

Producer& TheProducer()
{
    // Concurrent first callers wait here until the one construction is done. Placement new into
    // static storage registers no destructor, which leaves the teardown to ProducerRelease.
    std::call_once(gProducerMade, [] { gProducer.store(new (gProducerStorage) Producer); });
    return *gProducer.load();
}

// Reads four bytes in host order. The copy allows any alignment, but the address has to lie at
// least four bytes before the end of the memory.
uint32_t Device::Register(uint64_t address) const
{
    uint32_t value;
    std::memcpy(&value, remote.memory.data() + address, 4);
    return value;
}

// Writes the memory directly without calling AfterWrite, so command handlers can clear their own
// register without triggering themselves again.
void Device::SetRegister(uint64_t address, uint32_t value)
{
    std::memcpy(remote.memory.data() + address, &value, 4);
}

// Refreshes the computed registers before any read, whatever its address. The payload size follows
// the current format, 64 * 48 * 1 = 3072 for the starting values, and does not include chunk data.
void RemotePort::BeforeRead(uint64_t address, size_t size)
{
    device->SetRegister(kRegHoldDelivery, EventQueue::DeliveryHold());
    device->SetRegister(kRegPayloadSize, device->Register(kRegWidth) * device->Register(kRegHeight) *
                                             BytesPerPixel(device->Register(kRegPixelFormat)));
}

void RemotePort::AfterWrite(uint64_t address, size_t size)
{
    const uint64_t end = address + size;
    // Tests the first byte of a register only. Four bytes written at 0x10E end before 0x112 and so
    // touch 0x110, whereas a write starting at 0x111 does not.
    auto touched = [&](uint64_t reg) { return address <= reg && reg < end; };
    if (touched(kRegHoldDelivery))
        EventQueue::SetDeliveryHold(device->Register(kRegHoldDelivery) == 1);
    // Commands act on the value 1 and then read back as 0. Start is handled before stop, so one
    // write that sets both leaves the camera stopped.
    if (touched(kRegAcquisitionStart) && device->Register(kRegAcquisitionStart) == 1) {
        device->cameraAcquiring = true;
        device->SetRegister(kRegAcquisitionStart, 0);
    }
    if (touched(kRegAcquisitionStop) && device->Register(kRegAcquisitionStop) == 1) {
        device->cameraAcquiring = false;
        device->SetRegister(kRegAcquisitionStop, 0);
    }
    // Pairs each command with its counter, so that a consumer's test can read how often it ran.
    for (const auto& [command, count] : {std::pair{kRegPersistenceStart, kPersistenceStartCount},
                                        std::pair{kRegPersistenceEnd, kPersistenceEndCount}}) {
        if (touched(command) && device->Register(command) == 1) {
            device->SetRegister(command, 0);
            device->SetRegister(count, device->Register(count) + 1);
        }
    }
    if (touched(kRegTestInvalidate) && device->Register(kRegTestInvalidate) == 1) {
        device->SetRegister(kRegTestInvalidate, 0);
        // Without a registered event the request is dropped, though the command register is
        // already cleared.
        if (auto event = device->Event(EVENT_FEATURE_INVALIDATE)) {
            const char* text = reinterpret_cast<const char*>(memory.data() + kTestInvalidateName);
            // The length is capped at 31, so a name that fills its field without a zero is still
            // bounded; the terminator is added afterwards. "Width" gives 6 bytes.
            std::vector<uint8_t> data(text, text + strnlen(text, kTestInvalidateNameSize - 1));
            data.push_back(0);
            event->Post(std::move(data));
        }
    }
    if (touched(kRegTestChange) && device->Register(kRegTestChange) == 1) {
        device->SetRegister(kRegTestChange, 0);
        if (auto event = device->Event(EVENT_FEATURE_CHANGE)) {
            std::vector<uint8_t> data;
            // Name and value follow each other, each with its own zero: "Width" and "64" make 6 +
            // 3 = 9 bytes.
            for (const uint64_t at : {kTestInvalidateName, kTestChangeValue}) {
                const char* text = reinterpret_cast<const char*>(memory.data() + at);
                data.insert(data.end(), text, text + strnlen(text, kTestInvalidateNameSize - 1));
                data.push_back(0);
            }
            event->Post(std::move(data));
        }
    }
    // Any value but 0 is a request here, because the upper bits choose the layout and the faults.
    const uint32_t requested = touched(kRegTestEvent) ? device->Register(kRegTestEvent) : 0;
    if (requested != 0) {
        device->SetRegister(kRegTestEvent, 0);
        if (auto event = device->Event(EVENT_REMOTE_DEVICE)) {
            // 1 sends the id 0x9001, other values send their lower 16 bits as the id; bit 16
            // asks for a GigE Vision entry with 64-bit block ids, bit 17 cuts the data to 12
            // bytes, bit 18 makes it longer than the event's maximum. Host byte order:
            // GigE Vision event entry: id at 2, block id at 6, timestamp halves at 8 and 12;
            // extended: id at 2, block id halves at 8 and 12, timestamp halves at 16 and 20;
            // USB3 Vision event data: size, id, 64-bit timestamp.
            const bool gev = TheProducer().gev;
            const bool extended = gev && (requested & kTestEventExtended) != 0;
            std::vector<uint8_t> data(extended ? 24 : gev ? 16 : 12, 0);
            // Only the exact value 1 maps to 0x9001. With a flag added it is taken literally:
            // 0x10001 sends the id 1, and 0x19002 sends 0x9002.
            const uint16_t eventId = requested == 1 ? 0x9001 : static_cast<uint16_t>(requested);
            std::memcpy(data.data() + 2, &eventId, 2);
            // High half first, each half in host order: the timestamp 0x0000000100000002 becomes
            // 1, then 2.
            const uint32_t halves[2] = {static_cast<uint32_t>(kTestEventTimestamp >> 32),
                                        static_cast<uint32_t>(kTestEventTimestamp)};
            if (extended) {
                const uint32_t block[2] = {kTestEventBlockIdHigh, kTestEventBlockId};
                std::memcpy(data.data() + 8, block, 8);
                std::memcpy(data.data() + 16, halves, 8);
            } else if (gev) {
                const uint16_t blockId = kTestEventBlockId;
                std::memcpy(data.data() + 6, &blockId, 2);
                std::memcpy(data.data() + 8, halves, 8);
            } else {
                // Taken before the resizing below, so an oversized event still states 12 in its
                // size field.
                const uint16_t size = static_cast<uint16_t>(data.size());
                std::memcpy(data.data(), &size, 2);
                std::memcpy(data.data() + 4, &kTestEventTimestamp, 8);
            }
            // On a 16-byte entry the cut removes the low timestamp half; 12-byte data stays as it
            // is. If both flags are set, the oversized length wins because it is applied last.
            if (requested & kTestEventShort)
                data.resize(12);
            if (requested & kTestEventOversized)
                data.resize(event->MaxDataSize() + 1);
            event->Post(std::move(data));
        }
    }
}

std::vector<Device*> Interface::Listed() const
{
    std::vector<Device*> found;
    // Devices from index 32 on have no bit and are always listed; testing the index first also
    // avoids shifting by the full width of the mask. With three devices, bits 101 give the first
    // and the third.
    for (size_t i = 0; i < devices.size(); ++i)
        if (i >= 32 || (listed >> i) & 1u)
            found.push_back(devices[i].get());
    return found;
}

// Only a write that covers the first byte of "what" sends the event. "data" therefore has to be
// written earlier or in the same write, as writing it alone sends nothing.
void Interface::AfterWrite(uint64_t address, size_t size)
{
    if (address > kModuleEventWhatAddress || address + size <= kModuleEventWhatAddress)
        return;
    auto event = Event(kEventDeviceChanged);
    if (!event)
        return;
    // Device id (256 bytes, zero-terminated), then "what" and "data".
    std::vector<uint8_t> data(264, 0);
    // Names the first camera whatever was written, so the device list must not be empty.
    const std::string& deviceId = devices.front()->id;
    std::memcpy(data.data(), deviceId.data(), deviceId.size());
    std::memcpy(data.data() + 256, memory.data() + kModuleEventWhatAddress, 4);
    std::memcpy(data.data() + 260, memory.data() + kModuleEventDataAddress, 4);
    event->Post(std::move(data));
}

void System::AfterWrite(uint64_t address, size_t size)
{
    if (address > kModuleEventWhatAddress || address + size <= kModuleEventWhatAddress)
        return;
    // This event carries just the four bytes of "what"; the data register is not read.
    if (auto event = Event(kEventInterfaceListChanged)) {
        std::vector<uint8_t> data(4, 0);
        std::memcpy(data.data(), memory.data() + kModuleEventWhatAddress, 4);
        event->Post(std::move(data));
    }
}

// Needs the variant's choices and the directory set beforehand, as they are read while the cameras
// are built. Only the system is entered as a live handle here, so Valid refuses the interface and
// the cameras until they are registered too.
void OpenSystem()
{
    Producer& p = TheProducer();
    p.system = std::make_unique<System>();
    System& system = *p.system;
    system.id = "TestProducerSystem";
    system.open = true;
    InitModulePort(system);
    p.Register(&system, Kind::System);

    Interface& iface = system.iface;
    iface.id = "TestInterface0";
    InitModulePort(iface);

    // Three cameras: the description plain in memory, zipped in memory, and in a file.
    for (int i = 0; i < 3; ++i) {
        auto device = std::make_unique<Device>();
        char text[32];
        std::snprintf(text, sizeof(text), "TP%04d", i + 1);
        device->serial = text;
        device->id = std::string("DEV_") + text;
        InitModulePort(*device);
        RemotePort& remote = device->remote;
        // This back pointer stays right when the unique_ptr is moved into the list below, because
        // the device itself does not move.
        remote.device = device.get();
        remote.memory.assign(kPortMemorySize, 0);
        PutString(remote, 0x00, "LorixTest");
        PutString(remote, 0x20, device->model);
        PutString(remote, 0x40, device->serial);
        static const int32_t kClosedStatuses[] = {DEVICE_ACCESS_STATUS_READWRITE,
                                                  DEVICE_ACCESS_STATUS_READONLY, 1000};
        if (p.accessStatuses)
            device->closedStatus = kClosedStatuses[i];
        device->SetRegister(kRegWidth, 64);
        device->SetRegister(kRegHeight, 48);
        device->SetRegister(kRegPixelFormat, kMono8);
        for (size_t b = 0; b < kFileAccessBufferSize; ++b)
            remote.memory[kFileAccessBuffer + b] = static_cast<uint8_t>(0x40 + b);
        // The text chosen here is used for the first camera only; the other two take the zip or
        // the file.
        const std::string& xml = p.gigeCamera && i == 0 ? CameraGigEDescriptionXml() : CameraDescriptionXml();
        if (i == 0) {
            PutDescription(remote, "TestCamera.xml", std::vector<uint8_t>(xml.begin(), xml.end()));
        } else if (i == 1) {
            PutDescription(remote, "TestCamera.zip", CameraDescriptionZip());
        } else {
            // Nothing is put into port memory for this camera: a consumer has to open the file in
            // the producer's directory.
            remote.url = "file://" + p.directory + "/TestCamera.xml?SchemaVersion=1.1.0";
        }
        iface.devices.push_back(std::move(device));
    }
}

void CloseStream(Stream& stream, Lock& lock)
{
    Producer& p = TheProducer();
    // The filler has to end before the buffers are deleted, since it writes into them. The result
    // is ignored because a stream that is not acquiring is fine here.
    StopAcquisition(stream, lock);
    // The announced list owns the buffers. The input and output queues hold the same pointers and
    // are emptied below so that none dangles.
    for (Buffer* buffer : stream.announced) {
        p.Unregister(buffer);
        delete buffer;
    }
    stream.announced.clear();
    stream.input.clear();
    stream.output.clear();
    // Drops only the registry's reference: a queue that someone else still shares lives on until
    // released.
    for (auto& entry : stream.events)
        p.eventHandles.erase(entry.second.get());
    p.Unregister(&stream);
}

void CloseDevice(Device& device, Lock& lock)
{
    Producer& p = TheProducer();
    // The stream goes first, because its filler reads the device's registers.
    if (device.stream) {
        CloseStream(*device.stream, lock);
        device.stream.reset();
    }
    for (auto& entry : device.events)
        p.eventHandles.erase(entry.second.get());
    // The device object outlives its closing and may be opened again, so its registrations are
    // cleared explicitly. Its register values are kept.
    device.events.clear();
    p.Unregister(&device);
    p.Unregister(&device.remote);
    device.open = false;
    device.cameraAcquiring = false;
}

void CloseSystem(Lock& lock)
{
    Producer& p = TheProducer();
    if (!p.system)
        return;
    for (auto& device : p.system->iface.devices)
        if (device->open)
            CloseDevice(*device, lock);
    // Also covers the handles that closing the devices does not remove, such as the system's. They
    // go before the tree so that no entry points at a destroyed object.
    p.handles.clear();
    p.eventHandles.clear();
    p.unions.clear();
    p.system.reset();
}

// Call with the producer mutex held: the new thread sleeps one period and then waits for that
// mutex. A stream whose filler ended at its frame limit still counts as acquiring and has to be
// stopped before it can start again.
GC_ERROR StartAcquisition(Stream& stream, uint64_t toAcquire)
{
    if (stream.acquiring)
        return GC_ERR_RESOURCE_IN_USE;
    stream.acquiring = true;
    // 0 stands for no limit in the filler, so GENTL_INFINITE and a plain 0 behave alike.
    // nextFrameId is not reset, so frame ids run on across restarts.
    stream.toAcquire = toAcquire == GENTL_INFINITE ? 0 : toAcquire;
    stream.delivered = 0;
    ++stream.started;
    // Has to be cleared before the thread is created, or the new filler would see the previous
    // stop and end at once.
    stream.stopFiller = false;
    stream.filler = std::thread(FillerLoop, &stream);
    return GC_ERR_SUCCESS;
}

GC_ERROR StopAcquisition(Stream& stream, Lock& lock)
{
    if (!stream.acquiring)
        return GC_ERR_RESOURCE_IN_USE;
    // Atomic because the filler tests it without holding the mutex.
    stream.stopFiller = true;
    // The filler takes the producer lock for each frame: let it end unlocked.
    std::thread filler = std::move(stream.filler);
    lock.unlock();
    // The thread was moved into a local, so a second stop that arrives while the mutex is free
    // finds nothing to join. `acquiring` stays true until the join is done, which keeps a new
    // start out meanwhile.
    if (filler.joinable())
        filler.join();
    lock.lock();
    stream.acquiring = false;
    return GC_ERR_SUCCESS;
}

GC_ERROR RevokeBuffer(Stream& stream, Buffer* buffer, void** ppBuffer, void** ppPrivate)
{
    if (buffer->queued)
        return GC_ERR_RESOURCE_IN_USE;
    RemoveFrom(stream.announced, buffer);
    // A buffer that was delivered but not yet fetched may be revoked, so it must leave this queue
    // as well.
    RemoveFrom(stream.output, buffer);
    // Memory that the buffer owns is freed by the delete below, so the caller gets null for it
    // instead of a dying pointer.
    if (ppBuffer)
        *ppBuffer = buffer->ownsMemory ? nullptr : buffer->base;
    if (ppPrivate)
        *ppPrivate = buffer->userPointer;
    TheProducer().Unregister(buffer);
    delete buffer;
    return GC_ERR_SUCCESS;
}

// The block has to hold kBufferInfoBlockSize bytes. It starts with a 64-bit mask of the valid
// entries, followed by values at fixed offsets; what is not filled in stays zero with its mask bit
// unset.
void FillBufferInfoBlock(const Buffer& b, uint8_t* block)
{
    std::memset(block, 0, kBufferInfoBlockSize);
    // These bits hold for any buffer, which is why the first three calls of put64 pass 0. An
    // undelivered buffer ends with the mask 0x3E7.
    uint64_t mask = 0x1 | 0x2 | 0x4 | 0x3E0;
    auto put64 = [&](size_t offset, uint64_t value, uint64_t bit) {
        std::memcpy(block + offset, &value, 8);
        mask |= bit;
    };
    put64(8, reinterpret_cast<uintptr_t>(b.base), 0);
    put64(16, b.size, 0);
    put64(24, reinterpret_cast<uintptr_t>(b.userPointer), 0);
    // A new but truncated frame gives 0x1 + 0x8 + 0x10 = 0x19.
    uint32_t flags = (b.newData ? 1u : 0u) | (b.queued ? 2u : 0u) | (b.acquiring ? 4u : 0u) |
                     (b.incomplete ? 8u : 0u) | 0x10u;
    std::memcpy(block + 48, &flags, 4);
    // Frame values count only once a frame was delivered. The status is 32 bits wide and shares
    // the eight bytes at 48 with the flags, so it is copied by hand.
    if (b.newData) {
        put64(32, b.timestamp, 0x8);
        put64(40, b.frameId, 0x10);
        std::memcpy(block + 52, &b.transferStatus, 4);
        mask |= 0x400;
        put64(56, b.sizeFilled, 0x800);
        put64(64, b.width, 0x1000);
        put64(72, b.height, 0x2000);
        put64(80, 0, 0x4000);
        put64(88, 0, 0x8000);
        put64(112, 0, 0x40000);
        put64(120, b.imageSize, 0x80000);
        put64(128, PAYLOAD_TYPE_IMAGE, 0x100000);
        put64(136, b.pixelFormat, 0x200000);
        put64(144, PIXELFORMAT_NAMESPACE_PFNC_32BIT, 0x400000);
        put64(152, b.height, 0x800000);
        put64(160, b.chunkSize, 0x1000000);
    }
    // Written last, because put64 collects the bits as it goes.
    std::memcpy(block, &mask, 8);
}

namespace {

// Fills one queued buffer per period while both the stream and the camera acquire.
void FillerLoop(Stream* stream)
{
    Producer& p = TheProducer();
    while (!stream->stopFiller) {
        // Sleeps before taking the lock, so other calls get in between frames and the `continue`
        // paths below cannot spin.
        std::this_thread::sleep_for(kFramePeriod);
        std::lock_guard<std::mutex> lock(p.mutex);
        Device& device = *stream->device;
        if (!device.cameraAcquiring)
            continue;
        // A period without a queued buffer is counted but uses up no frame id, so ids stay
        // consecutive across underruns.
        if (stream->input.empty()) {
            ++stream->underruns;
            continue;
        }
        Buffer* buffer = stream->input.front();
        stream->input.pop_front();
        const uint32_t width = device.Register(kRegWidth), height = device.Register(kRegHeight);
        const uint32_t format = device.Register(kRegPixelFormat);
        const size_t payload = size_t(width) * height * BytesPerPixel(format);
        const size_t image = payload < buffer->size ? payload : buffer->size;
        const uint64_t frameId = stream->nextFrameId++;
        // The pattern moves by one from frame to frame and wraps at 256: frame 1 starts 1, 2, 3
        // and has 0 at index 255.
        for (size_t i = 0; i < image; ++i)
            buffer->base[i] = static_cast<uint8_t>(frameId + i);
        // Chunk data as a GigE Vision camera appends it: 8 bytes after the image, big-endian
        // frame count, user value, exposure, gain and line levels.
        size_t chunk = 0;
        // Needs the whole image plus 8 + 20 spare bytes: a 64 x 48 Mono8 frame gets chunk data
        // from a buffer size of 3100 on. The subtraction cannot wrap, as the image is never larger
        // than the buffer.
        if (device.Register(kRegChunkMode) == 1 && image == payload && buffer->size - image >= 8 + kChunkBytes) {
            uint8_t* c = buffer->base + image + 8;
            const uint32_t values[5] = {uint32_t(frameId), 0x1234, 5000, 12, 0x00030005};
            // Shifts the highest byte out first, so 0x1234 is stored as 00 00 12 34 on any host.
            for (int v = 0; v < 5; ++v)
                for (int b = 0; b < 4; ++b)
                    c[4 * v + b] = uint8_t(values[v] >> (24 - 8 * b));
            chunk = kChunkBytes;
        }
        const size_t filled = chunk ? image + 8 + chunk : image;
        // Cleared together with the removal from the input queue; from here on RevokeBuffer
        // accepts the buffer.
        buffer->queued = false;
        buffer->newData = true;
        buffer->frameId = frameId;
        buffer->timestamp = frameId * 1000;
        buffer->sizeFilled = filled;
        buffer->imageSize = image;
        buffer->chunkSize = chunk;
        // The fault setting is copied into the buffer with the frame, so changing the register
        // later affects only frames still to come.
        buffer->blockInfoFails = device.Register(kRegBlockInfoFails) != 0;
        buffer->infoFails = device.Register(kRegBlockInfoFails) == 2;
        buffer->width = width;
        buffer->height = height;
        buffer->pixelFormat = format;
        buffer->incomplete = image < payload;
        buffer->transferStatus = image < payload ? -10001 : 0;
        stream->output.push_back(buffer);
        ++stream->delivered;
        // The buffer is in the output queue before its event is posted. The event data is the raw
        // GenTL structure: the buffer's address, which is its handle, and the user pointer.
        if (auto event = stream->Event(EVENT_NEW_BUFFER)) {
            EVENT_NEW_BUFFER_DATA data{buffer, buffer->userPointer};
            const auto* bytes = reinterpret_cast<const uint8_t*>(&data);
            event->Post(std::vector<uint8_t>(bytes, bytes + sizeof(data)));
        }
        // Ends only the thread. The stream stays marked as acquiring until StopAcquisition joins
        // it.
        if (stream->toAcquire && stream->delivered >= stream->toAcquire)
            break;
    }
}

}  // namespace

void SetLastError(GC_ERROR code, const std::string& text)
{
    std::lock_guard<std::mutex> guard(gLastErrorLock);
    ThreadError& last = gLastErrors[std::this_thread::get_id()];
    last.code = code;
    last.text = text;
}

GC_ERROR LastError(std::string& text)
{
    std::lock_guard<std::mutex> guard(gLastErrorLock);
    const auto found = gLastErrors.find(std::this_thread::get_id());
    // A thread that never recorded an error reads success with an empty text. Reading does not
    // clear an entry, so the same error can be asked for repeatedly.
    if (found == gLastErrors.end()) {
        text.clear();
        return GC_ERR_SUCCESS;
    }
    text = found->second.text;
    return found->second.code;
}

}  // namespace testproducer
