/*
 * Opens a GenTL device and answers questions about its data streams and transport type from an
 * actor. A proxy method hands the caller's pointers over in a request, OnRequest picks the handler
 * by the request's tag, and the handler calls the producer with mDevice, writes through those
 * pointers and returns a code that becomes the request's result. Create has a fixed order: open
 * the device, set up the actor, schedule it, then ask it to make its features. Ownership of the
 * device handle passes from Create to the actor once, when the actor's Setup succeeds, and that
 * decides who closes it after a failure.
 */
#include "DeviceModule.h"

#include "ActorFeatureData.h"
#include "Aggregate.h"
#include "GenericRequest.h"
#include "Global.h"
#include "Helper.h"
#include "InfoText.h"
#include "InterfaceModule.h"
#include "Producer.h"
#include "RequestIds.h"
#include "TlLoadingSettings.h"
#include "llk/AutoreleasePool.h"
#include "llk/Request.h"
#include "llk/String.h"

#include <algorithm>
#include <string>

namespace lrx {

namespace {

// Carries one kStreamByIdTag request. Both pointers are borrowed: wanted is the caller's text and
// found the caller's own pair, so they must stay valid until the request is answered.
struct tFindStreamRecord
{
    const char* wanted = nullptr;
    tStreamIdPair* found = nullptr;
};

// Carries one kStreamIdsTag request: pairs has room for count entries and first is the stream
// index to start from. The actor replaces count with the number written, but only on success.
struct tStreamIdsRecord
{
    tStreamIdPair* pairs = nullptr;
    uint32_t count = 0;
    uint32_t first = 0;
};

// The result of a text read: 0 when read (or empty, when `emptyIsText`), the GenTL code of a
// failed call, 2 memory, 7 no usable text.
int32_t InfoTextResult(const tInfoText& answer, bool emptyIsText)
{
    switch (answer.result) {
    case eInfoText::kRead:
        return 0;
    case eInfoText::kEmpty:
        // An empty text counts as an answer for stream ids, while DeviceInfoText passes false and
        // gets 7 for it.
        return emptyIsText ? 0 : 7;
    case eInfoText::kCallFailed:
    case eInfoText::kTextFailed:
        return answer.code;
    case eInfoText::kNoMemory:
        return 2;
    default:
        return 7;
    }
}

// A text answer of DevGetInfo (size query first): 0, the GenTL code, 7 not a text, 2 memory.
int32_t DeviceInfoText(const cProducer* producer, DEV_HANDLE device, DEVICE_INFO_CMD command, std::string* text)
{
    const tInfoText answer = ReadInfoText(
        [&](INFO_DATATYPE* type, void* buffer, size_t* size, GC_ERROR* code) {
            return producer->DevGetInfo(device, command, type, buffer, size, code);
        },
        true);
    const int32_t result = InfoTextResult(answer, false);
    if (result == 0)
        *text = answer.Text();
    return result;
}

} // namespace

DEVICE_ACCESS_FLAGS DeviceAccessOfMode(uint32_t accessMode)
{
    switch (accessMode) {
    case 0: return DEVICE_ACCESS_NONE;
    case 1: return DEVICE_ACCESS_CONTROL;
    case 2: return DEVICE_ACCESS_READONLY;
    case 8: return DEVICE_ACCESS_EXCLUSIVE;
    default: return DEVICE_ACCESS_UNKNOWN;
    }
}

// ---- actor -------------------------------------------------------------------------------------

DeviceActor::~DeviceActor()
{
    // A device the proxy did not shut down is still closed.
    if (mDevice && mAggregate)
        mAggregate->Producer()->DevClose(mDevice);
    llk::ReleaseField(mAggregate);
}

// Stores the device as the last step, so after a non-zero code the actor holds no handle and the
// caller still has to close it. The aggregate is retained because closing the device later needs
// its producer.
int32_t DeviceActor::Setup(pProxy* owner, cAggregate* aggregate, llk::cString* identifier, DEV_HANDLE device)
{
    const uint32_t code = pActor::Init(owner, aggregate, identifier, device);
    if (code != 0)
        return static_cast<int32_t>(code);
    mAggregate = llk::Retained(aggregate);
    mDevice = device;
    return 0;
}

FeatureDataResult DeviceActor::CreateFeatureData(uint32_t openMode)
{
    FeatureDataSpec spec;
    spec.actor = this;
    spec.producer = mAggregate->Producer();
    spec.portHandle = mDevice;
    // Only the plain read mode makes the features read-only; any other mode, exclusive included,
    // leaves them writable.
    spec.readOnly = openMode == LrxAccessModeRead;
    spec.portName = "DevicePort";
    return CreateActorFeatureData(spec);
}

void DeviceActor::Shutdown()
{
    pActor::Shutdown();
    // Requests are closed and flushed before DevClose, because the stream and transport handlers
    // use mDevice.
    CloseRequests(true);
    FlushRequests();
    if (mDevice)
        mAggregate->Producer()->DevClose(mDevice);
    // With the handle cleared, the destructor does not close the device a second time and
    // CanEnable answers false.
    mDevice = nullptr;
    ClearEnabled();
}

void DeviceActor::OnEvent(uint64_t tag, const uint8_t* data, uint64_t size)
{
    // Events that arrive while the module is disabled are dropped, not kept for later.
    if (IsEnabled())
        DeliverModuleEvent(tag, data, size);
}

int32_t DeviceActor::ReadStreamId(uint32_t index, const char** id)
{
    const cProducer* producer = mAggregate->Producer();
    const tInfoText answer = ReadInfoText(
        [&](INFO_DATATYPE*, void* buffer, size_t* size, GC_ERROR* code) {
            return producer->DevGetDataStreamID(mDevice, index, static_cast<char*>(buffer), size, code);
        },
        false);
    if (const int32_t result = InfoTextResult(answer, true))
        return result;
    // The answer's buffer ends with this call, so the id handed out must be the context's interned
    // text. Without a context, or when interning fails, the result is 2.
    llk::cString* kept =
        mAggregate->Context() ? mAggregate->Context()->Intern(answer.Text().c_str()) : nullptr;
    if (!kept)
        return 2;
    *id = kept->Text();
    return 0;
}

// Asks the producer for the stream count on every query, so no count is cached. A disabled module
// answers 12 before the producer is called.
int32_t DeviceActor::ServeStreamQuery(uint32_t tag, void* data)
{
    if (!IsEnabled())
        return 12;
    uint32_t streams = 0;
    GC_ERROR code = GC_ERR_ERROR;
    if (!mAggregate->Producer()->DevGetNumDataStreams(mDevice, &streams, &code))
        return code;
    const char* deviceId = Identifier() ? Identifier()->Text() : nullptr;
    switch (static_cast<Request::RequestTag>(tag)) {
    case Request::kStreamCountTag:
        if (!data)
            return 11;
        *static_cast<uint32_t*>(data) = streams;
        return 0;
    case Request::kStreamByIdTag: {
        auto* record = static_cast<tFindStreamRecord*>(data);
        if (!record || !record->found || !record->wanted)
            return 12;
        int32_t result = 0;
        // An id that cannot be read does not end the search. Without a match the code of the last
        // read is returned, so 0 alone does not mean found: the caller must look at the pair,
        // which FindStream cleared beforehand.
        for (uint32_t i = 0; i < streams; ++i) {
            const char* id = nullptr;
            result = ReadStreamId(i, &id);
            if (result == 0 && std::string(id) == record->wanted) {
                *record->found = {id, deviceId};
                return 0;
            }
        }
        return result;
    }
    case Request::kStreamIdsTag: {
        auto* record = static_cast<tStreamIdsRecord*>(data);
        if (!record || !record->pairs)
            return 12;
        // A start index at or past the end is refused with 12, not answered with an empty page; so
        // is any request on a device without streams.
        if (record->count == 0 || streams == 0 || record->first >= streams)
            return 12;
        // The sum is made in 64 bits so that a large first plus count cannot wrap. With first 2,
        // count 8 and 5 streams, last is min(10, 5) = 5; indexes 2, 3 and 4 are read and count
        // becomes 3.
        const uint64_t last = std::min<uint64_t>(uint64_t(record->first) + record->count, streams);
        int32_t result = 0;
        uint32_t written = 0;
        for (uint64_t i = record->first; i < last; ++i) {
            const char* id = nullptr;
            result = ReadStreamId(static_cast<uint32_t>(i), &id);
            // written advances only after a successful read, so the pairs stay packed from index 0
            // without gaps.
            if (result == 0)
                record->pairs[written++] = {id, deviceId};
        }
        if (result == 0)
            record->count = written;
        return result;
    }
    default:
        return 12;
    }
}

int32_t DeviceActor::ServeTransportType(void* data)
{
    if (!data)
        return 11;
    std::string text;
    const int32_t code = DeviceInfoText(mAggregate->Producer(), mDevice, DEVICE_INFO_TLTYPE, &text);
    if (code != 0)
        return code;
    if (text.empty())
        return 7;
    *static_cast<uint32_t*>(data) = InterfaceTypeFromName(text.c_str());
    return 0;
}

bool DeviceActor::OnRequest(llk::cRequest* request)
{
    llk::cAutoreleasePool pool;
    int32_t result = 0;
    switch (static_cast<Request::RequestUid>(request->Tag())) {
    case Request::kStreamQueryUid:
        result = ServeStreamQuery(static_cast<uint32_t>(request->SubTag()), request->Data());
        break;
    case Request::kTransportTypeUid:
        result = ServeTransportType(request->Data());
        break;
    default:
        // Other requests belong to the base class, which also sets their result; the code below
        // must not overwrite it.
        return EnableableActor::OnRequest(request);
    }
    // Negative GenTL codes keep their bits in the unsigned result: -1003 travels as 0xFFFFFC15.
    request->SetResult(static_cast<uint32_t>(result));
    return true;
}

// ---- proxy -------------------------------------------------------------------------------------

DeviceProxy* DeviceProxy::Create(cInterfaceProxy* interface, const char* deviceId, void* interfaceHandle,
                                 cAggregate* aggregate, uint32_t accessMode, int32_t* code)
{
    int32_t result = 0;
    // Captures result by reference, so each failure path must set result before calling it. The
    // caller may pass no code pointer.
    auto answer = [&](DeviceProxy* proxy) {
        if (code)
            *code = proxy ? 0 : result;
        return proxy;
    };
    if (!aggregate || !deviceId) {
        result = 12;
        return answer(nullptr);
    }
    const cProducer* producer = aggregate->Producer();
    cGlobal* context = aggregate->Context();
    if (!producer || !context) {
        result = -1;
        return answer(nullptr);
    }
    DEV_HANDLE device = nullptr;
    GC_ERROR opened = GC_ERR_SUCCESS;
    bool ok = producer->IFOpenDevice(interfaceHandle, deviceId, DeviceAccessOfMode(accessMode), &device, &opened);
    // Producers without control access (USB3 Vision without emulation) answer -1003 for it.
    if (!ok && opened == GC_ERR_NOT_IMPLEMENTED && accessMode == LrxAccessModeFull)
        ok = producer->IFOpenDevice(interfaceHandle, deviceId, DEVICE_ACCESS_EXCLUSIVE, &device, &opened);
    if (!ok || !device) {
        // A producer that reports success but gives no handle is treated as a failed opening, with
        // the invalid handle code.
        result = ok ? GC_ERR_INVALID_HANDLE : opened;
        return answer(nullptr);
    }
    std::string id;
    // The module is named by the id the opened device reports, which need not be the text it was
    // opened with.
    result = DeviceInfoText(producer, device, DEVICE_INFO_ID, &id);
    llk::cString* identifier = result == 0 ? context->Intern(id.c_str()) : nullptr;
    if (result == 0 && !identifier)
        result = 2;
    if (result != 0) {
        // No actor exists yet, so the handle has to be closed here.
        producer->DevClose(device);
        return answer(nullptr);
    }
    bool handedOver = false;
    DeviceProxy* proxy = llk::tFactory::Make<DeviceProxy>([&](DeviceProxy* p) {
        DeviceActor* actor = llk::tFactory::Make<DeviceActor>();
        if (!actor) {
            result = 2;
            return llk::kNoMemory;
        }
        p->Setup(interface, identifier, aggregate);
        result = actor->Setup(p, aggregate, identifier, device);
        if (result != 0)
            return llk::kFailed;
        // From here the actor's Shutdown or destructor closes the device; closing it in Create as
        // well would close it twice.
        handedOver = true;
        // Set before scheduling, so that if a later step fails the proxy's destructor retires the
        // actor. When Setup fails, mActor is still null and there is nothing to retire.
        p->mActor = llk::Retained(actor);
        result = static_cast<int32_t>(aggregate->Helper()->ScheduleActor(actor, 0));
        if (result != 0)
            return llk::kFailed;
        // Feature data is made on the worker, where the device's events will be served.
        auto call = MakeGenericRequest(&DeviceActor::CreateFeatures, accessMode);
        result = p->SendGenericRequest(Request::kGenericUid, &call);
        return result == 0 ? llk::kOK : llk::kFailed;
    });
    // Covers failures before the hand-over, such as no memory for the actor or a failed Setup.
    if (!proxy && !handedOver)
        producer->DevClose(device);
    return answer(proxy);
}

DeviceProxy::~DeviceProxy()
{
    if (mActor) {
        RetireActor(static_cast<cAggregate*>(Host())->Helper(), mActor);
        llk::ReleaseField(mActor);
    }
}

int32_t DeviceProxy::StreamCount(uint32_t* count)
{
    if (!count)
        return 12;
    *count = 0;
    return SendRequest(Request::kStreamQueryUid, Request::kStreamCountTag, count,
                       Request::PriorityOf(Request::kStreamQueryUid, Request::kStreamCountTag), 0);
}

int32_t DeviceProxy::StreamIds(tStreamIdPair* pairs, uint32_t* count, uint32_t first)
{
    if (!pairs || !count)
        return 12;
    // The record can live on this stack because the request waits for the actor's answer.
    tStreamIdsRecord record{pairs, *count, first};
    const int32_t code = SendRequest(Request::kStreamQueryUid, Request::kStreamIdsTag, &record,
                                     Request::PriorityOf(Request::kStreamQueryUid, Request::kStreamIdsTag), 0);
    // On failure *count keeps the caller's capacity, though some pairs may already have been
    // written.
    if (code == 0)
        *count = record.count;
    return code;
}

// Clears *found first, so a failed or fruitless search leaves both ids null. A null streamId is
// refused by the actor with 12.
int32_t DeviceProxy::FindStream(const char* streamId, tStreamIdPair* found)
{
    if (!found)
        return 12;
    *found = {};
    tFindStreamRecord record{streamId, found};
    return SendRequest(Request::kStreamQueryUid, Request::kStreamByIdTag, &record,
                       Request::PriorityOf(Request::kStreamQueryUid, Request::kStreamByIdTag), 0);
}

int32_t DeviceProxy::TransportType(uint32_t* type)
{
    return SendRequestId(Request::kTransportTypeUid, type);
}

} // namespace lrx
