/*
 * Carries application frames through a GenTL data stream: OnRequest turns requests into frame
 * operations and OnEvent takes in the producer's events. A frame is announced, queued, then
 * completed by OnNewBuffer, and its completion goes to one taker, a registered waiter or the
 * callback stored at queueing. The flags on its StreamBuffer decide which request is accepted
 * next; mFrames finds that object by frame address. Init comes before Open, and Open before a
 * capture. Ending a capture can take two steps, because a callback still running is reported as
 * kStopInProgress instead of being waited for.
 */
#include "StreamActor.h"

#include "ActorFeatureData.h"
#include "Aggregate.h"
#include "AnnouncedFrameList.h"
#include "FrameRegistry.h"
#include "Helper.h"
#include "Producer.h"
#include "Proxy.h"
#include "StreamBuffer.h"
#include "llk/AutoreleasePool.h"
#include "llk/ObjectMap.h"
#include "llk/Request.h"
#include "llk/Semaphore.h"
#include "llk/String.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace lrx::Stream {

namespace {

constexpr uint32_t kFrameTableReserve = 24;
// The chunk adapter kind that reads the producer's chunk list.
constexpr uint32_t kProducerChunkList = 2;

} // namespace

bool IsAccessType(uint32_t accessType)
{
    return accessType == LrxAccessModeFull || accessType == LrxAccessModeRead ||
           accessType == LrxAccessModeExclusive;
}

StreamActor* StreamActor::New()
{
    return llk::tFactory::Make<StreamActor>([](StreamActor*) { return llk::kOK; });
}

StreamActor::~StreamActor()
{
    mFrameCallbacks.Stop();
    llk::ReleaseField(mFrames);
    llk::ReleaseField(mAggregate);
}

// Needs an aggregate with a producer. Open checks both before its first use, and Close comes here
// only for handles that Open has stored.
const cProducer& StreamActor::Producer() const
{
    return *mAggregate->Producer();
}

uint32_t StreamActor::Init(pProxy* proxy, cAggregate* aggregate)
{
    if (mInitialised)
        return llk::kAlreadyPresent;
    // mShutDown is not cleared again, so an actor that was shut down cannot be initialised a
    // second time.
    if (mShutDown || !proxy || !aggregate)
        return llk::kInvalidArgument;
    const uint32_t code = InitQueues(proxy, aggregate);
    if (code != llk::kOK)
        return code;
    mFrames = llk::Retained(llk::cObjectMap::New(kFrameTableReserve, llk::eMapMode::Key, 0.0f));
    if (!mFrames)
        return llk::kNoMemory;
    mAggregate = llk::Retained(aggregate);
    mInitialised = true;
    return llk::kOK;
}

int32_t StreamActor::Open(llk::cString* identifier, void* device, uint32_t accessType, LrxHandle camera,
                          uint32_t chunkAdapterKind)
{
    if (mOpen)
        return llk::kAlreadyPresent;
    mChunkAdapterKind = chunkAdapterKind;
    // The order of the tests matters: mAggregate is null until Init has succeeded, so mInitialised
    // has to be tested before it is dereferenced.
    if (!mInitialised || !mAggregate->Producer() || !mAggregate->Helper() ||
        !mAggregate->Helper()->Scheduler() || !device || camera == 0 || !IsAccessType(accessType) ||
        !identifier || !identifier->Text() || !*identifier->Text())
        return llk::kInvalidArgument;
    GC_ERROR code = GC_ERR_SUCCESS;
    DS_HANDLE stream = nullptr;
    if (!Producer().DevOpenDataStream(device, identifier->Text(), &stream, &code))
        return code;
    // Stored before the event is registered, so that Close can undo an opening that fails halfway.
    mDataStream = stream;
    EVENT_HANDLE event = nullptr;
    if (!Producer().GCRegisterEvent(stream, EVENT_NEW_BUFFER, &event, &code)) {
        Close();
        return code;
    }
    mNewBufferEvent = event;
    // A stream whose features cannot be made opens without them (its feature requests fail); a
    // module event that cannot be listened to, or a failed connection, fails the opening.
    FeatureDataResult features = CreateFeatureData(accessType);
    if (features.code != 0 && (features.data || features.eventsFailed)) {
        features.data.reset();
        Close();
        return features.code;
    }
    delete mFeatureData;
    mFeatureData = features.data.release();
    mFeaturesCreated = true;
    mCamera = camera;
    mAccessType = accessType;
    // Set last, once nothing can fail any more: mOpen lets the stream be enabled and makes
    // ModuleHandle give out the data stream.
    mOpen = true;
    return 0;
}

FeatureDataResult StreamActor::CreateFeatureData(uint32_t openMode)
{
    FeatureDataSpec wanted;
    wanted.actor = this;
    wanted.producer = mAggregate->Producer();
    wanted.portHandle = mDataStream;
    // The module event is registered while opening, before the module handle is given out.
    wanted.eventSource = mDataStream;
    wanted.readOnly = openMode == LrxAccessModeRead;
    wanted.portName = "StreamPort";
    return CreateActorFeatureData(wanted);
}

// Undoes as much of Open as was done. Each handle is tested and then cleared, so this also serves
// a half-finished opening. The event goes before the data stream it was registered on.
void StreamActor::Close()
{
    if (mNewBufferEvent) {
        Host()->RemoveEvent(this, kNewBufferTag);
        Producer().GCUnregisterEvent(mDataStream, EVENT_NEW_BUFFER);
        mNewBufferEvent = nullptr;
    }
    if (mDataStream) {
        Producer().DSClose(mDataStream);
        mDataStream = nullptr;
    }
    mFrameCallbacks.Stop();
    mCamera = 0;
}

void StreamActor::Shutdown()
{
    pActor::Shutdown();
    CloseRequests(true);
    FlushRequests();
    // Must come while the table still holds the buffers: a StreamBuffer destroyed with a waiter
    // releases the semaphore without signalling it, and the waiter would sleep on.
    EndWaits();
    if (mOpen) {
        Close();
        // The producer's buffers went with the data stream.
        while (mFrames->Count() > 0) {
            auto* buffer = static_cast<StreamBuffer*>(mFrames->ObjectAt(0));
            Forget(buffer);
        }
    }
    mOpen = false;
    ClearEnabled();
    mInitialised = false;
    mShutDown = true;
}

// Gives null for a null frame, before Init has made the table, and for a frame not announced on
// this stream. Callers rely on this to check a frame pointer before they read through it.
StreamBuffer* StreamActor::Find(const LrxFrame* frame) const
{
    if (!frame || !mFrames)
        return nullptr;
    return static_cast<StreamBuffer*>(mFrames->FindByKey(llk::KeyOf(frame)));
}

void StreamActor::Forget(StreamBuffer* buffer)
{
    const LrxFrame* frame = buffer->frame;
    FrameRegistry::Instance().Remove(frame);
    AnnouncedFrameList::Instance().Revoke(frame);
    // Last, because the table's reference may be the one that keeps the buffer alive; from here on
    // only the copied frame pointer may be used.
    mFrames->RemoveByKey(llk::KeyOf(frame), true);
}

bool StreamActor::OnRequest(llk::cRequest* request)
{
    const uint32_t id = static_cast<uint32_t>(request->Tag());
    if (id != Request::kFrameUid && id != Request::kStreamGenericUid)
        return StreamActorProxyInterface::OnRequest(request);
    int32_t result = 0;
    // Answered ahead of the enabled and owner checks, so that the callback thread can still be
    // ended on a stream already disabled. It needs no producer call.
    if (id == Request::kFrameUid && request->SubTag() == Request::kCallbacksEndTag)
        result = CallbacksEnd(static_cast<std::shared_future<void>*>(request->Data()));
    else if (!IsEnabled())
        result = llk::kInvalidArgument;
    else if (!Owner())
        result = llk::kClosed;
    else if (id == Request::kStreamGenericUid)
        return ServeGenericRequest(request);
    else {
        // Scheduler workers have no pool of their own.
        llk::cAutoreleasePool pool;
        result = ServeFrameRequest(static_cast<uint32_t>(request->SubTag()), request->Data());
    }
    // Negative API codes travel as their 32-bit pattern: -34 is stored as 4294967262 and becomes
    // -34 again when cast back.
    request->SetResult(static_cast<uint32_t>(result));
    return true;
}

// The tag alone tells what data points at: a FrameContext for announce and revoke, the request's
// own context for queue, wait and chunk tags, and nothing that is read for revoke-all and flush. A
// sender that pairs them wrongly is not noticed here.
int32_t StreamActor::ServeFrameRequest(uint32_t tag, void* data)
{
    using namespace Request::Stream;
    auto* context = static_cast<FrameContext*>(data);
    switch (tag) {
    case Request::kFrameAnnounceTag:
        return context ? Announce(context->frame) : llk::kInvalidArgument;
    case Request::kFrameRevokeTag: {
        if (!context || !context->frame)
            return llk::kInvalidArgument;
        StreamBuffer* buffer = Find(context->frame);
        return buffer ? Revoke(buffer) : llk::kNotFound;
    }
    case Request::kFrameRevokeAllTag:
        return RevokeAll();
    case Request::kFrameQueueTag:
        return Queue(static_cast<FrameQueueContext*>(data));
    case Request::kQueueFlushTag:
        return Flush();
    case Request::kFrameWaitTag:
        return RegisterWaiter(static_cast<FrameGrabContext*>(data));
    case Request::kFrameWaitWithdrawTag:
        return CancelWaiter(static_cast<FrameGrabContext*>(data));
    case Request::kChunkAttachTag:
        return AttachChunks(static_cast<ChunkDataContext*>(data));
    case Request::kChunkDetachTag:
        return DetachChunks(static_cast<ChunkDataContext*>(data));
    default:
        return llk::kInvalidArgument;
    }
}

// Enters the frame in four places in turn: the announced list, the producer, the frame registry
// and this stream's table. A failure at any step takes back the earlier ones, so a frame is either
// known everywhere or nowhere.
int32_t StreamActor::Announce(LrxFrame* frame)
{
    if (!frame || frame->bufferSize == 0)
        return llk::kInvalidArgument;
    AnnouncedFrameList& announced = AnnouncedFrameList::Instance();
    // First, so that a frame the list refuses never reaches the producer.
    int32_t code = announced.Announce(frame);
    if (code != 0)
        return code;
    StreamBuffer* buffer = StreamBuffer::New(frame);
    code = buffer ? AnnounceWithProducer(buffer) : llk::kNoMemory;
    if (code == 0) {
        code = FrameRegistry::Instance().Insert(frame, Owner()->Handle());
        if (code == 0 && mFrames->SetByKey(llk::KeyOf(frame), buffer) != llk::kOK) {
            FrameRegistry::Instance().Remove(frame);
            code = llk::kNoMemory;
        }
        if (code != 0) {
            // The producer must not keep a buffer the stream no longer knows.
            Producer().DSRevokeBuffer(mDataStream, buffer->handle, nullptr, nullptr);
            announced.Revoke(frame);
            // The producer's allocation went with the revoke above, so the frame must not keep its
            // address or its size.
            if (buffer->producerBuffer)
                GiveBackFrame(buffer);
            return code;
        }
    }
    // Reached with an error only when the producer did not take the buffer, so the list entry is
    // all there is to undo.
    if (code != 0)
        announced.Revoke(frame);
    return code;
}

// Announces the caller's memory, or has the producer allocate when the frame brings none. Either
// way the frame's address is given as the user pointer, which OnNewBuffer gets back to find the
// frame.
int32_t StreamActor::AnnounceWithProducer(StreamBuffer* buffer)
{
    LrxFrame* frame = buffer->frame;
    GC_ERROR code = GC_ERR_SUCCESS;
    if (frame->buffer) {
        Producer().DSAnnounceBuffer(mDataStream, frame->buffer, frame->bufferSize, frame, &buffer->handle,
                                    &code);
        return code;
    }
    if (!Producer().DSAllocAndAnnounceBuffer(mDataStream, frame->bufferSize, frame, &buffer->handle, &code))
        return code;
    // Kept before the producer's size overwrites the field, for GiveBackFrame.
    buffer->askedSize = frame->bufferSize;
    INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
    void* base = nullptr;
    size_t size = sizeof base;
    if (!Producer().DSGetBufferInfo(mDataStream, buffer->handle, BUFFER_INFO_BASE, &type, &base, &size) ||
        size != sizeof base) {
        // No address to hand out; the size stays the caller's.
        frame->buffer = nullptr;
        return 0;
    }
    // The size comes as 8 bytes; the frame's field has 4.
    uint64_t total = 0;
    // The size argument is read and written by the call, so it is set anew for the 8-byte value.
    size = sizeof total;
    const bool sized =
        Producer().DSGetBufferInfo(mDataStream, buffer->handle, BUFFER_INFO_SIZE, &type, &total, &size) &&
        size == sizeof total;
    const uint32_t asked = frame->bufferSize;
    frame->buffer = base;
    // A total of 8192 is taken as it is; 5368709120 does not fit 32 bits, so the asked size stays;
    // a size that could not be read gives 0.
    frame->bufferSize = !sized ? 0 : total > UINT32_MAX ? asked : static_cast<uint32_t>(total);
    buffer->producerBuffer = base;
    if (base)
        AnnouncedFrameList::Instance().RecordBuffer(frame);
    return 0;
}

int32_t StreamActor::Revoke(StreamBuffer* buffer)
{
    // Each of these still uses the memory: a callback not yet returned, an open chunk access, or
    // the producer that is to fill it.
    if (buffer->CallbackPending() || buffer->chunkUsers > 0 || buffer->queued)
        return 13;
    LrxFrame* frame = buffer->frame;
    GC_ERROR code = GC_ERR_SUCCESS;
    // The frame is reset only if it still holds the address the producer gave. If the application
    // has put another pointer there, its fields are left alone.
    const bool producerAllocated = buffer->producerBuffer && buffer->producerBuffer == frame->buffer;
    void* base = nullptr;
    if (!Producer().DSRevokeBuffer(mDataStream, buffer->handle, producerAllocated ? &base : nullptr, nullptr,
                                   &code))
        return code;
    // Before Forget, which drops the table's reference to the buffer read here.
    if (producerAllocated)
        GiveBackFrame(buffer);
    Forget(buffer);
    return 0;
}

void StreamActor::GiveBackFrame(StreamBuffer* buffer)
{
    // As the caller made it: announced again, the frame gets a new buffer of the size it asked.
    buffer->frame->buffer = nullptr;
    buffer->frame->bufferSize = buffer->askedSize;
}

int32_t StreamActor::RevokeAll()
{
    // Never a wait for a callback: while a capture runs, or a callback of an ended one still
    // runs, the frames stay.
    if (!mFrameCallbacks.Gone())
        return 13;
    // Always index 0, since a successful Revoke removes that entry. The first failure ends the
    // loop: if one of three frames has gone and the next is queued, the result is 13 and two
    // frames stay announced.
    while (mFrames->Count() > 0) {
        const int32_t code = Revoke(static_cast<StreamBuffer*>(mFrames->ObjectAt(0)));
        if (code != 0)
            return code;
    }
    return 0;
}

// A callback still pending does not refuse the request, so a frame can be queued again from within
// its own callback. Chunk accesses do refuse it, as a new fill would overwrite the data they read.
int32_t StreamActor::Queue(Request::Stream::FrameQueueContext* context)
{
    if (!context || !context->frame)
        return llk::kInvalidArgument;
    StreamBuffer* buffer = Find(context->frame);
    if (!buffer)
        return llk::kNotFound;
    if (buffer->chunkUsers > 0)
        return buffer->queued ? llk::kAlreadyPresent : 13;
    if (buffer->queued)
        return llk::kAlreadyPresent;
    GC_ERROR code = GC_ERR_SUCCESS;
    if (!Producer().DSQueueBuffer(mDataStream, buffer->handle, &code))
        return code;
    // Changed only after the producer has taken the buffer, so a refused queueing leaves the last
    // completion available to a wait. The callback may be null; the frame is then left for a
    // waiter.
    buffer->consumed = false;
    buffer->consumedBy = 0;
    buffer->callback = context->callback;
    buffer->completed = false;
    buffer->queued = true;
    return 0;
}

int32_t StreamActor::Flush()
{
    if (!mFrameCallbacks.Gone())
        return 13;
    GC_ERROR code = GC_ERR_SUCCESS;
    if (!Producer().DSFlushQueue(mDataStream, ACQ_QUEUE_ALL_DISCARD, &code))
        return code;
    // Lets the frames be revoked or queued again, which the flag would otherwise refuse.
    for (uint32_t i = 0; i < mFrames->Count(); ++i)
        static_cast<StreamBuffer*>(mFrames->ObjectAt(i))->queued = false;
    // The frames were discarded, not filled.
    EndWaits();
    return 0;
}

void StreamActor::EndWaits()
{
    if (!mFrames)
        return;
    for (uint32_t i = 0; i < mFrames->Count(); ++i)
        static_cast<StreamBuffer*>(mFrames->ObjectAt(i))->EndWait();
}

void StreamActor::OnDisable()
{
    // A closing stream fills no more frames: the producer's acquisition stops (a process ending
    // in a frame callback finalises the producer once every stream is disabled), its waiters end
    // now, not at their time-outs, and no callback starts any more. The callback running is
    // waited for when the capture ends or the stream closes.
    if (mFrameCallbacks.Running() && Producer().DSStopAcquisition(mDataStream, ACQ_STOP_FLAGS_KILL))
        Host()->RemoveEvent(this, kNewBufferTag);
    EndWaits();
    // Null because nothing here waits for the thread's end.
    mFrameCallbacks.RequestStop(nullptr);
}

// Accepts one waiter per frame, and only for a completion that is still to come or not yet taken.
// The waiter is signalled by OnNewBuffer, by EndWaits, or right here if the frame is already
// filled.
int32_t StreamActor::RegisterWaiter(Request::Stream::FrameGrabContext* context)
{
    // Also while a capture end waits for a callback: nothing would fill the frame.
    if (!mFrameCallbacks.Running())
        return llk::kClosed;
    if (!context || !context->frame || !context->semaphore)
        return llk::kInvalidArgument;
    StreamBuffer* buffer = Find(context->frame);
    if (!buffer)
        return llk::kNotFound;
    if (buffer->Waiter())
        return llk::kAlreadyPresent;
    // The completion belongs to the callback. OnNewBuffer clears the stored callback when it posts
    // it, so the pending count covers the time after that.
    if (buffer->CallbackPending() || buffer->callback)
        return 13;
    if (buffer->consumed)
        return llk::kAlreadyPresent;
    if (!buffer->queued && !buffer->completed)
        return llk::kNotFound;
    buffer->SetWaiter(context->semaphore, context->waitId);
    // The frame was filled before anyone waited, and no further event will come for it.
    if (buffer->completed)
        buffer->WakeWaiter();
    return 0;
}

// Covers both outcomes of a time-out racing a completion. If wait 7 is still registered, it is
// dropped. If the frame was filled first, consumedBy is 7 and the completion is released, so the
// next RegisterWaiter on that frame succeeds at once. A wait matching neither case changes nothing
// and still gives 0.
int32_t StreamActor::CancelWaiter(Request::Stream::FrameGrabContext* context)
{
    if (!context || !context->frame)
        return llk::kInvalidArgument;
    StreamBuffer* buffer = Find(context->frame);
    if (!buffer)
        return llk::kNotFound;
    if (buffer->Waiter() && buffer->WaitId() == context->waitId) {
        buffer->DropWaiter();
    } else if (buffer->consumed && context->waitId != 0 && buffer->consumedBy == context->waitId) {
        // The wait reports a time-out: the completion it was handed stays for the next wait.
        buffer->consumed = false;
        buffer->consumedBy = 0;
    }
    return 0;
}

int32_t StreamActor::AttachChunks(Request::Stream::ChunkDataContext* context)
{
    if (!context)
        return llk::kInvalidArgument;
    StreamBuffer* buffer = Find(context->frame);
    if (!buffer)
        return llk::kNotFound;
    if (!buffer->completed)
        return buffer->queued ? LrxErrorInUse : LrxErrorNoChunkData;
    if (buffer->queued)
        return LrxErrorInUse;
    // Counted before the chunk list is read, so that Queue and Revoke refuse the frame from now
    // until DetachChunks.
    ++buffer->chunkUsers;
    // Other kinds get no list, but the access stays counted and needs its detach too.
    if (mChunkAdapterKind != kProducerChunkList)
        return 0;
    // A failed attach is not followed by a detach, so it gives up its count itself.
    auto fail = [&](int32_t code) {
        --buffer->chunkUsers;
        return code;
    };
    GC_ERROR code = GC_ERR_SUCCESS;
    size_t count = 0;
    // Without an array the call only reports the number of chunks, which sizes the allocation
    // below.
    if (!Producer().DSGetBufferChunkData(mDataStream, buffer->handle, nullptr, &count, &code))
        return fail(code == GC_ERR_NO_DATA ? LrxErrorNoChunkData : LrxErrorParsingChunkData);
    if (count == 0)
        return fail(LrxErrorNoChunkData);
    std::unique_ptr<SINGLE_CHUNK_DATA[]> chunks(new (std::nothrow) SINGLE_CHUNK_DATA[count]);
    if (!chunks)
        return fail(LrxErrorResources);
    size_t filled = count;
    if (!Producer().DSGetBufferChunkData(mDataStream, buffer->handle, chunks.get(), &filled, &code))
        return fail(LrxErrorParsingChunkData);
    context->chunks = std::move(chunks);
    // Never more than the array holds: with room for 4, a reported 6 is cut to 4.
    context->count = std::min(filled, count);
    return 0;
}

// Empties the context even when the frame is no longer known, then gives up one access.
int32_t StreamActor::DetachChunks(Request::Stream::ChunkDataContext* context)
{
    if (!context)
        return llk::kInvalidArgument;
    context->chunks.reset();
    context->count = 0;
    StreamBuffer* buffer = Find(context->frame);
    if (!buffer)
        return llk::kNotFound;
    // Without this test a surplus detach would wrap the count from 0 to 4294967295, and the frame
    // could no longer be queued or revoked.
    if (buffer->chunkUsers > 0)
        --buffer->chunkUsers;
    return 0;
}

void StreamActor::OnEvent(uint64_t tag, const uint8_t* data, uint64_t size)
{
    if (tag == kNewBufferTag)
        OnNewBuffer(data, size);
    else
        DeliverModuleEvent(tag, data, size);
}

// Turns the producer's event into a completed frame: checks it, fills the frame record, updates
// the flags, then hands the completion to the waiter or the callback thread. Events that match no
// queued frame are dropped.
void StreamActor::OnNewBuffer(const uint8_t* data, uint64_t size)
{
    if (!IsEnabled() || !data || size != sizeof(EVENT_NEW_BUFFER_DATA) || !Owner())
        return;
    EVENT_NEW_BUFFER_DATA event;
    // Copied because the event arrives as plain bytes, with no promise of alignment.
    std::memcpy(&event, data, sizeof event);
    StreamBuffer* buffer = Find(static_cast<const LrxFrame*>(event.pUserPointer));
    // An event can be out of date: the frame may have been flushed since, or revoked and announced
    // again at the same address under another handle.
    if (!buffer || !buffer->queued || buffer->handle != event.BufferHandle)
        return;
    LrxFrame* frame = buffer->frame;
    // If the buffer cannot be queried the frame still completes, marked invalid, so its waiter or
    // callback is not left waiting.
    if (mBufferInfo.Query(Producer(), mDataStream, buffer->handle))
        FillFrameRecord(mBufferInfo.Facts(), frame);
    else
        frame->receiveStatus = LrxFrameStatusInvalid;
    buffer->completed = true;
    buffer->queued = false;
    buffer->WakeWaiter();
    // With no callback and no waiter the completion stays on the buffer until a later wait takes
    // it or the frame is queued again.
    if (!buffer->callback)
        return;
    buffer->consumed = true;
    buffer->consumedBy = 0;
    const LrxFrameCallback callback = buffer->callback;
    // Cleared before posting, so one queueing gives one call. The callback can then queue the
    // frame again with a callback of its own.
    buffer->callback = nullptr;
    mFrameCallbacks.Post(BufferProducer::Pending(buffer, mCamera, Owner()->Handle(), callback));
}

// Adds the listener, starts the acquisition, then starts the callback thread; a failure undoes the
// earlier steps. The listener comes first so that the first filled frame is not missed. Events are
// served on this same worker, so none reaches Post before the thread has started.
int32_t StreamActor::StartCapture()
{
    if (mFrameCallbacks.Running())
        return llk::kAlreadyPresent;
    // A callback of the last capture, ended on a callback thread, still runs.
    if (!mFrameCallbacks.Gone())
        return 13;
    if (!mOpen)
        return llk::kInvalidArgument;
    const uint32_t added = Host()->AddEvent(this, kNewBufferTag, mNewBufferEvent);
    if (added != llk::kOK)
        return static_cast<int32_t>(added);
    GC_ERROR code = GC_ERR_SUCCESS;
    if (!Producer().DSStartAcquisition(mDataStream, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE, &code)) {
        Host()->RemoveEvent(this, kNewBufferTag);
        return code == GC_ERR_INVALID_BUFFER ? LrxErrorInvalidBuffer : code;
    }
    if (!mFrameCallbacks.Start()) {
        Producer().DSStopAcquisition(mDataStream, ACQ_STOP_FLAGS_KILL);
        Host()->RemoveEvent(this, kNewBufferTag);
        return llk::kNoMemory;
    }
    return 0;
}

int32_t StreamActor::StopCapture(std::shared_future<void>* ended)
{
    if (!mFrameCallbacks.Exists())
        return llk::kAlreadyPresent;
    // Skipped when only the callback thread is left, as after OnDisable or an unfinished stop; the
    // producer is then not asked again. If the producer refuses to stop, the capture goes on with
    // its waits and callbacks untouched.
    if (mFrameCallbacks.Running()) {
        GC_ERROR code = GC_ERR_SUCCESS;
        if (!Producer().DSStopAcquisition(mDataStream, ACQ_STOP_FLAGS_KILL, &code))
            return code;
        Host()->RemoveEvent(this, kNewBufferTag);
    }
    // Nothing fills a frame any more: every wait ends now, a callback's own included, which the
    // wait for the callbacks that follow might otherwise never see end.
    EndWaits();
    mFrameCallbacks.RequestStop(ended);
    return mFrameCallbacks.JoinIfEnded() ? 0 : kStopInProgress;
}

// Ends the callback thread alone. With no thread there is nothing to wait for: the result is 0 and
// the caller's future is left as it was.
int32_t StreamActor::CallbacksEnd(std::shared_future<void>* ended)
{
    if (!ended)
        return llk::kInvalidArgument;
    if (!mFrameCallbacks.Exists())
        return 0;
    mFrameCallbacks.RequestStop(ended);
    return mFrameCallbacks.JoinIfEnded() ? 0 : kStopInProgress;
}

// Completes a stop that answered kStopInProgress. A thread already joined counts as success here,
// whereas StopCapture answers that nothing is running.
int32_t StreamActor::JoinCapture()
{
    if (!mFrameCallbacks.Exists())
        return 0;
    return mFrameCallbacks.JoinIfEnded() ? 0 : kStopInProgress;
}

} // namespace lrx::Stream
