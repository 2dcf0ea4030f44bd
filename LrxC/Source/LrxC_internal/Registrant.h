// What the handle registry reads and writes of a module's proxy: its handle word, its owner (the
// parent module's proxy) and its identifier. Proxies derive from it.
//
// Threads: the handle word is written by the library context under its lock and read anywhere.
#pragma once

#include "LrxC.h"
#include "llk/Object.h"

#include <atomic>

namespace lrx {

class pRegistrant : public llk::pObject
{
public:
    LrxHandle Handle() const { return mHandle.load(); }
    void SetHandle(LrxHandle handle) { mHandle.store(handle); }
    // The parent module's proxy (not retained), or none.
    virtual const llk::pObject* Owner() const { return nullptr; }
    // The module's identifier, or none.
    virtual const char* RegistryId() const { return nullptr; }

private:
    std::atomic<LrxHandle> mHandle{0};
};

} // namespace lrx
