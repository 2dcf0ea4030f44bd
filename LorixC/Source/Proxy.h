// lrx::pProxy: the base of every object an application names by a handle (supervisor, system,
// interface, camera and ancillary-data proxies). This holds what the handle registry needs:
// the parent (the id string of interfaces, cameras and ancillary data; retained), the owner
// context, the aggregate (not retained) and the handle given by the registry.
//
// Threads: the handle is written by the registry under the library context's mutex and may be
// read from any thread.
#pragma once

#include "llk/Object.h"

#include <atomic>
#include <cstdint>

namespace lrx {

class cAggregate;

class pProxy : public llk::pObject
{
public:
    uint32_t Init() override { return llk::kNotSupported; }
    ~pProxy() override;
    // Stores the three, retaining the parent: 0.
    virtual uint32_t Init(void* owner, llk::pObject* parent, cAggregate* aggregate);
    virtual uint64_t GetHandle() const { return mHandle.load(); }

    llk::pObject* Parent() const { return mParent; }
    void* Owner() const { return mOwner; }
    cAggregate* Aggregate() const { return mAggregate; }
    // Used by the registry only.
    void SetHandle(uint64_t handle) { mHandle.store(handle); }

protected:
    pProxy() = default;

private:
    llk::pObject* mParent = nullptr;
    void* mOwner = nullptr;
    cAggregate* mAggregate = nullptr;
    std::atomic<uint64_t> mHandle{0};
};

} // namespace lrx
