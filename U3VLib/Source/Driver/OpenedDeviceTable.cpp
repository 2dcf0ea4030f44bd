/*
 * Wraps the POSIX mutexes and conditions shared between processes, and moves text in and out of
 * fixed-size record fields. InitSharedMutex makes a mutex robust, so when its holder dies the next
 * locker is told and MakeConsistent makes the mutex usable again. A MutexLock notes its mutex once
 * it has been acquired and unlocks it on destruction, so a failed attempt leaves nothing to
 * unlock. LockMutex and TryLockMutex hand such a lock out as a shared pointer.
 */
#include "Driver/OpenedDeviceTable.h"

#include "KPX/TransportLayer/Base/Exception.h"

#include <boost/format.hpp>
#include <cerrno>
#include <cstring>
#include <ctime>

namespace KPX {
namespace U3VLib {
namespace LibUSB {

using KPX::TransportLayer::Base::Exception;

namespace {

[[noreturn]] void ThrowResult(const char* format, int result)
{
    throw Exception((boost::format(format) % result).str(), GC_ERR_ERROR);
}

} // namespace

DriverHandler::MutexLock::MutexLock()
    : m_pMutex(nullptr)
{
}

DriverHandler::MutexLock::~MutexLock()
{
    if (m_pMutex != nullptr)
        pthread_mutex_unlock(m_pMutex);
}

// Called with the mutex held after its last owner died. Only the mutex is repaired; the data it
// protects may be half written. Unlocking it without this repair makes it permanently unusable for
// other lockers, which is the outcome when the call fails.
void DriverHandler::MutexLock::MakeConsistent(pthread_mutex_t* mutex)
{
    const int result = pthread_mutex_consistent(mutex);
    if (result != 0) {
        pthread_mutex_unlock(mutex);
        ThrowResult("Could not make mutex consistent (Result: %1%).", result);
    }
}

void DriverHandler::MutexLock::Lock(pthread_mutex_t* mutex)
{
    if (mutex == nullptr)
        throw Exception("No mutex passed.", GC_ERR_INVALID_PARAMETER);
    const int result = pthread_mutex_lock(mutex);
    if (result == EOWNERDEAD)
        MakeConsistent(mutex);
    else if (result != 0)
        ThrowResult("Could not lock mutex (Result: %1%).", result);
    m_pMutex = mutex;
}

// Zero means a single try without waiting. False covers other lock errors as well as a timeout;
// exceptions are kept for a null mutex, an unreadable clock and a failed repair.
bool DriverHandler::MutexLock::TimedLock(pthread_mutex_t* mutex, uint64_t milliseconds)
{
    if (mutex == nullptr)
        throw Exception("No mutex passed.", GC_ERR_INVALID_PARAMETER);
    int result;
    if (milliseconds == 0) {
        result = pthread_mutex_trylock(mutex);
    } else {
        // Monotonic, so that a clock step neither stretches nor cuts the wait.
        // The thread sanitizer does not see pthread_mutex_clocklock: under it
        // the same wait runs on the realtime clock.
#if defined(LORIX_SANITIZE_thread)
        const clockid_t clock = CLOCK_REALTIME;
#else
        const clockid_t clock = CLOCK_MONOTONIC;
#endif
        timespec deadline;
        if (clock_gettime(clock, &deadline) != 0)
            ThrowResult("Could not get time (Result: %1%).", errno);
        // The nanoseconds must stay below one second or the deadline is invalid, so the excess is
        // carried. From 700000000 ns, a wait of 1500 ms sums to 1200000000, which adds 2 seconds
        // and leaves 200000000 ns.
        const uint64_t nanoseconds = static_cast<uint64_t>(deadline.tv_nsec) + (milliseconds % 1000) * 1000000;
        deadline.tv_sec += static_cast<time_t>(milliseconds / 1000 + nanoseconds / 1000000000);
        deadline.tv_nsec = static_cast<long>(nanoseconds % 1000000000);
#if defined(LORIX_SANITIZE_thread)
        result = pthread_mutex_timedlock(mutex, &deadline);
#else
        result = pthread_mutex_clocklock(mutex, clock, &deadline);
#endif
    }
    if (result == EOWNERDEAD)
        MakeConsistent(mutex);
    else if (result != 0)
        return false;
    m_pMutex = mutex;
    return true;
}

// Needs a mutex already locked through this object; it is released during the wait and held again
// on return. Wake-ups can be spurious, so the caller has to test its own condition again.
void DriverHandler::MutexLock::Wait(pthread_cond_t* condition)
{
    const int result = pthread_cond_wait(condition, m_pMutex);
    if (result == EOWNERDEAD)
        MakeConsistent(m_pMutex);
    else if (result != 0)
        ThrowResult("Could not wait for condition (Result: %1%).", result);
}

void InitSharedMutex(pthread_mutex_t& mutex)
{
    pthread_mutexattr_t attribute;
    if (pthread_mutexattr_init(&attribute) != 0)
        throw Exception("Could not init mutex attribute.\n", GC_ERR_ERROR);
    // Destroys the attribute on each way out, errors included. An initialised mutex no longer
    // depends on it.
    struct AttributeGuard
    {
        pthread_mutexattr_t* attribute;
        ~AttributeGuard() { pthread_mutexattr_destroy(attribute); }
    } guard{&attribute};
    if (pthread_mutexattr_setpshared(&attribute, PTHREAD_PROCESS_SHARED) != 0)
        throw Exception("Could not set mutex attribute shared.\n", GC_ERR_ERROR);
    if (pthread_mutexattr_setrobust(&attribute, PTHREAD_MUTEX_ROBUST) != 0)
        throw Exception("Could not set mutex attribute robust.\n", GC_ERR_ERROR);
    // Lets a thread that holds the mutex lock it again, with one unlock due for each lock.
    if (pthread_mutexattr_settype(&attribute, PTHREAD_MUTEX_RECURSIVE) != 0)
        throw Exception("Could not set mutex attribute recursive.\n", GC_ERR_ERROR);
    const int result = pthread_mutex_init(&mutex, &attribute);
    if (result != 0)
        ThrowResult("Could not init mutex (Result: %1%).", result);
}

boost::shared_ptr<DriverHandler::MutexLock> LockMutex(pthread_mutex_t* mutex)
{
    boost::shared_ptr<DriverHandler::MutexLock> lock(new DriverHandler::MutexLock());
    lock->Lock(mutex);
    return lock;
}

// Returns an empty pointer when the mutex could not be had at once.
boost::shared_ptr<DriverHandler::MutexLock> TryLockMutex(pthread_mutex_t* mutex)
{
    boost::shared_ptr<DriverHandler::MutexLock> lock(new DriverHandler::MutexLock());
    if (!lock->TimedLock(mutex, 0))
        lock.reset();
    return lock;
}

void NotifyCondition(pthread_cond_t* condition)
{
    const int result = pthread_cond_broadcast(condition);
    if (result != 0)
        ThrowResult("Could not notify condition (Result: %1%).", result);
}

void CopyToRecordField(char (&field)[DriverHandler::DeviceInfoStruct::FieldSize], const std::string& text)
{
    const std::size_t size = sizeof field;
    // Text after an embedded null is cut off, as a reader of the field would stop there.
    std::size_t length = ::strnlen(text.c_str(), text.size());
    if (length > size) {
        length = size;
        // Back to the start of the character that crosses the end.
        while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80)
            --length;
    }
    std::memcpy(field, text.data(), length);
    // Clears what an earlier, longer text left behind. A text that fills the field gets no
    // terminator.
    std::memset(field + length, 0, size - length);
}

// The length is bounded by the field because a full one has no terminating null.
std::string ReadRecordField(const char (&field)[DriverHandler::DeviceInfoStruct::FieldSize])
{
    return std::string(field, ::strnlen(field, sizeof field));
}

} // namespace LibUSB
} // namespace U3VLib
} // namespace KPX
