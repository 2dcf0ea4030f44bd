/*
 * Runs a libusb context and carries its hot-plug events to registered callbacks. An event passes
 * through two threads: the event thread, on which libusb reports it, looks up the shared
 * DeviceInfo and queues a message, and the message handler's thread then calls the registrations.
 * One libusb callback serves all registrations; it is installed with the first and removed with
 * the last. The destructor stops the event thread before it closes the context.
 */
#include "KPX/USBTools/LibUSB/Library.h"

#include "KPX/System/MutexGuard.h"
#include "KPX/System/SharedMutexGuard.h"
#include "KPX/Tools/MessageHandler.h"
#include "KPX/USBTools/LibUSB/DeviceInfo.h"
#include "KPX/USBTools/LibUSB/DeviceInfoList.h"
#include "KPX/USBTools/LibUSB/PnPRegistration.h"

#include "LibUSBError.h"
#include "ProcessWideLock.h"
#include "WorkerRelease.h"

#include <boost/bind/bind.hpp>
#include <boost/thread/thread.hpp>

#include <vector>

namespace KPX {
namespace USBTools {
namespace LibUSB {

Library::DeviceInfoPool::DeviceInfoPool() = default;

Library::DeviceInfoPool::~DeviceInfoPool() = default;

boost::shared_ptr<DeviceInfo> Library::DeviceInfoPool::GetDeviceInfo(const boost::shared_ptr<Library>& library,
                                                                      libusb_device* device)
{
    if (!library || device == nullptr)
        ThrowUnknown();
    // Held over both look-up and creation, so two threads asking for one device get the same
    // object. A new key starts as an empty weak pointer, whose lock fails just as an expired one's
    // does.
    KPX::System::MutexGuard guard(&m_mutex);
    boost::weak_ptr<DeviceInfo>& entry = m_devices[device];
    if (boost::shared_ptr<DeviceInfo> living = entry.lock())
        return living;
    boost::shared_ptr<DeviceInfo> info(new DeviceInfo(library, device));
    entry = info;
    return info;
}

Library::Library()
    : m_pContext(nullptr), m_pEventMutex(new KPX::System::Mutex()), m_runState(2), m_hotplugHandle(0)
{
}

boost::shared_ptr<Library> Library::Create()
{
    // Owned from the start, so a later failure is cleaned up by the destructor, which leaves
    // libusb alone while m_pContext is null.
    boost::shared_ptr<Library> library(new Library(), &ReleaseOffWorker<Library>);
    library->m_pDeviceInfoPool.reset(new DeviceInfoPool());
    libusb_context* context = nullptr;
    int result = 0;
    {
        const std::unique_lock<std::mutex> starting = LockProcessWideState();
        result = libusb_init(&context);
    }
    if (result != 0)
        ThrowResult("Could not initialize libusb (Result: %1%).", result);
    if (context == nullptr)
        ThrowUnknown();
    library->m_pContext = context;
    // These two exist only with hot-plug support and double as its flag: IsHotplugSupported tests
    // the handler, RegisterPnP the mutex.
    if (libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG) != 0) {
        library->m_pMessageHandler.reset(new KPX::Tools::MessageHandler());
        library->m_pRegistrationMutex.reset(new KPX::System::Mutex());
    }
    // Set before the thread starts: EventLoop would take the initial 2 for a stop request and
    // leave at once.
    library->m_runState = 0;
    try {
        // The thread gets a plain pointer. A shared one would keep the library alive for ever,
        // since only the destructor ends the loop.
        library->m_eventThread = boost::thread(boost::bind(&Library::EventLoop, library.get()));
    } catch (...) {
        // No thread runs: the destructor must not wait for its stop.
        library->m_runState = 2;
        throw;
    }
    return library;
}

Library::~Library()
{
    if (m_pContext != nullptr) {
        {
            KPX::System::SharedMutexGuard guard(m_pEventMutex);
            // A running library goes from 0 to 1 here and from 1 to 2 in EventLoop. The loop reads
            // the state only between libusb calls, so this wait can last about half a second.
            if (m_runState != 2) {
                m_runState = 1;
                m_condition.NotifyAll();
                while (m_runState != 2)
                    m_condition.Wait(*m_pEventMutex);
            }
        }
        // The thread still runs after it reported its stop: it ends before the library that holds
        // its code may be unloaded.
        if (m_eventThread.get_id() == boost::this_thread::get_id())
            m_eventThread.detach();
        else if (m_eventThread.joinable())
            m_eventThread.join();
        KPX::System::SharedMutexGuard guard(m_pEventMutex);
        const std::unique_lock<std::mutex> ending = LockProcessWideState();
        // The event loop passes this context to libusb, so the loop must have ended first.
        libusb_exit(m_pContext);
        m_pContext = nullptr;
    }
    m_registrations.clear();
    m_pRegistrationMutex.reset();
    m_pMessageHandler.reset();
    m_pDeviceInfoPool.reset();
}

bool Library::IsHotplugSupported() const
{
    return m_pMessageHandler != nullptr;
}

bool Library::IsOwnWorkerThread() const
{
    return IsWorkerThread(this);
}

libusb_context* Library::GetContext() const
{
    return m_pContext;
}

boost::shared_ptr<Library::DeviceInfoPool> Library::GetDeviceInfoPool() const
{
    return m_pDeviceInfoPool;
}

void Library::EventLoop()
{
    // A hot-plug arrival holds the library for a moment on this thread; when
    // that is the last reference, the library must end off this thread, as
    // its destructor waits for this loop.
    MarkWorkerThread(this);
    // The thread uses the event mutex through its own shared pointer: the
    // destructor may go on as soon as the state reads 2.
    const boost::shared_ptr<KPX::System::Mutex> mutex = m_pEventMutex;
    for (;;) {
        {
            KPX::System::SharedMutexGuard guard(mutex);
            if (m_runState != 0) {
                m_runState = 2;
                m_condition.NotifyAll();
                return;
            }
        }
        try {
            timeval timeout = {0, 500000};
            // Hot-plug callbacks run inside this call. The limit of 500000 microseconds bounds how
            // long an idle loop leaves a stop request unseen. An error result is ignored, and the
            // next round tries again.
            libusb_handle_events_timeout_completed(m_pContext, &timeout, nullptr);
        } catch (...) {
        }
    }
}

int LIBUSB_CALL Library::HotplugCallbackFunction(libusb_context*, libusb_device* device, libusb_hotplug_event event,
                                                 void* userData)
{
    if (device != nullptr && userData != nullptr)
        static_cast<Library*>(userData)->OnHotplugEvent(device, event);
    // 0 keeps the callback registered with libusb; 1 would remove it.
    return 0;
}

void Library::OnHotplugEvent(libusb_device* device, libusb_hotplug_event event)
{
    // This runs on the event thread inside libusb, so it only queues the work and lets no
    // exception out into C code. Once the library's last reference is gone, shared_from_this
    // throws and the event is dropped.
    try {
        const boost::shared_ptr<Library> self = shared_from_this();
        const boost::shared_ptr<DeviceInfo> info = m_pDeviceInfoPool->GetDeviceInfo(self, device);
        m_pMessageHandler->AddMessage(boost::bind(&Library::DispatchHotplugEvent, self, info, event));
    } catch (...) {
    }
}

void Library::DispatchHotplugEvent(const boost::shared_ptr<DeviceInfo>& device, libusb_hotplug_event event)
{
    MarkWorkerThread(this);
    if (!device)
        return;
    bool removed = false;
    if (event == LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED)
        removed = false;
    else if (event == LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT)
        removed = true;
    else
        return;
    // Held while the callbacks run, so a Deregister on another thread returns only after this
    // notification is finished. A thread that destroys a registration must therefore not hold a
    // lock that a callback needs.
    KPX::System::SharedMutexGuard guard(m_pRegistrationMutex);
    // A callback may drop its own or another registration: walk a snapshot,
    // and skip the entries that are gone by the time their turn comes.
    const std::vector<std::pair<const PnPRegistration*, HotplugCallback>> snapshot(m_registrations.begin(),
                                                                                   m_registrations.end());
    // The map is keyed by pointer, so callbacks run in address order, not in the order of
    // registration.
    for (const auto& entry : snapshot) {
        if (m_registrations.find(entry.first) == m_registrations.end())
            continue;
        try {
            // Throws when a tracked object has expired, which skips this callback; otherwise it
            // keeps the tracked objects alive during the call.
            const HotplugCallback::locked_container_type tracked = entry.second.lock();
            entry.second.slot_function()(removed, device);
        } catch (...) {
        }
    }
}

boost::shared_ptr<PnPRegistration> Library::RegisterPnP(const HotplugCallback& callback)
{
    if (!m_pRegistrationMutex)
        ThrowUnknown();
    boost::shared_ptr<PnPRegistration> registration(new PnPRegistration());
    KPX::System::SharedMutexGuard guard(m_pRegistrationMutex);
    if (m_registrations.empty()) {
        // No flags are given, so devices already attached are not reported as arrivals;
        // GetDeviceInfoList finds those.
        const int result = libusb_hotplug_register_callback(
            m_pContext,
            static_cast<libusb_hotplug_event>(LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED | LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT),
            static_cast<libusb_hotplug_flag>(0), LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY,
            LIBUSB_HOTPLUG_MATCH_ANY, &Library::HotplugCallbackFunction, this, &m_hotplugHandle);
        if (result != 0)
            ThrowResult("Could not register libusb hotplug callback (Result: %1%).", result);
    }
    m_registrations.insert(std::make_pair(registration.get(), callback));
    // Keeps the library alive as long as the registration. Until this is set, the registration's
    // destructor deregisters nothing, as when libusb refuses the callback above.
    registration->m_pLibrary = shared_from_this();
    return registration;
}

void Library::Deregister(const PnPRegistration* registration)
{
    KPX::System::SharedMutexGuard guard(m_pRegistrationMutex);
    // With three registrations, only the third removal reaches libusb. An unknown pointer erases
    // nothing, so the handle is not given back twice.
    if (m_registrations.erase(registration) != 0 && m_registrations.empty())
        libusb_hotplug_deregister_callback(m_pContext, m_hotplugHandle);
}

boost::shared_ptr<DeviceInfoList> Library::GetDeviceInfoList()
{
    return boost::shared_ptr<DeviceInfoList>(new DeviceInfoList(shared_from_this()));
}

PnPRegistration::PnPRegistration() = default;

PnPRegistration::~PnPRegistration()
{
    // The member goes after this body, so the library cannot end during Deregister. Exceptions
    // stop here because one leaving a destructor would end the program.
    if (m_pLibrary) {
        try {
            m_pLibrary->Deregister(this);
        } catch (...) {
        }
    }
}

} // namespace LibUSB
} // namespace USBTools
} // namespace KPX
