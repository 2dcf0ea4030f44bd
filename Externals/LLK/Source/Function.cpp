/*
 * Packs a callback with its context and argument so that it can be run later, and keeps its
 * result. Set arms the object, Invoke runs the callback and marks it done, and Reset disarms it.
 * The optional semaphore mirrors the done flag as 0 or 1, which is what WaitDone waits on.
 */
#include "llk/Function.h"

namespace llk {

namespace {

// Stores a new reference in a field before letting go of the old one.
void Replace(pObject*& field, pObject* object)
{
    // Retaining first matters when both are the same object: releasing its last reference first
    // would destroy it.
    pObject* old = field;
    field = Retained(object);
    if (old)
        old->Release();
}

} // namespace

cFunction* cFunction::NewEmpty(bool withSemaphore)
{
    return tFactory::Make<cFunction>(
        [withSemaphore](cFunction* function) { return function->Setup(withSemaphore); });
}

cFunction* cFunction::New(bool withSemaphore, tFunctionCallback callback, pObject* context, pObject* argument)
{
    cFunction* function = NewEmpty(withSemaphore);
    if (function)
        function->Set(callback, context, argument);
    return function;
}

uint32_t cFunction::Setup(bool withSemaphore)
{
    if (!withSemaphore)
        return kOK;
    mSemaphore = Retained(cSemaphore::New());
    return mSemaphore ? kOK : kNoMemory;
}

cFunction::~cFunction()
{
    ReleaseField(mContext);
    ReleaseField(mArgument);
    ReleaseField(mResult);
    ReleaseField(mSemaphore);
}

void cFunction::Set(tFunctionCallback callback, pObject* context, pObject* argument)
{
    mCallback = callback;
    Replace(mContext, context);
    Replace(mArgument, argument);
    ReleaseField(mResult);
    if (mSemaphore)
        mSemaphore->Signal(0);
    mDone.store(false, std::memory_order_release);
}

// The returned result is held by this object's own reference, which the next Set, Reset, Invoke
// with a callback or destruction lets go of.
pObject* cFunction::Invoke(pObject* argument)
{
    if (mCallback) {
        pObject* result = mCallback(mContext, argument ? argument : mArgument);
        // A second run lets go of the first run's result instead of leaking it.
        Replace(mResult, result);
    }
    // Stored after the result, with release order, so that a thread that sees true through an
    // acquire load also sees mResult.
    mDone.store(true, std::memory_order_release);
    if (mSemaphore)
        mSemaphore->Signal(1);
    return mResult;
}

// Zero waits without limit; without a semaphore there is nothing to wait on, hence kBusy.
uint32_t cFunction::WaitDone(uint32_t milliseconds)
{
    if (!mSemaphore)
        return kBusy;
    if (milliseconds == 0)
        return mSemaphore->Wait(1);
    uint32_t remaining = milliseconds;
    return mSemaphore->WaitFor(1, remaining);
}

void cFunction::Reset()
{
    mCallback = nullptr;
    ReleaseField(mContext);
    ReleaseField(mArgument);
    ReleaseField(mResult);
    if (mSemaphore)
        mSemaphore->Signal(0);
    mDone.store(false, std::memory_order_release);
}

} // namespace llk
