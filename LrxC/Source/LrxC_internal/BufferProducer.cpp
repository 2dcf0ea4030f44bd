// The frame-callback thread of a stream.
#include "CallbackMarker.h"
#include "ExitingThread.h"
#include "KeptFrameThreads.h"
#include "StreamActor.h"
#include "StreamBuffer.h"

#include <system_error>
#include <utility>

namespace lrx::Stream {

using BufferProducer = StreamActorProxyInterface::BufferProducer;

namespace {

// The shared part of the frame-callback thread running on this thread, or null.
thread_local void* tRunningShared = nullptr;

} // namespace

BufferProducer::Pending::Pending(StreamBuffer* buffer, LrxHandle camera, LrxHandle stream, LrxFrameCallback callback)
    : mBuffer(llk::Retained(buffer)), mCamera(camera), mStream(stream), mCallback(callback)
{
    if (mBuffer)
        mBuffer->pendingCallbacks.fetch_add(1);
}

BufferProducer::Pending::Pending(Pending&& other) noexcept
    : mBuffer(other.mBuffer), mCamera(other.mCamera), mStream(other.mStream), mCallback(other.mCallback)
{
    other.mBuffer = nullptr;
}

BufferProducer::Pending::~Pending()
{
    if (!mBuffer)
        return;
    mBuffer->pendingCallbacks.fetch_sub(1);
    mBuffer->Release();
}

void BufferProducer::Pending::Run() const
{
    if (!mCallback || !mBuffer)
        return;
    SetCallbackMarker(kFrameThreadMarker);
    try {
        mCallback(mCamera, mStream, mBuffer->frame);
    } catch (...) {
        // An application callback that throws must not end the thread.
    }
    SetCallbackMarker(0);
}

BufferProducer::~BufferProducer()
{
    Stop();
}

bool BufferProducer::Start()
{
    Shared& shared = *mShared;
    if (shared.state.load() != 0)
        return false;
    {
        std::lock_guard<std::mutex> guard(shared.mutex);
        // A holder of the last capture's signal sees it broken, not fulfilled.
        shared.signal = std::promise<void>();
        shared.signalled = false;
        shared.ended = shared.signal.get_future().share();
        shared.queue.clear();
    }
    shared.state.store(1);
    try {
        mThread = std::thread(&BufferProducer::Run, mShared);
    } catch (const std::system_error&) {
        shared.state.store(0);
        return false;
    }
    return true;
}

void BufferProducer::Post(Pending&& pending)
{
    Shared& shared = *mShared;
    std::unique_lock<std::mutex> lock(shared.mutex);
    if (shared.state.load() != 1)
        return; // dropped here, outside the queue
    shared.queue.push_back(std::move(pending));
    lock.unlock();
    shared.wake.notify_one();
}

bool BufferProducer::RequestStop(std::shared_future<void>* ended)
{
    Shared& shared = *mShared;
    std::deque<Pending> dropped;
    {
        std::lock_guard<std::mutex> guard(shared.mutex);
        int running = 1;
        if (!shared.state.compare_exchange_strong(running, 2) && running != 2 && running != 3)
            return false;
        dropped.swap(shared.queue);
        if (ended)
            *ended = shared.ended;
    }
    shared.wake.notify_all();
    return true;
}

void BufferProducer::CountCallbackAsReturned()
{
    auto* shared = static_cast<Shared*>(tRunningShared);
    if (!shared)
        return;
    std::lock_guard<std::mutex> guard(shared->mutex);
    if (shared->signalled)
        return;
    shared->signalled = true;
    shared->signal.set_value();
}

bool BufferProducer::JoinIfEnded()
{
    if (mShared->state.load() >= 2 && mThread.joinable() && IsExitingThread(mThread.get_id())) {
        // Its callback is in the process's exit and never returns: the thread is left alive.
        KeepThread();
        return true;
    }
    if (mShared->state.load() != 3)
        return false;
    if (mThread.joinable())
        mThread.join();
    mShared->state.store(0);
    return true;
}

void BufferProducer::KeepThread()
{
    std::shared_future<void> ended;
    {
        std::lock_guard<std::mutex> guard(mShared->mutex);
        ended = mShared->ended;
    }
    KeptFrameThreads::Instance().Keep(std::move(mThread), std::move(ended));
    mShared = std::make_shared<Shared>();
}

void BufferProducer::Stop()
{
    if (mShared->state.load() == 0)
        return;
    std::shared_future<void> ended;
    RequestStop(&ended);
    // The exit-time stop joins a thread between callbacks (none starts any more), not one whose
    // callback runs.
    bool busy = false;
    if (RunsExitStop()) {
        std::lock_guard<std::mutex> guard(mShared->mutex);
        busy = mShared->busy;
    }
    if (mThread.joinable() && (mThread.get_id() == std::this_thread::get_id() || OnCallbackThread() || busy ||
                               IsExitingThread(mThread.get_id()))) {
        // A stream closed from its own frame callback cannot wait for itself, and one closed on
        // another callback thread, or by the exit-time stop, must not wait for a callback that may
        // wait for that one (or for what the exiting thread holds). The thread keeps the shared
        // part, asked to end, and leaves when its callback returns; the library's stop joins it
        // then (after the exit-time stop it is detached). A later start gets a part of its own.
        KeepThread();
        return;
    }
    // The callback that runs may call exit meanwhile: its signal then comes, its thread's end never.
    if (ended.valid())
        ended.wait();
    if (mThread.joinable() && IsExitingThread(mThread.get_id())) {
        KeepThread();
        return;
    }
    if (mThread.joinable())
        mThread.join();
    mShared->state.store(0);
}

void BufferProducer::Run(const std::shared_ptr<Shared>& owned)
{
    // Nothing of the owner after a callback: it may be gone when the callback returns.
    Shared& shared = *owned;
    tRunningShared = &shared;
    for (;;) {
        std::unique_lock<std::mutex> lock(shared.mutex);
        shared.busy = false;
        shared.wake.wait(lock, [&] { return shared.state.load() == 2 || !shared.queue.empty(); });
        if (shared.state.load() == 2) {
            shared.state.store(3);
            if (!shared.signalled) {
                shared.signalled = true;
                shared.signal.set_value();
            }
            tRunningShared = nullptr;
            return;
        }
        Pending next(std::move(shared.queue.front()));
        shared.queue.pop_front();
        shared.busy = true;
        lock.unlock();
        next.Run();
    }
}

} // namespace lrx::Stream
