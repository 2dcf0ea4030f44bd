// Temporary feature-access handles (kind 8) for the length of a chunk-access callback. Handles
// rise from 0x8000000000000001 for the library's life; two callbacks running at once on two
// cameras always get two different handles.
//
// Threads: any; every operation, lookups included, runs under the registry's mutex.
#pragma once

#include "LrxC.h"

#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace llk {
class pObject;
}

namespace lrx {

class cChunkAccessHandleRegistry
{
public:
    // The new handle, or 0 when memory runs out. The object is not retained.
    LrxHandle Insert(llk::pObject* object);
    llk::pObject* Find(LrxHandle handle);
    void Remove(LrxHandle handle);
    void Clear();

private:
    void Advance(); // needs mMutex

    std::mutex mMutex;
    std::unordered_map<LrxHandle, llk::pObject*> mObjects; // guarded by mMutex
    uint64_t mCounter = 1;                                  // guarded by mMutex
};

} // namespace lrx
