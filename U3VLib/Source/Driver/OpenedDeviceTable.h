// The record of one opened device in the opened-device table, the lock
// object over the table's robust, process-shared, recursive pthread mutexes,
// and the helpers that make, lock and signal them.
//
// A robust or recursive pthread mutex belongs to the thread that locked it:
// a MutexLock is destroyed on the thread that acquired its mutex. A holder
// that died leaves the mutex to the next locker, which makes it consistent
// and uses the data it guards unchanged. Failures throw
// KPX::TransportLayer::Base::Exception (GC_ERR_ERROR unless noted).
#ifndef KPX_U3VLIB_DRIVER_OPENEDDEVICETABLE_H
#define KPX_U3VLIB_DRIVER_OPENEDDEVICETABLE_H

#include "Driver/LibUSBDriverHandler.h"

#include <boost/shared_ptr.hpp>
#include <cstddef>
#include <cstdint>
#include <pthread.h>
#include <string>

namespace KPX {
namespace U3VLib {
namespace LibUSB {

// Zero when free. Text fields hold the bytes followed by NULs; a text of
// exactly the field's size has no NUL.
struct DriverHandler::DeviceInfoStruct
{
    enum : uint32_t
    {
        InUse = 1u << 0,
        HasGUID = 1u << 1,
        HasFamilyName = 1u << 2,
        HasDeviceVersion = 1u << 3,
        HasManufacturerInfo = 1u << 4,
        HasSerialNumber = 1u << 5,
        HasUserDefinedName = 1u << 6
    };
    static constexpr std::size_t FieldSize = 128;

    uint32_t flags;
    pthread_mutex_t deviceMutex; // held by the list's worker while the device is open
    uint8_t busNumber;
    uint8_t deviceAddress;
    char modelName[FieldSize];
    char vendorName[FieldSize];
    char guid[FieldSize];
    char familyName[FieldSize];
    char deviceVersion[FieldSize];
    char manufacturerInfo[FieldSize];
    char serialNumber[FieldSize];
    char userDefinedName[FieldSize];
};

// Holds at most one table mutex; the destructor unlocks it.
class DriverHandler::MutexLock : public KPX::System::Object
{
public:
    MutexLock();
    ~MutexLock() override;
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

    void Lock(pthread_mutex_t* mutex);
    // 0 ms tries without waiting; otherwise waits up to ms on the monotonic
    // clock. False when the mutex was not obtained (it then holds nothing).
    // -1009 "No mutex passed." for null.
    bool TimedLock(pthread_mutex_t* mutex, uint64_t milliseconds);
    // Waits on a process-shared condition with the held mutex, without limit.
    void Wait(pthread_cond_t* condition);

private:
    // Makes a mutex whose holder died usable again.
    static void MakeConsistent(pthread_mutex_t* mutex);
    pthread_mutex_t* m_pMutex;
};

void InitSharedMutex(pthread_mutex_t& mutex);
boost::shared_ptr<DriverHandler::MutexLock> LockMutex(pthread_mutex_t* mutex);
// Empty when the mutex is held by another thread.
boost::shared_ptr<DriverHandler::MutexLock> TryLockMutex(pthread_mutex_t* mutex);
void NotifyCondition(pthread_cond_t* condition);

// Copies text (up to its first NUL) into a record field and pads with NULs.
// A longer text is cut at the last whole UTF-8 character that fits, so a
// camera with a long or non-Latin name can still be opened.
void CopyToRecordField(char (&field)[DriverHandler::DeviceInfoStruct::FieldSize], const std::string& text);
// The text of a field: up to the first NUL or the whole field.
std::string ReadRecordField(const char (&field)[DriverHandler::DeviceInfoStruct::FieldSize]);

} // namespace LibUSB
} // namespace U3VLib
} // namespace KPX

#endif
