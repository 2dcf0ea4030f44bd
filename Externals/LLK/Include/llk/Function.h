// A callable object: callback, context, default argument, last result and completion signal.
#pragma once

#include "llk/Semaphore.h"

#include <atomic>
#include <cstdint>

namespace llk {

// Callback of a cFunction: (context, argument) -> an object (borrowed or autoreleased) or null.
using tFunctionCallback = pObject* (*)(pObject* context, pObject* argument);

// Belongs to one thread at a time; the completion semaphore is the hand-over: a waiter reads
// Result after WaitDone returned 0. Context, argument and result are retained.
class cFunction : public pObject
{
public:
    // Empty callable (autoreleased); with the flag it also gets a completion semaphore.
    static cFunction* NewEmpty(bool withSemaphore);
    static cFunction* New(bool withSemaphore, tFunctionCallback callback, pObject* context,
                          pObject* argument);

    uint32_t Init() override { return kNotSupported; }
    ~cFunction() override;
    uint32_t ClassCode() const override { return kClassFunction; }
    const char* ClassName() const override { return "cFunction"; }

    // Replaces callback, context and argument, drops the result and clears done.
    void Set(tFunctionCallback callback, pObject* context, pObject* argument);
    // Runs the callback with the argument (null: the default one), keeps its result, sets done and
    // signals completion. Returns the kept result (borrowed).
    pObject* Invoke(pObject* argument);
    // 0 once completed (ms, 0 = no limit); 4 without a semaphore; 6 when the time runs out.
    uint32_t WaitDone(uint32_t milliseconds);
    // Releases context, argument and result, clears callback and done, resets completion.
    void Reset();

    tFunctionCallback Callback() const { return mCallback; }
    pObject* Context() const { return mContext; }
    pObject* Argument() const { return mArgument; }
    pObject* Result() const { return mResult; }
    bool IsDone() const { return mDone.load(std::memory_order_acquire); }
    bool IsWaitable() const { return mSemaphore != nullptr; }

private:
    uint32_t Setup(bool withSemaphore);

    tFunctionCallback mCallback = nullptr;
    pObject* mContext = nullptr;
    pObject* mArgument = nullptr;
    pObject* mResult = nullptr;
    cSemaphore* mSemaphore = nullptr;
    std::atomic<bool> mDone{false};
};

} // namespace llk
