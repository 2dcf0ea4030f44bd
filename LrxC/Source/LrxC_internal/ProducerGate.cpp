#include "ProducerGate.h"

namespace lrx {

ProducerGate& ProducerGate::Instance()
{
    // Kept for good: a thread may pass the gate during the process's end, after static destructors.
    static ProducerGate* gate = new ProducerGate();
    return *gate;
}

bool ProducerGate::Enter()
{
    mInside.fetch_add(1);
    if (!mClosed.load())
        return true;
    Leave();
    return false;
}

void ProducerGate::Leave()
{
    if (mInside.fetch_sub(1) != 1 || !mClosed.load())
        return;
    std::lock_guard<std::mutex> guard(mMutex);
    mLeft.notify_all();
}

void ProducerGate::Close()
{
    mClosed.store(true);
    std::unique_lock<std::mutex> lock(mMutex);
    mLeft.wait(lock, [this] { return mInside.load() == 0; });
}

} // namespace lrx
