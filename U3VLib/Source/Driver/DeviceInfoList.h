// The device info list of a driver handler: the opened-device table (128
// records, change counter, table mutex and condition, enumeration mutex), the
// table watcher thread that turns every table change into a refresh request,
// and the worker thread on which device mutexes are locked and unlocked.
//
// Thread-safe. Held by the driver handler and by every device lock, so it
// lives until the handler is gone and the last opened device is closed.
#ifndef KPX_U3VLIB_DRIVER_DEVICEINFOLIST_H
#define KPX_U3VLIB_DRIVER_DEVICEINFOLIST_H

#include "Driver/OpenedDeviceTable.h"

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/future.hpp>
#include <boost/thread/thread.hpp>
#include <atomic>
#include <cstdint>
#include <set>

namespace KPX {
namespace Tools {
class MessageHandler;
}
namespace U3VLib {
namespace LibUSB {

class DriverHandler::DeviceInfoList : public virtual KPX::System::Object,
                                      public boost::enable_shared_from_this<DriverHandler::DeviceInfoList>
{
public:
    static constexpr int RecordCount = 128;
    static constexpr uint64_t EnumerationLimitMs = 4000;

    // Holds one record while its device is open; its destruction unlocks the
    // device mutex on the worker and frees the record.
    class DeviceLock : public KPX::System::Object
    {
    public:
        // -1009 "No shared device info list passed." without a list.
        DeviceLock(const boost::shared_ptr<DeviceInfoList>& list, int index);
        ~DeviceLock() override;
        // Takes the record's device mutex on the worker; the opening thread
        // holds the enumeration mutex.
        void Acquire();

    private:
        static void AcquireRecord(const boost::shared_ptr<boost::promise<boost::shared_ptr<MutexLock>>>& promise,
                                  pthread_mutex_t* mutex);
        static void ReleaseRecord(const boost::shared_ptr<boost::promise<void>>& promise,
                                  const boost::shared_ptr<boost::shared_ptr<MutexLock>>& lock);

        boost::shared_ptr<DeviceInfoList> m_pList;
        int m_index;
        boost::shared_ptr<MutexLock> m_pLock;
    };

    // -1009 "No thread state passed."; the table is zero-filled but not yet
    // initialised (Initialize does that).
    explicit DeviceInfoList(const boost::shared_ptr<ThreadState>& threadState);
    ~DeviceInfoList() override;
    DeviceInfoList(const DeviceInfoList&) = delete;
    DeviceInfoList& operator=(const DeviceInfoList&) = delete;

    // Initialises the table's mutexes and condition and starts the watcher.
    void Initialize();

    // Empty when the enumeration mutex was not obtained within 4000 ms.
    static boost::shared_ptr<MutexLock> LockEnumeration(DeviceInfoList* list);
    // Whether a thread is waiting for the enumeration mutex now: a pass that
    // holds it leaves its slow reads to a later pass.
    bool IsEnumerationWanted() const { return m_enumerationWaiters.load() != 0; }
    // Called by a pass before it lets go of the enumeration mutex: the
    // threads waiting for the mutex then have it before the next pass, which
    // would otherwise take it again before they wake, pass after pass.
    void LetWaitersFirst();
    // Under the thread state's mutex: whether a thread that a pass let go
    // first still waits for the enumeration mutex. Each has it or gives up
    // within 4000 ms, and notifies the thread state's condition then.
    bool IsYieldedTo() const;
    // Destroys the record's device mutex when in use, then zeroes it.
    static void CleanupDeviceInfo(DeviceInfoStruct& record);

    // Under the enumeration mutex: cleans every record whose holder is gone
    // and returns the (bus, address) pairs of the records still held.
    std::set<std::pair<uint8_t, uint8_t>> CleanStaleRecords();
    // Under the table mutex: one more change, broadcast.
    void CountChange();

    DeviceInfoStruct& GetRecord(int index) { return m_records[index]; }
    int32_t GetChangeCounter();

private:
    void WatchTable();

    // The opened-device table.
    int32_t m_changeCounter;
    pthread_mutex_t m_tableMutex; // protects: m_changeCounter, m_runState, m_lastSeen, m_seen
    pthread_cond_t m_tableCondition;
    pthread_mutex_t m_enumerationMutex; // protects: m_records (taking, filling, releasing)
    std::atomic<int> m_enumerationWaiters{0};
    // Under the thread state's mutex: each thread waiting for the enumeration
    // mutex holds a ticket, in the order they came; those up to m_firstUpTo
    // go before the next pass.
    uint64_t m_lastTicket;
    std::set<uint64_t> m_waitingTickets;
    uint64_t m_firstUpTo;
    DeviceInfoStruct m_records[RecordCount];

    int32_t m_runState; // 0 stopped, 1 running, 2 stop requested
    // Joined by the destructor: its last steps follow the stop it reports.
    boost::thread m_watcher;
    int32_t m_lastSeen;
    bool m_seen;
    bool m_initialized;
    boost::shared_ptr<ThreadState> m_pThreadState;
    boost::shared_ptr<KPX::Tools::MessageHandler> m_pWorker;
};

} // namespace LibUSB
} // namespace U3VLib
} // namespace KPX

#endif
