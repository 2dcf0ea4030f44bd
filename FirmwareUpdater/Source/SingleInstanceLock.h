// Keeps a second updater of the same user from running: an exclusive flock on
// a named shared-memory object that is never sized, mapped or removed. The
// lock goes with the descriptor, also when the process dies. GUI thread only.
#pragma once

#include "KPX/System/Object.h"

#include <boost/shared_ptr.hpp>

#include <string>

class SingleInstanceLock : public virtual KPX::System::Object
{
public:
    // Opens (creating, mode 0600) the object of that name. "Could not open
    // shared memory (Result: %1%)." with errno; an object owned by another
    // user is refused with EACCES.
    explicit SingleInstanceLock(const std::string& name);
    ~SingleInstanceLock() override;
    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

    // The name with the user's id appended, so that users do not exclude each other.
    static std::string PerUserName(const std::string& name);

    // The locked object, or an empty pointer while another process holds it.
    static boost::shared_ptr<SingleInstanceLock> TryLock(const std::string& name);
    // Waits until the lock is free.
    static boost::shared_ptr<SingleInstanceLock> Lock(const std::string& name);
    // "Could not lock shared memory (Result: %1%)." when flock fails.
    void Init();
    bool TryInit();

private:
    int m_nDescriptor;
    bool m_bLocked;
};
