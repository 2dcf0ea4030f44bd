// Two consumers of one producer in one process: the program's own GenTL code initialises the
// test producer of GENICAM_GENTL64_PATH and captures from its first camera; then libLrxC.so starts
// over the same folder (the producer answers its initialisation with GC_ERR_RESOURCE_IN_USE). The
// first consumer must go on capturing, and close the producer at its end: 0 once it received frames
// after that start-up and its GCCloseLib succeeded.
#include <GenTL.h>
#include <LrxC.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <dlfcn.h>
#include <string>
#include <thread>
#include <vector>

namespace {

// Exit statuses of the program, one for each stage that can fail; the first failure is the one
// reported.
enum : int {
    kNoFolder = 60,
    kNoProducer = 61,
    kNoCamera = 62,
    kNoCapture = 63,
    kNoFramesBefore = 64,
    kNoFramesAfter = 65,
    kClosedUnderIt = 66,
};

// StartCapture writes 1 to this address through the device's port as its last step.
constexpr uint64_t kAcquisitionStartAddress = 0x0110;
constexpr int kBuffers = 4;
constexpr int kFramesBefore = 3;
constexpr int kFramesAfter = 3;

// dlsym answers null for a name the library does not export; the null is passed on unchecked, and
// Complete looks for it later.
template <class T> T Bound(void* library, const char* name)
{
    return reinterpret_cast<T>(dlsym(library, name));
}

// The GenTL entry points the consumer calls.
struct tProducer
{
    explicit tProducer(void* library)
        : initLib(Bound<PGCInitLib>(library, "GCInitLib")), open(Bound<PTLOpen>(library, "TLOpen")),
          updateInterfaces(Bound<PTLUpdateInterfaceList>(library, "TLUpdateInterfaceList")),
          interfaceId(Bound<PTLGetInterfaceID>(library, "TLGetInterfaceID")),
          openInterface(Bound<PTLOpenInterface>(library, "TLOpenInterface")),
          updateDevices(Bound<PIFUpdateDeviceList>(library, "IFUpdateDeviceList")),
          deviceId(Bound<PIFGetDeviceID>(library, "IFGetDeviceID")),
          openDevice(Bound<PIFOpenDevice>(library, "IFOpenDevice")),
          streamId(Bound<PDevGetDataStreamID>(library, "DevGetDataStreamID")),
          openStream(Bound<PDevOpenDataStream>(library, "DevOpenDataStream")),
          devicePort(Bound<PDevGetPort>(library, "DevGetPort")), writePort(Bound<PGCWritePort>(library, "GCWritePort")),
          streamInfo(Bound<PDSGetInfo>(library, "DSGetInfo")),
          allocate(Bound<PDSAllocAndAnnounceBuffer>(library, "DSAllocAndAnnounceBuffer")),
          queue(Bound<PDSQueueBuffer>(library, "DSQueueBuffer")),
          registerEvent(Bound<PGCRegisterEvent>(library, "GCRegisterEvent")),
          eventData(Bound<PEventGetData>(library, "EventGetData")),
          start(Bound<PDSStartAcquisition>(library, "DSStartAcquisition")),
          stop(Bound<PDSStopAcquisition>(library, "DSStopAcquisition")), closeLib(Bound<PGCCloseLib>(library, "GCCloseLib"))
    {
    }
    // One missing entry point is enough for false. main asks this before the first call through
    // the table, since calling a null pointer would crash the program instead of ending it with a
    // status.
    bool Complete() const
    {
        return initLib && open && updateInterfaces && interfaceId && openInterface && updateDevices && deviceId &&
               openDevice && streamId && openStream && devicePort && writePort && streamInfo && allocate && queue &&
               registerEvent && eventData && start && stop && closeLib;
    }

    PGCInitLib initLib;
    PTLOpen open;
    PTLUpdateInterfaceList updateInterfaces;
    PTLGetInterfaceID interfaceId;
    PTLOpenInterface openInterface;
    PIFUpdateDeviceList updateDevices;
    PIFGetDeviceID deviceId;
    PIFOpenDevice openDevice;
    PDevGetDataStreamID streamId;
    PDevOpenDataStream openStream;
    PDevGetPort devicePort;
    PGCWritePort writePort;
    PDSGetInfo streamInfo;
    PDSAllocAndAnnounceBuffer allocate;
    PDSQueueBuffer queue;
    PGCRegisterEvent registerEvent;
    PEventGetData eventData;
    PDSStartAcquisition start;
    PDSStopAcquisition stop;
    PGCCloseLib closeLib;
};

// Shared by two threads: the receiver adds to gFrames and main reads it, while main sets gStop and
// the receiver reads it.
std::atomic<int> gFrames{0};
std::atomic<bool> gStop{false};

// The first id the call writes, or an empty text.
template <class Call> std::string Id(Call call)
{
    // The size goes in as the capacity of the array. A failed call gives the empty text, which
    // StartCapture takes as nothing found.
    char id[256] = {};
    size_t size = sizeof id;
    return call(id, &size) == GC_ERR_SUCCESS ? std::string(id) : std::string();
}

// Opens the first camera's first stream and starts capturing: 0, or the program's status.
int StartCapture(const tProducer& p, EVENT_HANDLE* newBuffers, DS_HANDLE* stream)
{
    TL_HANDLE system = nullptr;
    if (p.initLib() != GC_ERR_SUCCESS || p.open(&system) != GC_ERR_SUCCESS)
        return kNoProducer;
    // GenTL answers ids from the list made by the last update, so each update comes before its id
    // query. Its result is not looked at: if no entry was found, the id comes back empty and the
    // step ends with kNoCamera.
    bool8_t changed = 0;
    p.updateInterfaces(system, &changed, 1000);
    const std::string interfaceId = Id([&](char* id, size_t* size) { return p.interfaceId(system, 0, id, size); });
    IF_HANDLE interface = nullptr;
    if (interfaceId.empty() || p.openInterface(system, interfaceId.c_str(), &interface) != GC_ERR_SUCCESS)
        return kNoCamera;
    p.updateDevices(interface, &changed, 1000);
    const std::string deviceId = Id([&](char* id, size_t* size) { return p.deviceId(interface, 0, id, size); });
    DEV_HANDLE device = nullptr;
    if (deviceId.empty() || p.openDevice(interface, deviceId.c_str(), DEVICE_ACCESS_EXCLUSIVE, &device) != GC_ERR_SUCCESS)
        return kNoCamera;
    const std::string streamId = Id([&](char* id, size_t* size) { return p.streamId(device, 0, id, size); });
    PORT_HANDLE port = nullptr;
    if (streamId.empty() || p.openStream(device, streamId.c_str(), stream) != GC_ERR_SUCCESS ||
        p.devicePort(device, &port) != GC_ERR_SUCCESS)
        return kNoCamera;
    size_t payload = 0;
    // In and out parameter: the room in payload going in, the bytes written coming out.
    size_t size = sizeof payload;
    INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
    if (p.streamInfo(*stream, STREAM_INFO_PAYLOAD_SIZE, &type, &payload, &size) != GC_ERR_SUCCESS || payload == 0)
        return kNoCapture;
    // The producer allocates the memory itself. All four buffers are queued before the acquisition
    // starts, so the first frames have somewhere to go.
    for (int i = 0; i < kBuffers; ++i) {
        BUFFER_HANDLE buffer = nullptr;
        if (p.allocate(*stream, payload, nullptr, &buffer) != GC_ERR_SUCCESS || p.queue(*stream, buffer) != GC_ERR_SUCCESS)
            return kNoCapture;
    }
    const uint32_t one = 1;
    size = sizeof one;
    // The order matters, and || keeps it: the event is registered first so that no new buffer goes
    // unannounced, then the host's stream is started, and only then is the camera told to send.
    // GENTL_INFINITE sets no limit on the number of frames.
    if (p.registerEvent(*stream, EVENT_NEW_BUFFER, newBuffers) != GC_ERR_SUCCESS ||
        p.start(*stream, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE) != GC_ERR_SUCCESS ||
        p.writePort(port, kAcquisitionStartAddress, &one, &size) != GC_ERR_SUCCESS)
        return kNoCapture;
    return 0;
}

// Counts each new buffer and queues it again, until stopped.
void Receive(const tProducer& p, EVENT_HANDLE newBuffers, DS_HANDLE stream)
{
    while (!gStop.load()) {
        EVENT_NEW_BUFFER_DATA data{};
        size_t size = sizeof data;
        // A time-out lands here too. The limit of 1000 ms lets the loop see gStop even when no
        // frames arrive, so that join in main comes back.
        if (p.eventData(newBuffers, &data, &size, 1000) != GC_ERR_SUCCESS)
            continue;
        gFrames.fetch_add(1);
        // Hands the buffer back for another frame. Without this the four buffers would yield four
        // frames at most, fewer than the six (three before and three after the start-up) that main
        // waits for.
        p.queue(stream, data.BufferHandle);
    }
}

// Until the count has grown by `more` (up to 30 s).
bool FramesGrow(int more)
{
    // The target counts from the moment of the call: with 5 frames received and 3 more wanted it
    // is 8, so frames from before the call prove nothing.
    const int target = gFrames.load() + more;
    for (int i = 0; i < 3000 && gFrames.load() < target; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return gFrames.load() >= target;
}

} // namespace

int main()
{
    const char* folder = std::getenv("GENICAM_GENTL64_PATH");
    if (!folder)
        return kNoFolder;
    const std::string producer = std::string(folder) + "/TestProducerU3V.cti";
    // A later dlopen of the same file in this process gets this same loaded instance, with its
    // state, which is what lets two consumers meet in one producer. RTLD_LOCAL keeps its symbols
    // from resolving those of libraries loaded later.
    void* library = dlopen(producer.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return kNoProducer;
    const tProducer p(library);
    if (!p.Complete())
        return kNoProducer;
    EVENT_HANDLE newBuffers = nullptr;
    DS_HANDLE stream = nullptr;
    const int code = StartCapture(p, &newBuffers, &stream);
    if (code != 0)
        return code;
    // The thread holds a reference to p, so p must outlive it; every path from here on passes
    // through the join below.
    std::thread receiver(Receive, std::cref(p), newBuffers, stream);
    int result = 0;
    if (!FramesGrow(kFramesBefore)) {
        result = kNoFramesBefore;
    } else {
        // The producer is this program's: libLrxC.so finds it initialised and leaves it.
        const std::string list = std::string(folder) + "/LrxC.xml:" + folder;
        // For a folder /x the list reads /x/LrxC.xml:/x. The verdict rests on the frames counted
        // afterwards, not on what this call returns.
        LrxStartup(list.c_str());
        if (!FramesGrow(kFramesAfter))
            result = kNoFramesAfter;
    }
    // The receiver must be gone before the stream is stopped and the library closed, or it could
    // still be waiting for an event or queueing a buffer on handles that closing makes invalid.
    gStop.store(true);
    receiver.join();
    // Still this program's to close.
    p.stop(stream, ACQ_STOP_FLAGS_KILL);
    // The close is tried whatever happened before, but its failure sets the status only if the
    // capture had gone well, so an earlier kNoFramesBefore or kNoFramesAfter is kept.
    if (p.closeLib() != GC_ERR_SUCCESS && result == 0)
        result = kClosedUnderIt;
    return result;
}
