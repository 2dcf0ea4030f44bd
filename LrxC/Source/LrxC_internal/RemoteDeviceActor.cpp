/*
 * Serves one remote device on an actor: requests for device memory, payload size and chunk access,
 * and the device's module, invalidate and change events. Setup must succeed before Open, and Open
 * stores the handles and builds the feature data that nearly everything else works through.
 * OnRequest and OnEvent pick a handler by tag; the handlers then use the direct port or the
 * feature layer held in mFeatureData. Shutdown closes and flushes the requests before it clears
 * the handles, and the destructor releases the aggregate.
 */
#include "RemoteDeviceActor.h"

#include "ActorFeatureData.h"
#include "Aggregate.h"
#include "CallbackMarker.h"
#include "DirectPort.h"
#include "Helper.h"
#include "Producer.h"
#include "RemoteDeviceRequests.h"
#include "RequestIds.h"
#include "llk/AutoreleasePool.h"
#include "llk/Request.h"

#include <vector>

namespace lrx::RemoteDevice {

namespace {

constexpr int32_t kRefused = 12;
constexpr int32_t kNotReady = 11;
constexpr int32_t kNoMemory = 2;
// The one failure StreamChannelPayloadSize does not pass on from the selector read: it means the
// device has no stream channel selector.
constexpr int32_t kNoFeature = 5;
constexpr int32_t kMissingRecord = 7;
constexpr int32_t kNoChunkAccess = -36;
constexpr int32_t kCallbackFailed = -35;
constexpr int32_t kChunkNotAttached = -26;
// ServeChunkAccess folds both out-of-memory codes an attach can give, 2 and -14, into this one.
constexpr int32_t kOutOfMemory = -14;

} // namespace

// Reads PayloadSize for one channel by moving the device's shared selector and putting it back.
// With the selector at 0 and channel 2 asked for, it writes 2, reads the size, then writes 0
// again. *size is written only when the result is 0, so a caller must test the code first.
int32_t StreamChannelPayloadSize(IFeatures& features, uint32_t channel, uint64_t* size)
{
    int64_t previous = 0;
    int32_t code = features.IntGet("DeviceStreamChannelSelector", &previous);
    int64_t payload = 0;
    // Without a selector there is just one payload size, so it is read directly and the channel
    // number is ignored.
    if (code == kNoFeature) {
        code = features.IntGet("PayloadSize", &payload);
        if (code == 0)
            *size = static_cast<uint64_t>(payload);
        return code;
    }
    // Any other failure ends here, before the selector is touched, because there would be no known
    // value to restore.
    if (code != 0)
        return code;
    code = features.IntSet("DeviceStreamChannelSelector", channel);
    if (code == 0) {
        code = features.IntGet("PayloadSize", &payload);
        if (code == 0)
            *size = static_cast<uint64_t>(payload);
    }
    // The selector is put back whatever happened; a failure to do so is not the caller's answer.
    features.IntSet("DeviceStreamChannelSelector", previous);
    return code;
}

RemoteDeviceActor::~RemoteDeviceActor()
{
    llk::ReleaseField(mAggregate);
}

// The aggregate is retained only after the queues are up, so a failed Setup leaves no reference to
// give back. mInitialised is what lets Open proceed.
uint32_t RemoteDeviceActor::Setup(pProxy* owner, cAggregate* aggregate)
{
    if (!owner || !aggregate)
        return kRefused;
    const uint32_t code = InitQueues(owner, aggregate);
    if (code != 0)
        return code;
    mAggregate = llk::Retained(aggregate);
    mInitialised = true;
    return 0;
}

// Opens once: a second call while open gives kAlreadyPresent and changes nothing. An access type
// other than full, read or exclusive is refused before the producer is called.
int32_t RemoteDeviceActor::Open(DEV_HANDLE device, uint32_t accessType, uint32_t eventAdapterKind,
                                uint32_t chunkAdapterKind)
{
    if (mOpen)
        return llk::kAlreadyPresent;
    if (!mInitialised || !mAggregate->Producer() || !mAggregate->Helper() ||
        !mAggregate->Helper()->Scheduler() || !device ||
        (accessType != kAccessFull && accessType != kAccessRead && accessType != kAccessExclusive))
        return kRefused;
    PORT_HANDLE port = nullptr;
    GC_ERROR code = GC_ERR_SUCCESS;
    // A failed call that left the code at success is turned into GC_ERR_ERROR; otherwise the
    // caller would read 0 and take the device as open.
    if (!mAggregate->Producer()->DevGetPort(device, &port, &code))
        return code != GC_ERR_SUCCESS ? code : GC_ERR_ERROR;
    // These members are set before the feature data is installed because CreateFeatureData takes
    // only the open mode as an argument and reads the port, device and adapter kinds from here.
    mPort = port;
    mDevice = device;
    mEventAdapterKind = eventAdapterKind;
    mChunkAdapterKind = chunkAdapterKind;
    const int32_t installed = InstallFeatureData(accessType);
    if (installed != 0) {
        mDevice = nullptr;
        return installed;
    }
    // Set last, so the memory and payload size requests are refused until the feature data is in
    // place.
    mAccessType = accessType;
    mOpen = true;
    return 0;
}

// Builds the direct port and describes the feature data to create. Register access goes through
// mPort, while events are registered on the device handle. The three event tags given here are the
// ones OnEvent switches on.
FeatureDataResult RemoteDeviceActor::CreateFeatureData(uint32_t openMode)
{
    llk::cAutoreleasePool pool;
    cDirectPort* port = cDirectPort::Create(mAggregate->Producer(), mPort, openMode == kAccessRead);
    if (!port)
        return {kNoMemory, nullptr};
    FeatureDataSpec spec;
    spec.actor = this;
    spec.port = port;
    spec.portName = "Device";
    spec.eventSource = mDevice;
    spec.moduleEventType = EVENT_REMOTE_DEVICE;
    spec.moduleEventTag = kRemoteEventTag;
    spec.eventAdapterKind = mEventAdapterKind;
    spec.remoteDevice = true;
    spec.invalidateTag = kInvalidateEventTag;
    spec.changeTag = kChangeEventTag;
    spec.chunkAdapterKind = mChunkAdapterKind;
    return CreateActorFeatureData(spec);
}

// The handles are cleared after the requests are flushed, since serving a request may still need
// them. With mInitialised false, a second call skips the clearing and Open refuses.
void RemoteDeviceActor::Shutdown()
{
    pActor::Shutdown();
    CloseRequests(true);
    FlushRequests();
    if (mInitialised) {
        ClearEnabled();
        mPort = nullptr;
        mDevice = nullptr;
        mInitialised = false;
        mOpen = false;
    }
}

// Negative results travel as their unsigned 32-bit pattern: -36 is stored as 4294967260, and a
// reader must cast back to int32_t. Unknown tags go to the base class, which then answers for the
// result.
bool RemoteDeviceActor::OnRequest(llk::cRequest* request)
{
    int32_t result = 0;
    switch (static_cast<Request::RequestUid>(request->Tag())) {
    case Request::kMemoryUid:
        result = ServeMemory(request);
        break;
    case Request::kPayloadSizeUid:
        result = ServePayloadSize(request);
        break;
    case Request::kChunkCallbackUid:
        result = ServeChunkAccess(request);
        break;
    default:
        return EnableableActor::OnRequest(request);
    }
    request->SetResult(static_cast<uint32_t>(result));
    return true;
}

int32_t RemoteDeviceActor::ServeMemory(llk::cRequest* request)
{
    if (!IsEnabled())
        return kRefused;
    if (!mFeatureData || !mFeatureData->port)
        return kNotReady;
    auto* record = static_cast<MemoryAccessData*>(request->Data());
    // Refusals up to the access check leave record->size as the caller set it, so the size counts
    // as bytes moved only after a transfer or a refused write.
    if (!mOpen || !record || record->size == 0 || !record->buffer)
        return kRefused;
    const auto tag = static_cast<Request::RequestTag>(request->SubTag());
    if (tag != Request::kMemoryReadTag && tag != Request::kMemoryWriteTag)
        return kRefused;
    // Exclusive access owns the camera as full access does; only read access may not write.
    if (tag == Request::kMemoryWriteTag && mAccessType != kAccessFull && mAccessType != kAccessExclusive) {
        record->size = 0;
        return kRefused;
    }
    const uint64_t asked = record->size;
    size_t done = 0;
    const int32_t code = tag == Request::kMemoryReadTag
                             ? mFeatureData->port->Read(record->address, asked, record->buffer, &done)
                             : mFeatureData->port->Write(record->address, asked, record->buffer, &done);
    // A failure that still reports the full length is not believed. For 64 bytes asked, an error
    // with done at 64 gives 0, an error with done at 16 gives 16, and success gives done
    // unchanged.
    record->size = (code != 0 && done >= asked) ? 0 : done;
    return code;
}

int32_t RemoteDeviceActor::ServePayloadSize(llk::cRequest* request)
{
    if (!IsEnabled())
        return kRefused;
    if (!mFeatureData || !mFeatureData->features)
        return kNotReady;
    auto* record = static_cast<PayloadSizeData*>(request->Data());
    if (!mOpen || !record || !record->size ||
        request->SubTag() != static_cast<int32_t>(Request::kPayloadSizeTag))
        return kRefused;
    return StreamChannelPayloadSize(*mFeatureData->features, record->channel, record->size);
}

// Attaches the frame's chunk data to the features, runs the user callback while it is attached,
// then detaches. The returned code tells whether the callback could run; the callback's own return
// value goes to callbackResult.
int32_t RemoteDeviceActor::ServeChunkAccess(llk::cRequest* request)
{
    if (!mFeatureData || !mFeatureData->features || mChunkAdapterKind == IFeatures::kChunkNone)
        return kNoChunkAccess;
    auto* record = static_cast<ChunkAccessData*>(request->Data());
    if (!record || !record->callback || !record->callbackResult)
        return kMissingRecord;
    cCallbackMarkerScope marker(kChunkThreadMarker);
    if (!record->frame || !record->frame->buffer)
        return kMissingRecord;
    IFeatures& features = *mFeatureData->features;
    IFeatures::AttachResult attached =
        mChunkAdapterKind == IFeatures::kChunkGeneric
            ? features.AttachChunkGeneric(record->frame->buffer, record->frame->bufferSize, record->chunks,
                                          record->chunkCount)
            : features.AttachChunkTyped(record->frame->buffer, record->frame->bufferSize);
    if (attached.code != 0)
        return attached.code == kNoMemory || attached.code == kOutOfMemory ? kOutOfMemory : kChunkNotAttached;
    int32_t code = 0;
    {
        ChunkCallbackScope serving(this, request);
        // The exit-time stop has begun: it waits for no callback, and sends this actor requests.
        if (!serving.Entered())
            return llk::kClosed;
        // An exception must not leave the actor's request handling, so it becomes kCallbackFailed,
        // and callbackResult is then left unwritten.
        try {
            *record->callbackResult = record->callback(record->handle, record->userContext);
        } catch (...) {
            code = kCallbackFailed;
        }
    }
    // Dropped only after the callback has returned, as the callback may read chunk features that
    // rely on the frame's buffer.
    attached.attachment.reset();
    return code;
}

void RemoteDeviceActor::OnEvent(uint64_t tag, const uint8_t* data, uint64_t size)
{
    // The handlers below dereference mFeatureData and its features without testing them again, so
    // this check has to come first.
    if (!IsEnabled() || !mFeatureData || !mFeatureData->features)
        return;
    switch (tag) {
    case kRemoteEventTag:
        OnRemoteEvent(data, size);
        break;
    case kInvalidateEventTag:
        OnInvalidateEvent(data, size);
        break;
    case kChangeEventTag:
        OnChangeEvent(data, size);
        break;
    default:
        break;
    }
}

void RemoteDeviceActor::OnRemoteEvent(const uint8_t* data, uint64_t size)
{
    IFeatures& features = *mFeatureData->features;
    if (mEventAdapterKind != IFeatures::kEventGeneric) {
        // The typed adapters parse the transport's own event layout.
        features.SetEventData(nullptr, data, size);
        return;
    }
    // A generic adapter needs the event's identifier, which is asked of the producer through the
    // registration; without it the event is dropped.
    const GenTLEventRegistration& event = mFeatureData->moduleEvent;
    if (event.State() != GenTLEventRegistration::kAttached)
        return;
    std::vector<char> id;
    if (!ReadEventInfo(event, data, size, EVENT_DATA_ID, INFO_DATATYPE_STRING, &id))
        return;
    std::vector<char> value;
    // The value is optional: when the producer cannot extract it, the whole event buffer is passed
    // under the same identifier.
    if (ReadEventInfo(event, data, size, EVENT_DATA_VALUE, INFO_DATATYPE_BUFFER, &value))
        features.SetEventData(id.data(), value.data(), value.size());
    else
        features.SetEventData(id.data(), data, size);
}

void RemoteDeviceActor::OnInvalidateEvent(const uint8_t* data, uint64_t size)
{
    const GenTLEventRegistration& event = mFeatureData->invalidateEvent;
    if (event.State() != GenTLEventRegistration::kAttached || !data || size == 0)
        return;
    std::vector<char> name;
    if (!ReadEventInfo(event, data, size, EVENT_DATA_ID, INFO_DATATYPE_STRING, &name))
        return;
    IFeatures& features = *mFeatureData->features;
    // The callbacks of the invalidated features run once, after the node is invalidated.
    features.SetInvalidationBatching(true);
    features.InvalidateNode(name.data());
    features.SetInvalidationBatching(false);
}

// Applies a feature value announced by the event. Both name and value must be readable as strings,
// or nothing is set; the outcome of the set is not reported, as an event has no requester to
// answer.
void RemoteDeviceActor::OnChangeEvent(const uint8_t* data, uint64_t size)
{
    const GenTLEventRegistration& event = mFeatureData->changeEvent;
    if (event.State() != GenTLEventRegistration::kAttached)
        return;
    std::vector<char> name;
    std::vector<char> value;
    if (!ReadEventInfo(event, data, size, EVENT_DATA_ID, INFO_DATATYPE_STRING, &name) ||
        !ReadEventInfo(event, data, size, EVENT_DATA_VALUE, INFO_DATATYPE_STRING, &value))
        return;
    mFeatureData->features->SetFromString(name.data(), value.data());
}

} // namespace lrx::RemoteDevice
