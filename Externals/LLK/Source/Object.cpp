#include "llk/Object.h"

#include "ForkSteps.h"
#include "RecursiveMutex.h"
#include "llk/AutoreleasePool.h"
#include "llk/Memory.h"
#include "llk/Runtime.h"
#include "llk/String.h"

#include <atomic>
#include <cstdint>
#include <pthread.h>

namespace llk {
namespace {

// The one object lock. Before load-time set-up counting runs unlocked: only one thread can be
// running then. It is never destroyed: at a process's exit the threads of the module that holds
// the kit may still count (a call on another thread, a frame callback that called exit while a
// shutdown waits for it), and an unloaded module's lock goes with its memory.
// protects: the reference count of every pObject
pthread_mutex_t gObjectLock;
std::atomic<bool> gObjectLockExists{false};
tStaticRecord gObjectLockStatic;

void MakeObjectLock(void*)
{
    if (InitRecursiveMutex(&gObjectLock) == 0)
        gObjectLockExists = true;
}

// Made before the module's other statics (see the runtime record); no clean-up destroys it.
__attribute__((constructor(101))) void MakeObjectLockAtLoad()
{
    StaticInit(&gObjectLockStatic, MakeObjectLock, nullptr, nullptr);
}

inline bool Lock()
{
    if (!gObjectLockExists.load(std::memory_order_acquire))
        return false;
    pthread_mutex_lock(&gObjectLock);
    return true;
}

inline void Unlock(bool locked)
{
    if (locked)
        pthread_mutex_unlock(&gObjectLock);
}

} // namespace

void ObjectLockAtFork(eForkStep step)
{
    switch (step) {
    case eForkStep::kBefore:
        pObject::LockObjects(true);
        break;
    case eForkStep::kParent:
        pObject::LockObjects(false);
        break;
    case eForkStep::kChild:
        if (gObjectLockExists.load(std::memory_order_acquire))
            RenewRecursiveMutexInChild(&gObjectLock);
        break;
    }
}

uint32_t pObject::Init()
{
    return kOK;
}

pObject::~pObject() = default;

uint32_t pObject::ClassCode() const
{
    return kClassObject;
}

const char* pObject::ClassName() const
{
    return "pObject";
}

cString* pObject::Describe() const
{
    cString* text = cString::NewWithCapacity(64);
    if (!text)
        return nullptr;
    // The address goes through an integer of the conversion's own width.
    text->Format("<%s: 0x%lX>", ClassName(), static_cast<unsigned long>(reinterpret_cast<uintptr_t>(this)));
    text->UpdateLength();
    return text;
}

pObject* pObject::Retain()
{
    const bool locked = Lock();
    ++mCount;
    Unlock(locked);
    return this;
}

void pObject::Release()
{
    const bool locked = Lock();
    const bool last = mCount <= 1;
    if (!last)
        --mCount;
    Unlock(locked);
    if (last)
        delete this;
}

uint32_t pObject::RetainCount() const
{
    const bool locked = Lock();
    const int64_t count = mCount;
    Unlock(locked);
    return static_cast<uint32_t>(count);
}

pObject* pObject::Autorelease()
{
    cAutoreleasePool::Add(this);
    return this;
}

void pObject::LockObjects(bool lock)
{
    if (!gObjectLockExists.load(std::memory_order_acquire))
        return;
    if (lock)
        pthread_mutex_lock(&gObjectLock);
    else
        pthread_mutex_unlock(&gObjectLock);
}

void* pObject::operator new(std::size_t size) noexcept
{
    return Allocate(size, true);
}

void pObject::operator delete(void* block) noexcept
{
    Free(block, 0);
}

} // namespace llk
