// lrx::cCameraActor: the active half of an open camera. It opens the GenTL device and its first
// data stream, registers the camera's events with the producer's listener, makes the four ports
// (device, remote device, stream, pseudo) and builds the camera's feature map on a scheduler
// worker. It serves the memory and register requests (11, 12), the open/close marks (244, 245),
// the frame requests (241 to 243) and the generic feature requests, and turns the listener's
// event data into messages to itself so that invalidation runs on the actor.
//
// Ownership: made and owned by lrx::cCameraProxy; the proxy's release takes the actor off the
// scheduler, runs Shutdown and releases it; a frame callback still running then holds it until
// it returns, and the last reference may go on the frame-callback thread itself. Ports, feature
// map, registry, stream-buffer map and the frame-callback thread are retained by the actor.
// Threads: Init and Open run on the creating API thread before any worker sees the actor;
// everything else runs on one scheduler worker at a time (pActor). Event data reaches
// OnEventData as an activity, except new buffers under a union listener (its own thread).
// Codes: 0; GenTL codes (negative) of the producer; 2 a part that cannot be made; 8 an access
// mode the interface does not offer; 11 a request before 244 or after 245, or an unknown
// subtag; the port's and the feature layer's codes otherwise. Pseudo registers: -9 a forwarded
// read of fewer than 4 bytes (or not at its start) and such a write at 0x18, -7 such a write at
// 0x0C to 0x14, -6 a write to a read-only register.
#pragma once

#include "Actor.h"
#include "ClassCodes.h"
#include "GenTL.h"
#include "PacketSizeLimits.h"
#include "Port.h"
#include "StreamBuffer.h"
#include "llk/Registery.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

class TiXmlElement;

namespace gik {
class cRuntime;
}

namespace llk {
class cBufferProducer;
class cObjectMap;
class cString;
} // namespace llk

namespace lrx {

// Camera requests (tag, subtag) besides the generic feature requests.
constexpr int32_t kReqCameraMemory = 11;
constexpr int32_t kReqCameraRegisters = 12;
constexpr int32_t kReqCapture = 241;
constexpr int32_t kReqFrames = 242;
constexpr int32_t kReqQueue = 243;
constexpr int32_t kReqMarkOpen = 244;
constexpr int32_t kReqMarkClosed = 245;
constexpr int32_t kSubRead = 14;
constexpr int32_t kSubWrite = 15;

// Listener tags of a camera's events.
constexpr uint64_t kTagNewBuffer = 11;
constexpr uint64_t kTagRemoteDevice = 12;
constexpr uint64_t kTagStreamInvalidate = 13;
constexpr uint64_t kTagDeviceInvalidate = 14;

// Messages the actor posts to itself.
constexpr int32_t kMsgStreamInvalidate = 13;
constexpr int32_t kMsgDeviceInvalidate = 14;
constexpr int32_t kMsgRemoteEvent = 259;

// Access modes of LrxCameraOpen.
constexpr uint32_t kAccessFull = 1;
constexpr uint32_t kAccessRead = 2;
constexpr uint32_t kAccessConfig = 4;
constexpr uint32_t kAccessStreamOnly = 8;

// The data of memory request 11: in, the wanted byte count; out, the bytes moved.
struct tMemoryRecord
{
    uint64_t address;
    uint32_t count;
    void* buffer;
};

// The data of register request 12: one 64-bit element per 32-bit register; count in and out.
struct tRegisterRecord
{
    const uint64_t* addresses;
    uint64_t* values;
    uint32_t count;
};

// "TLParamsLocked" and its kind: an Integer takes the value, a Boolean value != 0, whether or not
// the node is a listed feature; -10 for other types; the type query's code when it fails; 11
// without a map.
int32_t SetFeatureIntOrBool(cFeatures* features, const char* name, int64_t value);

class cCameraActor : public pActor,
                     public cPseudoPort::pDelegate,
                     public llk::cRegistery::pDelegate,
                     public pCallbackGate
{
public:
    static constexpr uint32_t kEventSlots = 32;
    static constexpr uint64_t kFirstEventId = 40000;
    static constexpr uint64_t kOverflowEventId = 0xFFFE;
    static constexpr uint64_t kErrorEventId = 0xFFFF;
    static constexpr size_t kEventDataSize = 176;
    static constexpr size_t kBufferInfoSize = 176;
    static constexpr uint32_t kPseudoRegisterCount = 13;

    cCameraActor() = default;
    ~cCameraActor() override;
    uint32_t ClassCode() const override { return kClassCameraActor; }
    const char* ClassName() const override { return "cCameraActor"; }

    // Queues, state, stream-buffer map, registry and the started frame-callback thread: 0 or 2.
    uint32_t Init(pProxy* owner, cAggregate* aggregate);
    // Opens the device for the access mode and everything that mode needs (API thread).
    int32_t Open(const char* id, IF_HANDLE interfaceHandle, uint32_t accessMode);
    void Shutdown() override;

    void* GetModule() override { return mDevice; }
    cFeatures* GetFeatures() override { return mFeatures; }
    void OnEventData(uint64_t tag, const void* bytes, uint64_t length) override;
    void OnTick(uint64_t, uint64_t) override {}
    void OnWork(uint64_t value) override;
    bool OnRequest(llk::cRequest* request) override;
    bool OnMessage(llk::cMessage* message) override;

    // Pseudo port ("CameraPort").
    int32_t QueryDescription(int32_t) override { return 8; }
    int32_t GetDescription(int32_t, void*, uint64_t*, bool*) override { return 8; }
    int32_t Read(int32_t portId, uint64_t address, uint64_t length, void* buffer,
                 uint64_t* transferred) override;
    int32_t Write(int32_t portId, uint64_t address, uint64_t length, const void* buffer,
                  uint64_t* transferred) override;
    // Register registry over the pseudo registers.
    uint32_t ReadRange(uint64_t start, uint64_t offset, void* buffer, uint64_t length) override;
    uint32_t WriteRange(uint64_t start, uint64_t offset, const void* buffer, uint64_t length) override;

    // Load hooks of the camera's and the stream module's descriptions (GigE Vision).
    static uint32_t PatchDeviceXML(gik::cRuntime* runtime, TiXmlElement* root, void* context);
    static uint32_t PatchStreamXML(gik::cRuntime* runtime, TiXmlElement* root, void* context);

    uint32_t AccessMode() const { return mAccessMode; }
    uint32_t InterfaceKind() const { return mInterfaceKind; }
    bool IsOpenFlag() const { return mOpen; }
    DS_HANDLE Stream() const { return mStream; }
    cDirectPort* RemotePort() const { return mRemotePort; }

    // ---- frames and capture: declarations added by the frame code (CameraFrames.cpp) ----
    // Requests 241 to 243; true when finished.
    bool OnFrameRequest(llk::cRequest* request);
    // Any thread: queues again a frame that has its record, as request 243 would (the code in
    // *code); false, with nothing done, when the camera is closed or the frame has no record,
    // for the request to decide.
    bool RequeueFrame(LrxFrame* frame, LrxFrameCallback callback, int32_t* code);
    // Listener tag 11: one new-buffer event's data.
    void OnNewBuffer(const void* bytes, uint64_t length);
    // Shutdown, before the stream closes: drops pending callbacks, ends the waits and forgets the
    // frames.
    void StopFrames();
    // Request 245 (the camera closes): every frame wait ends, with nothing delivered.
    void EndWaits();
    // The frame-callback thread's side of a callback job (pCallbackGate).
    bool BeginCallback(cStreamBuffer* record, uint64_t round) override;
    void EndCallback(cStreamBuffer* record) override;
    // The callback calls exit: it counts as ended, and a hold it had on the actor stays (the
    // callback never returns to let go of it).
    void ExitCallback(cStreamBuffer* record) override;
    // Any thread holding no lock of the library: returns once every callback that had started
    // has returned. On any callback thread of the library (a frame callback of any camera, an
    // invalidation callback) it returns at once: a callback never waits for a callback.
    void WaitForCallbacks();
    // Shutdown, once StopFrames has ended the callbacks: a callback still running (the camera was
    // closed on a callback thread, which waits for none, or the last reference went in a call
    // made on a callback thread, or in the exit-time stop) holds the actor until it has returned,
    // and the frame-callback thread is kept to be joined later. A callback that called exit
    // counts as returned.
    void HoldForRunningCallback();
    // Shutdown, before the stream closes: runs the camera's "AcquisitionStop" when a capture is
    // still running, its failure ignored.
    void StopCameraAcquisition();

private:
    int32_t StartCapture();
    int32_t EndCapture();
    // "TLParamsLocked" through the feature map; 0 without a map (opened for streaming only, or
    // a failed build), whose camera goes on without the feature.
    int32_t SetParamsLocked(bool locked);
    // A Camera Link producer that only configures ("CL Config" in its model).
    bool IsConfigOnly() const;
    int32_t AnnounceFrame(LrxFrame* frame, bool allocate);
    int32_t RevokeFrame(LrxFrame* frame);
    int32_t RevokeAllFrames();
    int32_t QueueFrame(LrxFrame* frame, LrxFrameCallback callback);
    // Under mFramesMutex: queues the record's buffer again.
    int32_t QueueRecord(cStreamBuffer* record, LrxFrameCallback callback);
    int32_t FlushFrames();
    // The producer's queues and the records, under mFramesMutex.
    int32_t FlushRecords();
    int32_t AttachWaiter(tFrameRequest* request);
    // Request 241/8, made when the library stops: the camera's "AcquisitionStop" and the capture's
    // end when it captures, then every frame wait ends and none begins, nor a capture, any more.
    int32_t EndFrames();
    // Takes a pooled record into the map under the frame: null (2) when either fails.
    cStreamBuffer* EnterRecord(LrxFrame* frame);
    // Takes the record out of the map and gives it back to the pool.
    void DropRecord(LrxFrame* frame);
    // Forgets the record of a frame whose buffer the producer has revoked; called with
    // mFramesMutex held.
    void RevokeRecord(cStreamBuffer* record);
    // Under mFramesMutex: a new callback round; the callbacks not started are dropped (their
    // jobs, still on the frame-callback thread, find the round changed). The caller clears the
    // frame-callback thread's queue once it has let go of mFramesMutex.
    void DropPendingCallbacks();
    void SetCallbacksOpen(bool open);
    cStreamBuffer* FindRecord(const void* frame) const;

    // protects: mBuffers, the records' frame, callback, buffer and waiter, and mBufferInfo;
    // a delivery on the union listener's thread meets a worker's frame request here.
    std::mutex mFramesMutex;
    // protects: mCallbackRound (written under both locks, read under either) and the counts of
    // callbacks started and ended. A delivery hands its callback to the frame-callback thread
    // under this lock only, after leaving mFramesMutex: the callback, woken at once, may queue
    // its frame again without waiting for the delivery to let go of the frames. Taken inside
    // mFramesMutex, never the other way round.
    std::mutex mCallbackMutex;
    // Counts capture ends, flushes and closes: a callback made in an earlier round is dropped,
    // neither pushed nor started.
    uint64_t mCallbackRound = 0;
    // Under mFramesMutex: a capture runs whose deliveries make callbacks. A delivery that the
    // actor serves after the capture has ended (queued before its end) makes none, since nothing
    // would wait for it any more.
    bool mCallbacksOpen = false;
    uint64_t mCallbacksStarted = 0;
    uint64_t mCallbacksEnded = 0;
    // The running callback holds a reference on the actor, which its end lets go.
    bool mHeldByCallback = false;
    std::condition_variable mCallbackEnd;
    // ---- end of frames and capture ----

private:
    struct tEventNames
    {
        llk::cString* node = nullptr;
        llk::cString* timestamp = nullptr;
        llk::cString* frameId = nullptr;
    };
    struct tEventValue
    {
        uint64_t timestamp = 0;
        uint64_t frameId = 0;
    };

    int32_t OpenDevice(const char* id, IF_HANDLE interfaceHandle, uint32_t accessMode);
    int32_t OpenByAccess();
    int32_t OpenStreamAndPorts(bool readOnly);
    int32_t OpenConfigPorts();
    int32_t OpenStreamOnly();
    // Stream, remote-device event and port, then (with features) every port and the map's build.
    int32_t OpenWithStream(bool features, bool readOnly);
    // The remote-device port; with `all` also the device, stream and pseudo ports.
    int32_t MakePorts(bool all, bool readOnly);
    // The first data stream (none is fine) with its new-buffer event.
    int32_t OpenStream();
    // The remote-device event (listener tag 12) and the remote-device port handle.
    int32_t OpenRemote();
    int32_t OpenRemotePort();
    // Makes the feature map and posts the work that builds it.
    int32_t StartFeatureBuild();
    void RegisterInvalidationEvents();
    // Listener tags off, events unregistered, stream closed.
    void ReleaseEvents();
    void UndoOpen();
    // Builds the map once, wherever it is asked for first (the posted work or the open's mark).
    void SetupFeatures();
    int32_t LoadFeatures();
    bool AddEventNodes(TiXmlElement* root, TiXmlElement* category, const TiXmlElement* entry,
                       const char* name, uint32_t slot);
    // Requests 11 and 12: the subtag and the port checked, then one of the two below.
    int32_t ServeTransfer(llk::cRequest* request);
    int32_t ServeMemory(bool read, tMemoryRecord* record);
    int32_t ServeRegisters(bool read, tRegisterRecord* record);
    // Message of that type to the actor itself, from the library's pool; `fill` sets its values.
    template <typename Fill> void PostSelf(int32_t type, uint64_t identifier, Fill fill);
    bool ParseRemoteEvent(const void* bytes, uint64_t length, uint64_t* id, uint64_t* stamp, uint64_t* frame);
    void OnRemoteEvent(uint64_t id, uint64_t stamp, uint64_t frame);
    // Invalidates the names (null ones skipped) between emptying and reporting the touched list.
    void Invalidate(const char* const* names, size_t count);
    int32_t CameraRegister(uint64_t address, void* buffer, uint64_t length, bool write);

    // GenTL handles.
    DEV_HANDLE mDevice = nullptr;
    DS_HANDLE mStream = nullptr;
    PORT_HANDLE mRemoteHandle = nullptr;
    EVENT_HANDLE mNewBufferEvent = nullptr;
    EVENT_HANDLE mRemoteEvent = nullptr;
    EVENT_HANDLE mStreamInvalidateEvent = nullptr;
    EVENT_HANDLE mDeviceInvalidateEvent = nullptr;
    // Ports and features (retained).
    cDirectPort* mDevicePort = nullptr;
    cDirectPort* mRemotePort = nullptr;
    cDirectPort* mStreamPort = nullptr;
    cPseudoPort* mPseudoPort = nullptr;
    cFeatures* mFeatures = nullptr;
    llk::cRegistery* mRegistry = nullptr;
    // The code of a feature build that failed, 0 otherwise: the open is refused with it.
    int32_t mFeatureBuild = 0;

    uint32_t mAccessMode = 0;
    std::atomic<bool> mOpen{false}; // read by RequeueFrame on any thread
    bool mCapturing = false;
    bool mFramesEnded = false; // request 241/8 ran
    uint32_t mInterfaceKind = 0;

    // Frames (retained): the stream-buffer map keyed by frame record, the frame-callback thread.
    llk::cObjectMap* mBuffers = nullptr;
    llk::cBufferProducer* mFrameThread = nullptr;
    alignas(8) uint8_t mBufferInfo[kBufferInfoSize] = {};

    // Events.
    tPacketSizeLimits mLimits{};
    tEventNames mEventNames[kEventSlots];
    // protects: mEventValues, mOverflow, mError (pseudo-port reads may come from any thread)
    std::mutex mEventMutex;
    tEventValue mEventValues[kEventSlots];
    tEventValue mOverflow;
    tEventValue mError;
    alignas(8) uint8_t mEventData[kEventDataSize] = {};
};

} // namespace lrx
