// The camera actor's frame and capture methods: requests 241 to 243, the delivery of new
// buffers (listener tag 11) and the frame-callback thread's jobs.
//
// A delivery runs on a scheduler worker, or on the union listener's thread while a worker
// serves a frame request of the same camera: both take mFramesMutex around everything that
// touches the stream-buffer map, its records or the buffer information block. Acquisition
// start and stop run outside it, so that a producer waiting for its stream engine never waits
// for a delivery blocked on the lock. The callback job leaves under mCallbackMutex alone.
#include "Aggregate.h"
#include "BufferInfo.h"
#include "CameraActor.h"
#include "Helper.h"
#include "LibraryGlobals.h"
#include "Producer.h"
#include "Proxy.h"
#include "llk/BufferProducer.h"
#include "llk/ObjectMap.h"
#include "llk/Request.h"

#include <cstring>
#include <new>

namespace lrx {

namespace {

constexpr size_t kNewBufferDataSize = 16;

} // namespace

bool cCameraActor::OnFrameRequest(llk::cRequest* request)
{
    void* data = request->Data();
    auto* frames = static_cast<tFrameRequest*>(data);
    int32_t result = 8;
    switch (request->Tag() * 16 + request->SubTag()) {
    case kReqCapture * 16 + kSubCapture:
        result = data == nullptr ? 2 : *static_cast<uint8_t*>(data) != 0 ? StartCapture() : EndCapture();
        break;
    case kReqCapture * 16 + kSubEndFrames:
        result = EndFrames();
        break;
    case kReqCapture * 16 + kSubIsCapturing:
        if (data != nullptr)
            *static_cast<uint8_t*>(data) = mCapturing ? 1 : 0;
        result = 0;
        break;
    case kReqFrames * 16 + kSubAnnounce:
    case kReqFrames * 16 + kSubAnnounceAlloc:
        result = frames == nullptr || frames->frame == nullptr
                     ? 2
                     : AnnounceFrame(frames->frame, request->SubTag() == kSubAnnounceAlloc);
        break;
    case kReqFrames * 16 + kSubRevoke:
        result =
            frames != nullptr && frames->frame != nullptr ? RevokeFrame(frames->frame) : RevokeAllFrames();
        break;
    case kReqQueue * 16 + kSubQueue:
        result =
            frames == nullptr || frames->frame == nullptr ? 2 : QueueFrame(frames->frame, frames->callback);
        break;
    case kReqQueue * 16 + kSubFlush:
        result = FlushFrames();
        break;
    case kReqQueue * 16 + kSubWait:
        result = frames == nullptr ? 2 : AttachWaiter(frames);
        break;
    default:
        break;
    }
    request->SetResult(static_cast<uint32_t>(result));
    return true;
}

bool cCameraActor::IsConfigOnly() const
{
    if (mInterfaceKind != kInterfaceCL)
        return false;
    char model[256] = {};
    size_t size = sizeof(model) - 1;
    INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
    return Producer()->GCGetInfo(TL_INFO_MODEL, &type, model, &size) && std::strstr(model, "CL Config");
}

int32_t cCameraActor::SetParamsLocked(bool locked)
{
    return mFeatures == nullptr ? 0 : SetFeatureIntOrBool(mFeatures, "TLParamsLocked", locked ? 1 : 0);
}

int32_t cCameraActor::StartCapture()
{
    if (mFramesEnded)
        return llk::kClosed;
    if (mCapturing)
        return 17;
    if (IsConfigOnly()) {
        const int32_t code = SetParamsLocked(true);
        mCapturing = code == 0;
        return code;
    }
    int32_t code = static_cast<int32_t>(Helper()->AddEvent(this, kTagNewBuffer, mNewBufferEvent));
    if (code != 0)
        return code;
    code = SetParamsLocked(true);
    SetCallbacksOpen(true);
    if (code == 0 &&
        Producer()->DSStartAcquisition(mStream, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE, &code)) {
        mCapturing = true;
        return 0;
    }
    SetCallbacksOpen(false);
    // Without this the event would stay registered and every later start would fail with 17.
    Helper()->RemoveEvent(this, kTagNewBuffer);
    SetParamsLocked(false);
    return code;
}

int32_t cCameraActor::EndCapture()
{
    if (!mCapturing)
        return 17;
    int32_t code = 0;
    if (IsConfigOnly()) {
        mCapturing = false;
        code = SetParamsLocked(false);
    } else {
        if (!Producer()->DSStopAcquisition(mStream, ACQ_STOP_FLAGS_KILL, &code))
            return code;
        mCapturing = false;
        Helper()->RemoveEvent(this, kTagNewBuffer);
        {
            // A delivery still running on the union listener's thread either pushed its callback
            // before these locks are had, and it is dropped with the others, or finds the round
            // changed and drops it itself.
            std::lock_guard<std::mutex> lock(mFramesMutex);
            mCallbacksOpen = false;
            DropPendingCallbacks();
        }
        mFrameThread->Clear();
        SetParamsLocked(false);
    }
    // Nothing delivers the frames waited for any more: a wait left would hold a callback that
    // waits for its own camera's frame, and the capture end waiting for that callback, for ever.
    EndWaits();
    return code;
}

cStreamBuffer* cCameraActor::FindRecord(const void* frame) const
{
    return static_cast<cStreamBuffer*>(mBuffers->FindByKey(llk::KeyOf(frame)));
}

cStreamBuffer* cCameraActor::EnterRecord(LrxFrame* frame)
{
    cStreamBuffer* record = TakeStreamBuffer(Global());
    if (record == nullptr)
        return nullptr;
    if (mBuffers->SetByKey(llk::KeyOf(frame), record) != 0) {
        ReturnStreamBuffer(Global(), llk::Retained(record));
        return nullptr;
    }
    record->frame = frame;
    return record;
}

void cCameraActor::DropRecord(LrxFrame* frame)
{
    cStreamBuffer* record = FindRecord(frame);
    if (record != nullptr && mBuffers->RemoveByKey(llk::KeyOf(frame), false))
        ReturnStreamBuffer(Global(), record);
}

int32_t cCameraActor::AnnounceFrame(LrxFrame* frame, bool allocate)
{
    std::lock_guard<std::mutex> lock(mFramesMutex);
    if (FindRecord(frame) != nullptr)
        return 17;
    cStreamBuffer* record = EnterRecord(frame);
    if (record == nullptr)
        return 2;
    const cProducer* producer = Producer();
    BUFFER_HANDLE buffer = nullptr;
    int32_t code = 0;
    if (!allocate) {
        producer->DSAnnounceBuffer(mStream, frame->buffer, frame->bufferSize, frame, &buffer, &code);
    } else if (producer->DSAllocAndAnnounceBuffer(mStream, frame->bufferSize, frame, &buffer, &code)) {
        void* base = nullptr;
        size_t size = sizeof(base);
        INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
        if (producer->DSGetBufferInfo(mStream, buffer, BUFFER_INFO_BASE, &type, &base, &size, &code))
            frame->buffer = base;
        else
            producer->DSRevokeBuffer(mStream, buffer, nullptr, nullptr);
    }
    if (code != 0) {
        DropRecord(frame);
        return code;
    }
    record->buffer = buffer;
    record->allocated = allocate;
    return 0;
}

void cCameraActor::RevokeRecord(cStreamBuffer* record)
{
    // The caller may announce the same frame again: an address of the freed buffer would be
    // taken for memory of the caller's own.
    if (record->allocated)
        record->frame->buffer = nullptr;
    DropRecord(record->frame);
}

int32_t cCameraActor::RevokeFrame(LrxFrame* frame)
{
    std::lock_guard<std::mutex> lock(mFramesMutex);
    cStreamBuffer* record = FindRecord(frame);
    if (record == nullptr || record->transient)
        return 5;
    if (record->queued)
        return 13;
    if (record->running)
        return kCallbackRunning;
    int32_t code = 0;
    if (!Producer()->DSRevokeBuffer(mStream, record->buffer, nullptr, nullptr, &code))
        return code;
    RevokeRecord(record);
    return 0;
}

int32_t cCameraActor::RevokeAllFrames()
{
    std::lock_guard<std::mutex> lock(mFramesMutex);
    for (uint32_t index = 0;;) {
        uint64_t key = 0;
        auto* record = static_cast<cStreamBuffer*>(mBuffers->ObjectAt(index, &key));
        if (record == nullptr)
            return 0;
        if (record->transient) {
            ++index;
            continue;
        }
        if (record->queued)
            return 0;
        // The producer would free memory, or the application its own, under the callback.
        if (record->running)
            return kCallbackRunning;
        int32_t code = 0;
        if (!Producer()->DSRevokeBuffer(mStream, record->buffer, nullptr, nullptr, &code))
            return code;
        // The next record moves up to this index.
        RevokeRecord(record);
    }
}

int32_t cCameraActor::QueueFrame(LrxFrame* frame, LrxFrameCallback callback)
{
    std::lock_guard<std::mutex> lock(mFramesMutex);
    const cProducer* producer = Producer();
    int32_t code = 0;
    cStreamBuffer* record = FindRecord(frame);
    if (record != nullptr)
        return QueueRecord(record, callback);
    record = EnterRecord(frame);
    if (record == nullptr)
        return 2;
    if (producer->DSAnnounceBuffer(mStream, frame->buffer, frame->bufferSize, frame, &record->buffer,
                                   &code)) {
        record->transient = true;
        if (producer->DSQueueBuffer(mStream, record->buffer, &code)) {
            record->queued = true;
            record->delivered = false;
            record->callback = callback;
            return 0;
        }
        // Not queued: the buffer must not stay announced behind a record that is gone.
        producer->DSRevokeBuffer(mStream, record->buffer, nullptr, nullptr);
    }
    DropRecord(frame);
    return code;
}

int32_t cCameraActor::QueueRecord(cStreamBuffer* record, LrxFrameCallback callback)
{
    if (record->queued)
        return 17;
    int32_t code = 0;
    record->queued = Producer()->DSQueueBuffer(mStream, record->buffer, &code);
    if (code == 0) {
        record->delivered = false;
        record->callback = callback;
    }
    return code;
}

bool cCameraActor::RequeueFrame(LrxFrame* frame, LrxFrameCallback callback, int32_t* code)
{
    if (!mOpen)
        return false;
    std::lock_guard<std::mutex> lock(mFramesMutex);
    cStreamBuffer* record = FindRecord(frame);
    if (record == nullptr)
        return false;
    *code = QueueRecord(record, callback);
    return true;
}

int32_t cCameraActor::FlushFrames()
{
    const int32_t code = FlushRecords();
    // The callbacks of the frames flushed, delivered but not started, are dropped with them.
    mFrameThread->Clear();
    return code;
}

int32_t cCameraActor::FlushRecords()
{
    std::lock_guard<std::mutex> lock(mFramesMutex);
    int32_t code = 0;
    if (!Producer()->DSFlushQueue(mStream, ACQ_QUEUE_ALL_DISCARD, &code))
        return code;
    DropPendingCallbacks();
    for (uint32_t index = 0;;) {
        auto* record = static_cast<cStreamBuffer*>(mBuffers->ObjectAt(index));
        if (record == nullptr)
            return 0;
        record->flushed = record->flushed || record->queued;
        record->queued = false;
        record->WakeWaiter();
        if (!record->transient) {
            ++index;
            continue;
        }
        Producer()->DSRevokeBuffer(mStream, record->buffer, nullptr, nullptr);
        DropRecord(record->frame);
    }
}

int32_t cCameraActor::AttachWaiter(tFrameRequest* request)
{
    if (!mCapturing || mFramesEnded)
        return 11;
    std::lock_guard<std::mutex> lock(mFramesMutex);
    cStreamBuffer* record = FindRecord(request->frame);
    if (record == nullptr)
        return 5;
    if (request->detach) {
        record->RemoveWaiter(request->waiter);
        return 0;
    }
    // A frame whose callback has not started yet is still queued, but delivered already.
    const bool pending = record->queued && !record->delivered;
    if (pending && request->waiter != nullptr && !record->AddWaiter(request->waiter))
        return 2;
    request->done = !pending;
    return 0;
}

void cCameraActor::OnNewBuffer(const void* bytes, uint64_t length)
{
    if (length != kNewBufferDataSize || bytes == nullptr)
        return;
    EVENT_NEW_BUFFER_DATA data;
    std::memcpy(&data, bytes, sizeof(data));

    thread_prm* job = nullptr;
    cStreamBuffer* held = nullptr; // the job's record, valid while the job is
    uint64_t round = 0;
    {
        std::lock_guard<std::mutex> lock(mFramesMutex);
        cStreamBuffer* record = FindRecord(data.pUserPointer);
        // A stale event of a buffer since revoked (and the frame announced again) is not this one's.
        if (record == nullptr || record->buffer != data.BufferHandle)
            return;
        // Taken from the producer before a flush and served after it: the frame was flushed, and
        // no callback of it may start once the flush has returned. A frame delivered already is
        // not delivered twice for one queueing.
        if (!record->queued || record->delivered)
            return;
        // Taken before a flush and served after the frame was queued again: the producer holds
        // the buffer queued, for that later queueing's own delivery. A buffer filled again since
        // is the later queueing's, read below, and its own event then finds it delivered.
        if (record->flushed && IsBufferQueued(Producer(), mStream, record->buffer))
            return;
        LrxFrame* frame = record->frame;
        const bool read = record->transient
                              ? ReadBufferInfoAndRevoke(Producer(), mStream, record->buffer, mBufferInfo)
                              : ReadBufferInfo(Producer(), mStream, record->buffer, mBufferInfo);
        if (read)
            FillFrameRecord(mBufferInfo, frame);
        else
            frame->status = LrxFrameStatusInvalid;

        record->delivered = true;
        record->WakeWaiter();
        // The job holds the record: a transient one dropped below stays out of the pool.
        round = mCallbackRound;
        if (record->callback != nullptr && mCallbacksOpen)
            job = new (std::nothrow)
                thread_prm(this, record, Owner() != nullptr ? Owner()->GetHandle() : 0, round);
        if (job == nullptr)
            record->queued = false;
        held = record;
        if (record->transient)
            DropRecord(frame);
    }
    if (job == nullptr)
        return;
    bool pushed = false;
    {
        std::lock_guard<std::mutex> callbacks(mCallbackMutex);
        pushed = round == mCallbackRound && mFrameThread->Push(job) == 0;
    }
    if (pushed)
        return;
    {
        // Unrun, the job leaves its frame neither queued nor delivered; after a new round that
        // was done already, and the frame may be queued again since.
        std::lock_guard<std::mutex> lock(mFramesMutex);
        std::lock_guard<std::mutex> callbacks(mCallbackMutex);
        if (round == mCallbackRound)
            held->DropPendingCallback();
    }
    delete job;
}

void cCameraActor::StopCameraAcquisition()
{
    // A camera left acquiring keeps sending to the stream destination it holds, and the next
    // session that opens it would wait in vain for its first frame.
    if (mCapturing && mFeatures != nullptr && !IsConfigOnly())
        mFeatures->RunCommand("AcquisitionStop");
}

int32_t cCameraActor::EndFrames()
{
    mFramesEnded = true;
    // Nothing delivers the frames waited for any more, so no wait may outlast this.
    StopCameraAcquisition();
    const int32_t code = mCapturing ? EndCapture() : 0;
    {
        std::lock_guard<std::mutex> lock(mFramesMutex);
        mCallbacksOpen = false;
        DropPendingCallbacks();
    }
    mFrameThread->Clear();
    EndWaits();
    return code;
}

void cCameraActor::EndWaits()
{
    if (mBuffers == nullptr)
        return;
    std::lock_guard<std::mutex> lock(mFramesMutex);
    for (uint32_t index = 0; index < mBuffers->Count(); ++index)
        static_cast<cStreamBuffer*>(mBuffers->ObjectAt(index))->WakeWaiter(kWaitEnded);
}

void cCameraActor::SetCallbacksOpen(bool open)
{
    std::lock_guard<std::mutex> lock(mFramesMutex);
    mCallbacksOpen = open;
}

void cCameraActor::DropPendingCallbacks()
{
    {
        std::lock_guard<std::mutex> callbacks(mCallbackMutex);
        ++mCallbackRound;
    }
    for (uint32_t index = 0; index < mBuffers->Count(); ++index)
        static_cast<cStreamBuffer*>(mBuffers->ObjectAt(index))->DropPendingCallback();
}

bool cCameraActor::BeginCallback(cStreamBuffer* record, uint64_t round)
{
    std::lock_guard<std::mutex> lock(mFramesMutex);
    std::lock_guard<std::mutex> callbacks(mCallbackMutex);
    if (round != mCallbackRound)
        return false;
    record->CallbackStarts();
    ++mCallbacksStarted;
    return true;
}

void cCameraActor::EndCallback(cStreamBuffer* record)
{
    bool held = false;
    {
        std::lock_guard<std::mutex> lock(mFramesMutex);
        record->CallbackEnded();
        std::lock_guard<std::mutex> callbacks(mCallbackMutex);
        ++mCallbacksEnded;
        held = mHeldByCallback;
        mHeldByCallback = false;
    }
    mCallbackEnd.notify_all();
    // The camera was closed while the callback ran: this may be the last reference.
    if (held)
        Release();
}

void cCameraActor::ExitCallback(cStreamBuffer* record)
{
    {
        std::lock_guard<std::mutex> lock(mFramesMutex);
        record->CallbackEnded();
        std::lock_guard<std::mutex> callbacks(mCallbackMutex);
        ++mCallbacksEnded;
    }
    mCallbackEnd.notify_all();
}

void cCameraActor::HoldForRunningCallback()
{
    // On a callback thread, or in the exit-time stop, the last reference may go here (a close in
    // an invalidation callback, a call on the camera in a frame callback that outlasts its close,
    // the stop's removal of every camera), and the callback that runs still needs the actor. A
    // callback that called exit counts as ended: it is not held for.
    {
        std::lock_guard<std::mutex> callbacks(mCallbackMutex);
        // StopFrames has changed the round: none starts after this look.
        if (mCallbacksEnded >= mCallbacksStarted || mHeldByCallback)
            return;
        Retain();
        mHeldByCallback = true;
    }
    KeepFrameThreadForStop(mFrameThread);
}

void cCameraActor::WaitForCallbacks()
{
    // Inside a callback, of this camera or of any other: the callback waited for may itself wait
    // for the caller's (two cameras' callbacks flushing each other's queue), or be the caller's
    // own. In the exit-time stop it may wait for what the exiting thread holds. The ending call has
    // dropped what had not started; the one that runs is left to end.
    if (!MayWaitForCallbacks())
        return;
    std::unique_lock<std::mutex> callbacks(mCallbackMutex);
    const uint64_t started = mCallbacksStarted;
    mCallbackEnd.wait(callbacks, [&] { return mCallbacksEnded >= started; });
}

void cCameraActor::StopFrames()
{
    if (mBuffers != nullptr) {
        std::lock_guard<std::mutex> lock(mFramesMutex);
        mCallbacksOpen = false;
        DropPendingCallbacks();
    }
    if (mFrameThread != nullptr)
        mFrameThread->Clear();
    EndWaits();
    if (mBuffers == nullptr)
        return;
    std::lock_guard<std::mutex> lock(mFramesMutex);
    mBuffers->RemoveAll();
}

} // namespace lrx
