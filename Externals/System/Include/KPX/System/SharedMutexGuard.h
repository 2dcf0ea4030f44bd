// Scope guard that keeps the guarded mutex alive through its shared pointer.
#pragma once

#include "KPX/System/Object.h"

#include <boost/shared_ptr.hpp>

namespace KPX {
namespace System {

class Lockable;
class Mutex;

// Bound to one thread: destroy or release it on the thread that locked.
// Guards at most one mutex at one level of nesting.
class SharedMutexGuard : public virtual Object
{
public:
    // Guards nothing until Protect.
    SharedMutexGuard();
    // "No mutex passed." for an empty pointer.
    explicit SharedMutexGuard(const boost::shared_ptr<Mutex>& mutex);
    // "No lockable object passed." for an empty pointer; locks GetMutex().
    explicit SharedMutexGuard(const boost::shared_ptr<const Lockable>& object);
    ~SharedMutexGuard() override;

    SharedMutexGuard(const SharedMutexGuard&) = delete;
    SharedMutexGuard& operator=(const SharedMutexGuard&) = delete;

    // The mutex already guarded is not locked again; another one is released first.
    void Protect(const boost::shared_ptr<Mutex>& mutex);
    void Release();
    bool IsProtecting() const;

private:
    boost::shared_ptr<Mutex> m_pMutex;
};

} // namespace System
} // namespace KPX
