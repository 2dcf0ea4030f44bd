/*
 * Hands out handles built from a running serial and maps each to its object until it is removed,
 * passing over serials still in use.
 */
#include "ChunkAccessHandleRegistry.h"

#include "HandleEncoding.h"

#include <new>

namespace lrx {

void cChunkAccessHandleRegistry::Advance()
{
    // Zero is never a serial: after kSerialMask the counter starts again at 1.
    mCounter = mCounter + 1 > kSerialMask ? 1 : mCounter + 1;
}

LrxHandle cChunkAccessHandleRegistry::Insert(llk::pObject* object)
{
    std::lock_guard<std::mutex> lock(mMutex);
    // Bounded by the number of entries: at most that many candidates are taken.
    LrxHandle candidate = MakeHandle(kKindChunkAccess, mCounter);
    while (mObjects.count(candidate) != 0) {
        Advance();
        candidate = MakeHandle(kKindChunkAccess, mCounter);
    }
    try {
        mObjects.emplace(candidate, object);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    Advance();
    return candidate;
}

llk::pObject* cChunkAccessHandleRegistry::Find(LrxHandle handle)
{
    // The lock covers the lookup only and does not keep the returned object alive, so its owner
    // must remove the handle before the object goes.
    std::lock_guard<std::mutex> lock(mMutex);
    const auto found = mObjects.find(handle);
    return found == mObjects.end() ? nullptr : found->second;
}

void cChunkAccessHandleRegistry::Remove(LrxHandle handle)
{
    std::lock_guard<std::mutex> lock(mMutex);
    mObjects.erase(handle);
}

void cChunkAccessHandleRegistry::Clear()
{
    std::lock_guard<std::mutex> lock(mMutex);
    mObjects.clear();
}

} // namespace lrx
