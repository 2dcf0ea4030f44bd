/*
 * Keeps the table of opened devices, in which a locked device mutex marks a record as held and a
 * record whose mutex can be taken counts as stale. Table changes go through CountChange, which
 * raises a counter and wakes WatchTable, and that thread then requests a refresh. Device mutexes
 * are locked and unlocked through jobs on the worker, while the calling thread waits on a future.
 * Initialize must run before anything takes one of the mutexes. Where both are needed, the
 * enumeration mutex is taken before the table mutex.
 */
#include "Driver/DeviceInfoList.h"

#include "KPX/System/Exception.h"
#include "KPX/System/MutexGuard.h"
#include "KPX/Tools/Logger.h"
#include "KPX/Tools/MessageHandler.h"
#include "KPX/TransportLayer/Base/Exception.h"

#include <boost/bind/bind.hpp>
#include <boost/make_shared.hpp>
#include <boost/format.hpp>
#include <boost/thread/thread.hpp>
#include <cstring>

namespace KPX {
namespace U3VLib {
namespace LibUSB {

using KPX::TransportLayer::Base::Exception;

// Only zero-fills the mutexes and starts no watcher. m_initialized stays false, which tells the
// destructor that there is no table mutex to lock and no watcher to stop.
DriverHandler::DeviceInfoList::DeviceInfoList(const boost::shared_ptr<ThreadState>& threadState)
    : m_changeCounter(0)
    , m_lastTicket(0)
    , m_firstUpTo(0)
    , m_runState(0)
    , m_lastSeen(0)
    , m_seen(false)
    , m_initialized(false)
    , m_pThreadState(threadState)
{
    if (!threadState)
        throw Exception("No thread state passed.", GC_ERR_INVALID_PARAMETER);
    std::memset(&m_tableMutex, 0, sizeof m_tableMutex);
    std::memset(&m_tableCondition, 0, sizeof m_tableCondition);
    std::memset(&m_enumerationMutex, 0, sizeof m_enumerationMutex);
    std::memset(m_records, 0, sizeof m_records);
    m_pWorker.reset(new KPX::Tools::MessageHandler());
}

DriverHandler::DeviceInfoList::~DeviceInfoList()
{
    // Becomes true only when there was no watcher to stop or the watcher has reported its end. If
    // the stop request throws, it stays false and the thread is not joined, as that join might
    // never return.
    bool stopped = !m_initialized;
    if (m_initialized) {
        try {
            boost::shared_ptr<MutexLock> lock = LockMutex(&m_tableMutex);
            if (m_runState != 0) {
                // 2 asks WatchTable to stop and it answers with 0. The loop is needed because the
                // same condition also signals table changes.
                m_runState = 2;
                NotifyCondition(&m_tableCondition);
                while (m_runState != 0)
                    lock->Wait(&m_tableCondition);
            }
            stopped = true;
        } catch (const KPX::System::Exception& exception) {
            KPX::Tools::Logger::Log(exception.ToString());
        }
    }
    // The watcher still unlocks after it reported its stop: it ends before the library that holds
    // its code may be unloaded.
    if (!stopped || m_watcher.get_id() == boost::this_thread::get_id())
        m_watcher.detach();
    else if (m_watcher.joinable())
        m_watcher.join();
    // Joins the worker; the table's mutexes stay as they are (no thread uses them now).
    m_pWorker.reset();
}

void DriverHandler::DeviceInfoList::Initialize()
{
    std::memset(&m_tableMutex, 0, sizeof m_tableMutex);
    std::memset(&m_tableCondition, 0, sizeof m_tableCondition);
    std::memset(&m_enumerationMutex, 0, sizeof m_enumerationMutex);
    std::memset(m_records, 0, sizeof m_records);
    m_changeCounter = 0;
    // Counts the finished stages so that a failure undoes just those. If the enumeration mutex
    // fails, step is 2 and both the condition and the table mutex are destroyed; if the condition
    // fails, step is 1 and only the table mutex is.
    int step = 0;
    try {
        InitSharedMutex(m_tableMutex);
        step = 1;
        pthread_condattr_t attribute;
        if (pthread_condattr_init(&attribute) != 0)
            throw Exception("Could not init condition attribute.\n", GC_ERR_ERROR);
        if (pthread_condattr_setpshared(&attribute, PTHREAD_PROCESS_SHARED) != 0) {
            pthread_condattr_destroy(&attribute);
            throw Exception("Could not set cond attribute shared.\n", GC_ERR_ERROR);
        }
        const int result = pthread_cond_init(&m_tableCondition, &attribute);
        // The attribute is needed only during the init call, so it is destroyed before the result
        // is checked and does not leak on failure.
        pthread_condattr_destroy(&attribute);
        if (result != 0)
            throw Exception((boost::format("Could not init condition (Result: %1%).") % result).str(), GC_ERR_ERROR);
        step = 2;
        InitSharedMutex(m_enumerationMutex);
    } catch (...) {
        if (step >= 2)
            pthread_cond_destroy(&m_tableCondition);
        if (step >= 1)
            pthread_mutex_destroy(&m_tableMutex);
        std::memset(&m_tableMutex, 0, sizeof m_tableMutex);
        std::memset(&m_tableCondition, 0, sizeof m_tableCondition);
        std::memset(&m_enumerationMutex, 0, sizeof m_enumerationMutex);
        throw;
    }
    // Both values are set before the thread starts: WatchTable stops at once if it finds a run
    // state other than 1. No lock is needed, as the watcher does not exist yet.
    m_initialized = true;
    m_runState = 1;
    m_watcher = boost::thread(boost::bind(&DeviceInfoList::WatchTable, this));
}

// Registers the caller as a waiter, then tries for the mutex within the time limit. The Waiting
// object is destroyed after the attempt, so when its ticket disappears the thread either holds the
// mutex or has given up.
boost::shared_ptr<DriverHandler::MutexLock> DriverHandler::DeviceInfoList::LockEnumeration(DeviceInfoList* list)
{
    boost::shared_ptr<MutexLock> lock(new MutexLock());
    struct Waiting
    {
        DeviceInfoList& list;
        uint64_t ticket;
        explicit Waiting(DeviceInfoList& waitedFor) : list(waitedFor)
        {
            KPX::System::MutexGuard guard(&list.m_pThreadState->mutex);
            // The first ticket is 1, so the initial m_firstUpTo of 0 gives nobody precedence.
            ticket = ++list.m_lastTicket;
            list.m_waitingTickets.insert(ticket);
            ++list.m_enumerationWaiters;
        }
        ~Waiting()
        {
            --list.m_enumerationWaiters;
            KPX::System::MutexGuard guard(&list.m_pThreadState->mutex);
            list.m_waitingTickets.erase(ticket);
            // Only a ticket that was let first can be holding up a pass. With m_firstUpTo at 7,
            // tickets 6 and 7 notify when they leave, while 9 does not.
            if (ticket <= list.m_firstUpTo)
                list.m_pThreadState->condition.NotifyAll();
        }
    } waiting(*list);
    if (!lock->TimedLock(&list->m_enumerationMutex, EnumerationLimitMs))
        lock.reset();
    return lock;
}

// Covers every ticket issued so far but none issued later, so newcomers cannot hold off the next
// pass without end. Takes the thread state's mutex itself, whereas IsYieldedTo expects the caller
// to hold it.
void DriverHandler::DeviceInfoList::LetWaitersFirst()
{
    KPX::System::MutexGuard guard(&m_pThreadState->mutex);
    if (!m_waitingTickets.empty())
        m_firstUpTo = m_lastTicket;
}

bool DriverHandler::DeviceInfoList::IsYieldedTo() const
{
    // The set is ordered, so checking the smallest ticket is enough. With tickets 6 and 9 waiting
    // and m_firstUpTo at 7 this is true; once 6 has left, it is false.
    return !m_waitingTickets.empty() && *m_waitingTickets.begin() <= m_firstUpTo;
}

// The caller holds the enumeration mutex, and the device mutex must be unlocked, since a locked
// one may not be destroyed. An unused record has no initialised mutex, hence the test. Zeroing
// clears InUse and so frees the slot.
void DriverHandler::DeviceInfoList::CleanupDeviceInfo(DeviceInfoStruct& record)
{
    if (record.flags & DeviceInfoStruct::InUse)
        pthread_mutex_destroy(&record.deviceMutex);
    std::memset(&record, 0, sizeof record);
}

std::set<std::pair<uint8_t, uint8_t>> DriverHandler::DeviceInfoList::CleanStaleRecords()
{
    std::set<std::pair<uint8_t, uint8_t>> open;
    bool cleaned = false;
    for (DeviceInfoStruct& record : m_records) {
        if (!(record.flags & DeviceInfoStruct::InUse))
            continue;
        // The returned lock is a temporary that is gone once the condition is evaluated, so the
        // mutex is unlocked again before CleanupDeviceInfo destroys it.
        if (TryLockMutex(&record.deviceMutex)) {
            // Nobody holds the record any more: its holder died or its release
            // could not take the enumeration mutex.
            CleanupDeviceInfo(record);
            cleaned = true;
        } else {
            open.insert(std::make_pair(record.busNumber, record.deviceAddress));
        }
    }
    // One change is counted however many records were cleaned, so the watcher is not woken for
    // each of them.
    if (cleaned)
        CountChange();
    return open;
}

void DriverHandler::DeviceInfoList::CountChange()
{
    boost::shared_ptr<MutexLock> lock = LockMutex(&m_tableMutex);
    ++m_changeCounter;
    NotifyCondition(&m_tableCondition);
}

int32_t DriverHandler::DeviceInfoList::GetChangeCounter()
{
    boost::shared_ptr<MutexLock> lock = LockMutex(&m_tableMutex);
    return m_changeCounter;
}

// Holds the table mutex except while it waits or requests a refresh. The first round always
// requests one, because m_seen is still false.
void DriverHandler::DeviceInfoList::WatchTable()
{
    try {
        boost::shared_ptr<MutexLock> lock = LockMutex(&m_tableMutex);
        for (;;) {
            if (m_runState != 1) {
                m_runState = 0;
                NotifyCondition(&m_tableCondition);
                // Only the unlock follows: the destructor joins the thread once it reads 0.
                return;
            }
            if (m_seen && m_changeCounter == m_lastSeen) {
                lock->Wait(&m_tableCondition);
                continue;
            }
            // Stored before the unlock, so changes made during the request are not lost. If the
            // counter goes from 5 to 8 meanwhile, the next round sees the difference and makes one
            // more request for all three.
            m_lastSeen = m_changeCounter;
            m_seen = true;
            lock.reset();
            RequestRefresh(m_pThreadState);
            lock = LockMutex(&m_tableMutex);
        }
    } catch (const KPX::System::Exception& exception) {
        KPX::Tools::Logger::Log(exception.ToString());
    }
}

// ---- DeviceLock -------------------------------------------------------------

DriverHandler::DeviceInfoList::DeviceLock::DeviceLock(const boost::shared_ptr<DeviceInfoList>& list, int index)
    : m_pList(list)
    , m_index(index)
{
    // The index must lie in 0 to 127, because Acquire and the destructor use it directly on
    // m_records.
    if (!list)
        throw Exception("No shared device info list passed.", GC_ERR_INVALID_PARAMETER);
}

// Must not be called on the worker, which would then wait for a job that only it can run. The
// record's device mutex must already be initialised.
void DriverHandler::DeviceInfoList::DeviceLock::Acquire()
{
    // Recursive: the opening thread holds it already.
    const boost::shared_ptr<MutexLock> enumeration = LockEnumeration(m_pList.get());
    const auto promise = boost::make_shared<boost::promise<boost::shared_ptr<MutexLock>>>();
    boost::unique_future<boost::shared_ptr<MutexLock>> future = promise->get_future();
    boost::shared_ptr<MutexLock> lock;
    try {
        m_pList->m_pWorker->AddMessage(
            boost::bind(&DeviceLock::AcquireRecord, promise, &m_pList->m_records[m_index].deviceMutex));
        // Waits for the job and rethrows what AcquireRecord caught; the handler turns any failure
        // into one exception type.
        lock = future.get();
    } catch (...) {
        throw Exception("Error while trying to get device lock.", GC_ERR_ERROR);
    }
    // The job only tries the mutex, so an empty lock means that it could not be taken at that
    // moment.
    if (!lock)
        throw Exception("Could not get device lock.", GC_ERR_ERROR);
    // Stored before the change is counted, so the destructor still releases the record if
    // CountChange throws.
    m_pLock = lock;
    m_pList->CountChange();
}

// Passes an exception on through the promise, so it surfaces in the waiting thread and not on the
// worker.
void DriverHandler::DeviceInfoList::DeviceLock::AcquireRecord(
    const boost::shared_ptr<boost::promise<boost::shared_ptr<MutexLock>>>& promise, pthread_mutex_t* mutex)
{
    if (!promise)
        return;
    try {
        promise->set_value(TryLockMutex(mutex));
    } catch (...) {
        promise->set_exception(boost::current_exception());
    }
}

void DriverHandler::DeviceInfoList::DeviceLock::ReleaseRecord(
    const boost::shared_ptr<boost::promise<void>>& promise, const boost::shared_ptr<boost::shared_ptr<MutexLock>>& lock)
{
    // The worker locked the device mutex, so the worker unlocks it.
    lock->reset();
    // Signalled after the unlock, so the destructor can destroy the mutex as soon as its wait
    // returns.
    promise->set_value();
}

DriverHandler::DeviceInfoList::DeviceLock::~DeviceLock()
{
    if (!m_pLock)
        return; // the acquisition failed: the opening cleans the record itself
    // Nothing may escape a destructor, so failures are only logged.
    try {
        const boost::shared_ptr<MutexLock> enumeration = LockEnumeration(m_pList.get());
        const auto promise = boost::make_shared<boost::promise<void>>();
        boost::unique_future<void> future = promise->get_future();
        // The job, not this thread, must drop the last reference.
        const auto box = boost::make_shared<boost::shared_ptr<MutexLock>>();
        // The swap empties m_pLock, and the job resets the pointer inside the box, so the
        // reference to the box kept here no longer holds the lock.
        box->swap(m_pLock);
        m_pList->m_pWorker->AddMessage(boost::bind(&DeviceLock::ReleaseRecord, promise, box));
        future.get();
        // Without the enumeration mutex the record must not be touched. It stays in use with its
        // device mutex unlocked, which is how CleanStaleRecords recognises and frees it later.
        if (enumeration) {
            CleanupDeviceInfo(m_pList->m_records[m_index]);
            m_pList->CountChange();
        }
    } catch (const KPX::System::Exception& exception) {
        KPX::Tools::Logger::Log(exception.ToString());
    } catch (...) {
        KPX::Tools::Logger::Log("Unknown exception.");
    }
}

} // namespace LibUSB
} // namespace U3VLib
} // namespace KPX
