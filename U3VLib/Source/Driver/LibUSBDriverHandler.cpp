/*
 * Runs the handler's life: start-up, the enumeration loop, the device lists given to callers, and
 * shutdown. A hot-plug event does no enumeration itself; it sets a flag in the shared thread state
 * and wakes the loop, which makes the pass. Passes fill the published devices that GetDeviceList
 * copies and that RestoreAccessStatus corrects when a device closes. Create has to succeed before
 * a list can be fetched, because it makes the device list mutex and the first pass.
 */
#include "Driver/LibUSBDriverHandler.h"

#include "Driver/DeviceData.h"
#include "Driver/DeviceInfoList.h"
#include "Driver/DeviceObjects.h"
#include "KPX/System/MutexGuard.h"
#include "KPX/System/SharedMutexGuard.h"
#include "KPX/Tools/Logger.h"
#include "KPX/TransportLayer/Base/Exception.h"
#include "KPX/USBTools/LibUSB/Library.h"
#include "KPX/USBTools/LibUSB/PnPRegistration.h"

#include <algorithm>
#include <boost/bind/bind.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/thread/thread.hpp>
#include <chrono>

namespace KPX {
namespace U3VLib {
namespace LibUSB {

using KPX::TransportLayer::Base::Exception;

namespace {

constexpr uint32_t DefaultTransferSize = 262144;
constexpr int64_t ThreadStateLimitUs = 4000000;

// The timed waits take an absolute UTC time, so a relative limit is added to the present: 4000000
// gives a point four seconds ahead. A value of zero or below gives a time already reached.
boost::posix_time::ptime UtcIn(int64_t microseconds)
{
    return boost::posix_time::microsec_clock::universal_time() + boost::posix_time::microseconds(microseconds);
}

} // namespace

DriverHandler::ThreadState::ThreadState()
    : state(0)
    , refreshPending(false)
{
}

DriverHandler::ThreadState::~ThreadState()
{
    // A holder may still be leaving its critical section.
    KPX::System::MutexGuard guard(&mutex);
}

DriverHandler::DriverHandler()
    : m_pThreadState(new ThreadState())
    , m_maxTransferSize(0)
    , m_maxTransferCount(0)
    , m_maxTransferCountEventChannel(0)
    , m_enumerationInterval(0)
    , m_extraReceiveTimeout(0)
    , m_sendTimeout(0)
    , m_pSelf(new DriverHandler*(this))
    , m_pSelfMutex(new KPX::System::Mutex())
{
}

DriverHandler::~DriverHandler()
{
    {
        KPX::System::MutexGuard guard(&m_pThreadState->mutex);
        // State 0 means the thread was not started, as after a failed Create, so there is nothing
        // to wait for. The thread is detached, so this exchange stands in for a join: 2 asks it to
        // leave its loop and 0 is its answer. The wait is repeated because hot-plug requests
        // notify the same condition.
        if (m_pThreadState->state != 0) {
            m_pThreadState->state = 2;
            m_pThreadState->condition.NotifyAll();
            while (m_pThreadState->state != 0)
                m_pThreadState->condition.Wait(m_pThreadState->mutex);
        }
    }
    {
        // Devices still open no longer reach back into this handler.
        KPX::System::MutexGuard guard(m_pSelfMutex.get());
        *m_pSelf = nullptr;
    }
    m_pDeviceInfoList.reset();
    // The registration is dropped before the library that issued it.
    m_pRegistration.reset();
    m_pLibrary.reset();
}

void DriverHandler::Create(const std::string& prefix, uint32_t maxTransferSize, uint32_t maxTransferCount,
                           uint32_t maxTransferCountEventChannel, uint32_t enumerationInterval,
                           uint32_t extraReceiveTimeout, uint32_t sendTimeout)
{
    // Checked before any member is changed. The other two maxima may be 0, which selects the
    // built-in transfer size and count.
    if (maxTransferCountEventChannel == 0)
        throw Exception("Invalid maximum transfer count for event channel passed.", GC_ERR_INVALID_PARAMETER);
    boost::shared_ptr<DeviceInfoList> list(new DeviceInfoList(m_pThreadState));
    list->Initialize();
    m_pDeviceInfoList = list;
    m_pDeviceListMutex.reset(new KPX::System::Mutex());

    m_prefix = prefix;
    m_maxTransferSize = maxTransferSize;
    m_maxTransferCount = maxTransferCount;
    m_maxTransferCountEventChannel = maxTransferCountEventChannel;
    m_enumerationInterval = enumerationInterval;
    m_extraReceiveTimeout = extraReceiveTimeout;
    m_sendTimeout = sendTimeout;

    m_pLibrary = KPX::USBTools::LibUSB::Library::Create();
    if (!m_pLibrary)
        throw Exception("Could not allocate libusb library.", GC_ERR_ERROR);
    if (m_pLibrary->IsHotplugSupported()) {
        // The callback owns the thread state and knows nothing of the handler, so a call that
        // arrives late still finds a live mutex and condition.
        const boost::shared_ptr<ThreadState> threadState = m_pThreadState;
        m_pRegistration = m_pLibrary->RegisterPnP(
            KPX::USBTools::LibUSB::Library::HotplugCallback([threadState](bool, boost::shared_ptr<KPX::USBTools::LibUSB::DeviceInfo>) {
                RequestRefresh(threadState);
            }));
        if (!m_pRegistration)
            throw Exception("Could not register for libusb PnP event.", GC_ERR_ERROR);
    }

    // Requests that arrive before the state becomes 1 are dropped by RequestRefresh. They are not
    // lost for good, since the thread's first turn makes a pass at once.
    RefreshDeviceList();

    // Held to the end of the function: the new thread waits for this mutex and then finds state 1.
    // Were the state set later, the thread could see 0 and end at once.
    KPX::System::MutexGuard guard(&m_pThreadState->mutex);
    m_pThreadState->state = 1;
    boost::thread(boost::bind(&DriverHandler::EnumerationThread, this)).detach();
}

boost::shared_ptr<KPX::U3VLib::DeviceList> DriverHandler::GetDeviceList(bool* changed)
{
    KPX::System::SharedMutexGuard guard(m_pDeviceListMutex);
    boost::shared_ptr<DeviceList> list(new DeviceList());
    list->Reserve(m_publishedDevices.size());
    for (const auto& entry : m_publishedDevices)
        if (entry.second)
            list->Add(entry.first, entry.second);
    if (changed != nullptr) {
        // Unequal sizes settle the answer and keep the parallel walk from running past the end of
        // the second map. Both maps are sorted by ID, so equal contents pair up. The test for
        // emptiness comes before Compare, so neither side is empty there. The baseline moves only
        // when the caller asks for the flag.
        bool differs = m_publishedDevices.size() != m_lastHandedOut.size();
        for (auto a = m_publishedDevices.begin(), b = m_lastHandedOut.begin();
             !differs && a != m_publishedDevices.end(); ++a, ++b)
            differs = a->first != b->first || !a->second != !b->second ||
                      (a->second && a->second->Compare(*b->second, true) != 0);
        *changed = differs;
        m_lastHandedOut = m_publishedDevices;
    }
    return list;
}

DriverHandler::DeviceChangeSignal& DriverHandler::GetDeviceChangeSignal()
{
    return m_deviceChangeSignal;
}

uint32_t DriverHandler::GetTransferSize(
    const boost::shared_ptr<KPX::USBTools::LibUSB::EndpointDescriptor>& endpoint) const
{
    if (!endpoint)
        throw Exception("No endpoint descriptor passed.", GC_ERR_INVALID_PARAMETER);
    if (m_maxTransferSize == 0)
        return DefaultTransferSize;
    const uint32_t packet = (*endpoint)->wMaxPacketSize;
    // Identification refuses such endpoints; this keeps the rounding safe.
    if (packet == 0)
        throw Exception("Invalid maximum packet size of endpoint.", GC_ERR_ERROR);
    // Raising the maximum to one packet first keeps the result above zero. With packets of 1024, a
    // maximum of 100000 gives 99328 (97 packets), and a maximum of 500 gives 1024.
    const uint32_t size = std::max(m_maxTransferSize, packet);
    return size - size % packet;
}

void DriverHandler::RequestRefresh(const boost::shared_ptr<ThreadState>& threadState)
{
    if (!threadState)
        return;
    KPX::System::MutexGuard guard;
    // The wait is bounded so that the library's thread is not held up for long. A request that
    // times out is dropped, and the periodic pass finds the change instead.
    if (!guard.TimedProtect(&threadState->mutex, UtcIn(ThreadStateLimitUs)))
        return;
    // A burst of events sets the flag once and so leads to one pass.
    if (threadState->state == 1 && !threadState->refreshPending) {
        threadState->refreshPending = true;
        threadState->condition.NotifyAll();
    }
}

void DriverHandler::EnumerationThread()
{
    // Not owned: the handler keeps both until this thread reports its stop,
    // so that no release of theirs is left to this thread after the
    // handler's has returned and the producer may have been unloaded.
    ThreadState* const threadState = m_pThreadState.get();
    if (threadState == nullptr) {
        KPX::Tools::Logger::Log("No thread sync object found.");
        return;
    }
    const DeviceInfoList* const list = m_pDeviceInfoList.get();
    typedef std::chrono::steady_clock Clock;
    // Already due, so the first turn of the loop makes a pass.
    Clock::time_point deadline = Clock::now();
    KPX::System::MutexGuard guard(&threadState->mutex);
    while (threadState->state == 1) {
        const Clock::time_point now = Clock::now();
        if (list && list->IsYieldedTo()) {
            // Woken when they have had the enumeration mutex or given up.
            threadState->condition.TimedWait(threadState->mutex,
                                             UtcIn(DeviceInfoList::EnumerationLimitMs * 1000));
        } else if (now >= deadline || threadState->refreshPending) {
            // Cleared before the pass, so that an event arriving while it runs sets the flag again
            // and causes another. The mutex is released meanwhile because the pass takes the
            // enumeration mutex, which comes first in the lock order.
            threadState->refreshPending = false;
            // Counted from the start of the pass: with an interval of 1000 ms, a pass of 300 ms
            // leaves a wait of 700 ms.
            deadline = now + std::chrono::milliseconds(m_enumerationInterval);
            guard.Release();
            RefreshDeviceList();
            guard.Protect(&threadState->mutex);
            // A camera whose details failed (at start-up too) is read again
            // when its pause is over, not a whole interval later.
            deadline = std::min(deadline, Clock::time_point(Clock::duration(m_retryDue.load())));
        } else {
            const int64_t wait = std::chrono::duration_cast<std::chrono::microseconds>(deadline - now).count();
            threadState->condition.TimedWait(threadState->mutex, UtcIn(wait));
        }
    }
    // The destructor goes on as soon as the guard lets the mutex go, so no member of the handler
    // may be used after this point.
    threadState->state = 0;
    threadState->condition.NotifyAll();
}

void DriverHandler::RestoreAccessStatus(const std::string& id, uint32_t openStatus, uint32_t previousStatus)
{
    KPX::System::SharedMutexGuard guard(m_pDeviceListMutex);
    const AccessStatusMap::iterator entry = m_accessStatus.find(id);
    if (entry != m_accessStatus.end())
        m_accessStatus.erase(entry);
    const PublishedDevices::iterator published = m_publishedDevices.find(id);
    // The status is put back only while the info still shows the one set by the open; a different
    // value, set since then, is kept.
    if (published != m_publishedDevices.end() && published->second &&
        published->second->GetAccessStatus() == openStatus) {
        published->second->SetAccessStatus(previousStatus);
        m_restored.insert(id);
    }
}

} // namespace LibUSB
} // namespace U3VLib
} // namespace KPX
