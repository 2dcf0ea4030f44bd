// Scope guard of a KPX::System::Mutex that the guard does not own.
#pragma once

#include "KPX/System/Object.h"

#include <boost/date_time/posix_time/ptime.hpp>

namespace KPX {
namespace System {

class Mutex;

// Bound to one thread: the thread that made it protect a mutex releases it.
// Guards at most one mutex at one level of nesting; switching to another
// mutex releases the old one first, so no lock order between them arises.
class MutexGuard : public virtual Object
{
public:
    MutexGuard();
    explicit MutexGuard(Mutex* mutex);
    ~MutexGuard() override;

    MutexGuard(const MutexGuard&) = delete;
    MutexGuard& operator=(const MutexGuard&) = delete;

    // "No mutex passed." for null; the guard then keeps what it guarded.
    void Protect(Mutex* mutex);
    // On failure the guard guards nothing, also when it guarded another mutex.
    bool TryProtect(Mutex* mutex);
    bool TimedProtect(Mutex* mutex, const boost::posix_time::ptime& deadline);
    void Release();
    bool IsProtecting() const;

private:
    // Common steps before locking; true when mutex is already guarded.
    bool Prepare(Mutex* mutex);

    Mutex* m_pMutex;
};

} // namespace System
} // namespace KPX
