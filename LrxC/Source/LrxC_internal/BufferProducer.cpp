// The frame-callback thread of a stream.
#include "CallbackMarker.h"
#include "StreamActor.h"
#include "StreamBuffer.h"

#include <system_error>

namespace lrx::Stream {

using BufferProducer = StreamActorProxyInterface::BufferProducer;

BufferProducer::Pending::Pending(StreamBuffer* buffer, LrxHandle camera, LrxHandle stream, LrxFrameCallback callback)
    : mBuffer(llk::Retained(buffer)), mCamera(camera), mStream(stream), mCallback(callback)
{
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
    mBuffer->callbackPending = false;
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
    if (mState.load() != 0)
        return false;
    {
        std::lock_guard<std::mutex> guard(mMutex);
        // A holder of the last capture's signal sees it broken, not fulfilled.
        mSignal = std::promise<void>();
        mEnded = mSignal.get_future().share();
        mQueue.clear();
    }
    mState.store(1);
    try {
        mThread = std::thread(&BufferProducer::Run, this);
    } catch (const std::system_error&) {
        mState.store(0);
        return false;
    }
    return true;
}

void BufferProducer::Post(Pending&& pending)
{
    std::unique_lock<std::mutex> lock(mMutex);
    if (mState.load() != 1)
        return; // dropped here, outside the queue
    mQueue.push_back(std::move(pending));
    lock.unlock();
    mWake.notify_one();
}

bool BufferProducer::RequestStop(std::shared_future<void>* ended)
{
    std::deque<Pending> dropped;
    {
        std::lock_guard<std::mutex> guard(mMutex);
        int running = 1;
        if (!mState.compare_exchange_strong(running, 2) && running != 2 && running != 3)
            return false;
        dropped.swap(mQueue);
        if (ended)
            *ended = mEnded;
    }
    mWake.notify_all();
    return true;
}

bool BufferProducer::JoinIfEnded()
{
    if (mState.load() != 3)
        return false;
    if (mThread.joinable())
        mThread.join();
    mState.store(0);
    return true;
}

void BufferProducer::Stop()
{
    if (mState.load() == 0)
        return;
    RequestStop(nullptr);
    if (mThread.joinable()) {
        // A stream closed from its own frame callback cannot wait for itself.
        if (mThread.get_id() == std::this_thread::get_id())
            mThread.detach();
        else
            mThread.join();
    }
    mState.store(0);
}

void BufferProducer::Run()
{
    for (;;) {
        std::unique_lock<std::mutex> lock(mMutex);
        mWake.wait(lock, [&] { return mState.load() == 2 || !mQueue.empty(); });
        if (mState.load() == 2) {
            mState.store(3);
            mSignal.set_value();
            return;
        }
        Pending next(std::move(mQueue.front()));
        mQueue.pop_front();
        lock.unlock();
        next.Run();
    }
}

} // namespace lrx::Stream
