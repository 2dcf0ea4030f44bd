// lrx::Stream::StreamActor: the actor of one opened GenTL data stream. On its producer's
// scheduler it announces, revokes and queues the application's frames, starts and stops the
// acquisition, reads each completed buffer into its frame record, wakes the frame's waiter and
// hands frames with a callback to the stream's frame-callback thread.
//
// Ownership: made by New (autoreleased); its proxy holds it. Threads: Init and Open on the
// creating thread before any request; Shutdown once the actor is halted; everything else on the
// actor's worker. The frame-callback thread only runs the application's callbacks.
// Codes: internal (2 memory, 5 frame not announced here, 11 capture not running or no proxy,
// 12 refused, 13 frame busy or capture running, 17 done already, 19 stop in progress) or GenTL
// codes, and the API codes -41, -34, -27, -26 and -14.
#pragma once

#include "Actor.h"
#include "BufferFacts.h"
#include "GenTL.h"
#include "StreamRequests.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

namespace llk {
class cObjectMap;
class cString;
} // namespace llk

namespace lrx {

class cAggregate;

namespace Stream {

constexpr uint32_t kClassStreamActor = 0x2000000D;
// Listener tag of the new-buffer event.
constexpr uint64_t kNewBufferTag = 2;
// The stop was asked for while a frame callback still runs.
constexpr int32_t kStopInProgress = 19;

class StreamBuffer;

// The access modes a camera opening hands its streams: full, read or exclusive.
bool IsAccessType(uint32_t accessType);

// What the stream's proxy runs on the actor through generic requests (request id 17).
class StreamActorProxyInterface : public EnableableActor
{
public:
    // The frame-callback thread: it runs the callbacks of completed frames one after another, in
    // completion order. States: 0 no thread, 1 running, 2 stop requested, 3 ended.
    // Threads: Post from the actor's worker; the rest from whoever starts and stops captures.
    class BufferProducer
    {
    public:
        // One completed frame whose callback has not run. It counts among the frame's pending
        // callbacks from its making to its dropping, which also lets the frame go.
        class Pending
        {
        public:
            Pending(StreamBuffer* buffer, LrxHandle camera, LrxHandle stream, LrxFrameCallback callback);
            Pending(Pending&& other) noexcept;
            Pending& operator=(Pending&&) = delete;
            Pending(const Pending&) = delete;
            ~Pending();
            void Run() const;

        private:
            StreamBuffer* mBuffer; // retained
            LrxHandle mCamera;
            LrxHandle mStream;
            LrxFrameCallback mCallback;
        };

        BufferProducer() = default;
        BufferProducer(const BufferProducer&) = delete;
        BufferProducer& operator=(const BufferProducer&) = delete;
        // Stops and joins a thread still there.
        ~BufferProducer();

        // A new thread with a new completion signal: false when it cannot be started.
        bool Start();
        // Appends while running (and wakes the thread); otherwise the completion is dropped.
        void Post(Pending&& pending);
        // Asks the thread to end and drops the completions not started; `ended` gets the signal
        // the thread fulfils when it ends. False when no thread runs.
        bool RequestStop(std::shared_future<void>* ended);
        // Joins an ended thread (state 0 again); false while it still runs. A thread whose
        // callback runs the process's exit counts as ended: it is kept, never joined.
        bool JoinIfEnded();
        // RequestStop and join, whatever the thread is doing; on a callback thread (this one's or
        // another's), and in the exit-time stop while a callback runs, the thread is left to end by
        // itself instead, kept for the library's stop (KeptFrameThreads).
        void Stop();
        // At the process's exit inside a frame callback, on that callback's thread: the callback
        // counts as returned, and every wait for it (the signal) ends now.
        static void CountCallbackAsReturned();
        bool Exists() const { return mShared->state.load() != 0; }
        // Started and not asked to stop: completions are still taken.
        bool Running() const { return mShared->state.load() == 1; }
        // No thread, or an ended one now joined.
        bool Gone() { return !Exists() || JoinIfEnded(); }

    private:
        // What the thread shares with its owner. A stream whose last reference goes in one of its
        // own frame callbacks is destroyed on this thread, which then still has to leave its loop.
        struct Shared
        {
            std::mutex mutex; // protects: queue, signal, signalled, busy, ended
            std::condition_variable wake;
            std::deque<Pending> queue;
            std::atomic<int> state{0};
            std::promise<void> signal;
            bool signalled = false; // by the thread's end, or by the exit in its callback
            bool busy = false;      // a callback runs
            std::shared_future<void> ended;
        };

        // Hands the thread, asked to stop, to KeptFrameThreads; a later start gets a shared part
        // of its own.
        void KeepThread();
        // `shared` is the thread's own copy, made when the thread starts.
        static void Run(const std::shared_ptr<Shared>& shared);

        std::shared_ptr<Shared> mShared = std::make_shared<Shared>();
        std::thread mThread;
    };

    // Capture start (the proxy has set the camera's parameters locked).
    virtual int32_t StartCapture() = 0;
    // Capture end: stops the acquisition, ends every frame wait of the stream (-19) and drops the
    // callbacks not started, all without waiting; then 0 stopped, 17 not running, 19 a callback
    // still runs (`ended` then tells when it has finished, and JoinCapture ends the stop), or the
    // producer's code. A stop left unfinished by an end on a callback thread answers 19 again.
    virtual int32_t StopCapture(std::shared_future<void>* ended) = 0;
    virtual int32_t JoinCapture() = 0;
};

class StreamActor final : public StreamActorProxyInterface
{
    friend struct llk::tFactory;

public:
    static StreamActor* New();
    ~StreamActor() override;
    uint32_t ClassCode() const override { return kClassStreamActor; }
    const char* ClassName() const override { return "StreamActor"; }

    using pActor::Init;
    // 0; 17 initialised already; 12 shut down or no proxy or aggregate; 2 no memory.
    uint32_t Init(pProxy* proxy, cAggregate* aggregate);
    // Opens the data stream, registers its new-buffer event and makes its features.
    int32_t Open(llk::cString* identifier, void* device, uint32_t accessType, LrxHandle camera,
                 uint32_t chunkAdapterKind);

    void Shutdown() override;
    void* ModuleHandle() const override { return mOpen ? mDataStream : nullptr; }
    FeatureDataResult CreateFeatureData(uint32_t openMode) override;
    void OnEvent(uint64_t tag, const uint8_t* data, uint64_t size) override;
    bool OnRequest(llk::cRequest* request) override;
    bool CanEnable(llk::cRequest*) override { return mOpen; }
    void OnDisable() override;

    int32_t StartCapture() override;
    int32_t StopCapture(std::shared_future<void>* ended) override;
    int32_t JoinCapture() override;
    // Asks the frame-callback thread to end: 0 once it has (joined), else kStopInProgress and
    // `ended` tells when its running callback has returned. No producer call.
    int32_t CallbacksEnd(std::shared_future<void>* ended);

protected:
    StreamActor() = default;

private:
    int32_t ServeFrameRequest(uint32_t tag, void* data);
    int32_t Announce(LrxFrame* frame);
    int32_t AnnounceWithProducer(StreamBuffer* buffer);
    int32_t Revoke(StreamBuffer* buffer);
    int32_t RevokeAll();
    int32_t Queue(Request::Stream::FrameQueueContext* context);
    int32_t Flush();
    // Ends every registered wait without a frame.
    void EndWaits();
    int32_t RegisterWaiter(Request::Stream::FrameGrabContext* context);
    int32_t CancelWaiter(Request::Stream::FrameGrabContext* context);
    int32_t AttachChunks(Request::Stream::ChunkDataContext* context);
    int32_t DetachChunks(Request::Stream::ChunkDataContext* context);
    void OnNewBuffer(const uint8_t* data, uint64_t size);
    StreamBuffer* Find(const LrxFrame* frame) const;
    // Takes the frame out of the frame table, the frame registry and the announced list.
    void Forget(StreamBuffer* buffer);
    // The frame of a revoked producer buffer back as the caller announced it: no buffer, the size
    // it asked for.
    void GiveBackFrame(StreamBuffer* buffer);
    void Close();
    const cProducer& Producer() const;

    cAggregate* mAggregate = nullptr; // retained
    bool mInitialised = false;
    bool mOpen = false;
    bool mShutDown = false;
    DS_HANDLE mDataStream = nullptr;
    EVENT_HANDLE mNewBufferEvent = nullptr;
    llk::cObjectMap* mFrames = nullptr; // frame address -> StreamBuffer
    LrxHandle mCamera = 0;
    uint32_t mChunkAdapterKind = 0;
    uint32_t mAccessType = 0;
    BufferInfoTable mBufferInfo;
    BufferProducer mFrameCallbacks;
};

} // namespace Stream
} // namespace lrx
