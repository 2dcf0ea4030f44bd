// lrx::cGenTL: one producer file found at start-up, held by the library's producer map: its
// full path, and once loaded its aggregate and system proxy (both retained).
//
// Ownership: New returns an autoreleased record or null. Threads: guarded by the API mutex.
#pragma once

#include "llk/Object.h"

namespace llk {
class cString;
}

namespace lrx {

class cAggregate;
class pProxy;

class cGenTL : public llk::pObject
{
    friend struct llk::tFactory;

public:
    // Path "directory/file".
    static cGenTL* New(const char* directory, const char* file);
    uint32_t Init() override { return llk::kNotSupported; }
    ~cGenTL() override;

    llk::cString* Path() const { return mPath; }
    cAggregate* Aggregate() const { return mAggregate; }
    pProxy* SystemProxy() const { return mSystemProxy; }
    void SetAggregate(cAggregate* aggregate);
    void SetSystemProxy(pProxy* proxy);

private:
    cGenTL() = default;
    llk::cString* mPath = nullptr;
    cAggregate* mAggregate = nullptr;
    pProxy* mSystemProxy = nullptr;
};

} // namespace lrx
