// A kit thread bound to the shared state of the object that runs it, so that the thread can end on
// its own after that object was destroyed on it.
#pragma once

#include "llk/Thread.h"

#include <memory>

namespace llk {

template <class Core, class Base = pThread> class pCoreThread : public Base
{
public:
    // Thread objects of this kind are only made through MakeOwned.
    uint32_t Init() override { return kNotSupported; }

    // New thread object of class T bound to the core; the caller owns its one reference.
    template <class T> static T* MakeOwned(const std::shared_ptr<Core>& core)
    {
        return tFactory::MakeOwned<T>([&core](T* thread) { return thread->Setup(core); });
    }

    uint32_t Setup(const std::shared_ptr<Core>& core)
    {
        mCore = core;
        return Base::Init();
    }

protected:
    std::shared_ptr<Core> mCore;
};

} // namespace llk
