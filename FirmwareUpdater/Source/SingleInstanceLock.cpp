/*
 * Uses an exclusive flock on a shared-memory descriptor to let one holder at a time proceed. The
 * constructor only opens the object; Init takes the lock and waits for it, TryInit takes it or
 * gives up at once. Lock and TryLock pair the two steps, so a non-empty pointer from them already
 * holds the lock, which lasts until that object is destroyed.
 */
#include "SingleInstanceLock.h"

#include "KPX/System/Exception.h"
#include "KPX/System/StaticData.h"

#include <boost/format.hpp>
#include <boost/make_shared.hpp>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

SingleInstanceLock::SingleInstanceLock(const std::string& name) : m_nDescriptor(-1), m_bLocked(false)
{
    // O_CLOEXEC keeps the descriptor out of programs started with exec; a copy there would keep
    // the lock held after this process has ended.
    const int descriptor = shm_open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (descriptor < 0)
        throw KPX::System::Exception((boost::format("Could not open shared memory (Result: %1%).") % errno).str());
    // Somebody else's object would let its owner hold our lock for ever.
    struct stat status;
    int error = 0;
    if (fstat(descriptor, &status) != 0)
        error = errno;
    else if (status.st_uid != geteuid())
        error = EACCES;
    if (error != 0) {
        // The destructor does not run for a constructor that throws, so the descriptor is closed
        // by hand. The cause is already in error, since close may change errno.
        close(descriptor);
        throw KPX::System::Exception((boost::format("Could not open shared memory (Result: %1%).") % error).str());
    }
    m_nDescriptor = descriptor;
}

SingleInstanceLock::~SingleInstanceLock()
{
    if (m_nDescriptor >= 0) {
        if (m_bLocked)
            flock(m_nDescriptor, LOCK_UN);
        close(m_nDescriptor);
        m_nDescriptor = -1;
    }
}

std::string SingleInstanceLock::PerUserName(const std::string& name)
{
    return name + "-" + std::to_string(static_cast<unsigned long>(geteuid()));
}

boost::shared_ptr<SingleInstanceLock> SingleInstanceLock::TryLock(const std::string& name)
{
    boost::shared_ptr<SingleInstanceLock> lock = boost::make_shared<SingleInstanceLock>(name);
    if (!lock->TryInit())
        return boost::shared_ptr<SingleInstanceLock>();
    return lock;
}

boost::shared_ptr<SingleInstanceLock> SingleInstanceLock::Lock(const std::string& name)
{
    boost::shared_ptr<SingleInstanceLock> lock = boost::make_shared<SingleInstanceLock>(name);
    lock->Init();
    return lock;
}

void SingleInstanceLock::Init()
{
    int result;
    do {
        // A signal can end the wait with EINTR, which is no failure, so the call is repeated.
        result = flock(m_nDescriptor, LOCK_EX);
    } while (result != 0 && errno == EINTR);
    if (result != 0)
        throw KPX::System::Exception((boost::format("Could not lock shared memory (Result: %1%).") % result).str());
    m_bLocked = true;
}

bool SingleInstanceLock::TryInit()
{
    if (flock(m_nDescriptor, LOCK_EX | LOCK_NB) != 0)
        return false;
    m_bLocked = true;
    return true;
}
