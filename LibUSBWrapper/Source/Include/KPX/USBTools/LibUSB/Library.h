#pragma once
// The root of the object layer over libusb-1.0: one libusb context, its
// event thread, the device info pool and hot-plug dispatch.
//
// Thread-safe. Made by Create and held through shared pointers; every object
// made from it holds it, so the context lives until the last of them is gone.
// Failures raise KPX::System::Exception.
#include "KPX/System/Condition.h"
#include "KPX/System/Mutex.h"
#include "KPX/System/Object.h"

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/signals2/slot.hpp>
#include <boost/thread/thread.hpp>
#include <boost/weak_ptr.hpp>

#include <libusb.h>

#include <cstdint>
#include <map>

namespace KPX {
namespace Tools {
class MessageHandler;
}
namespace USBTools {
namespace LibUSB {

class DeviceInfo;
class DeviceInfoList;
class PnPRegistration;

class Library : public virtual KPX::System::Object, public boost::enable_shared_from_this<Library>
{
public:
    // (removed, device): removed is false for an arrival, true for a removal.
    typedef boost::signals2::slot<void(bool, boost::shared_ptr<DeviceInfo>)> HotplugCallback;

    // One DeviceInfo per libusb device for as long as anybody holds it.
    class DeviceInfoPool : public virtual KPX::System::Object
    {
    public:
        DeviceInfoPool();
        ~DeviceInfoPool() override;
        // The living DeviceInfo of the device, or a new one (new or shared reference).
        boost::shared_ptr<DeviceInfo> GetDeviceInfo(const boost::shared_ptr<Library>& library,
                                                    libusb_device* device);

    private:
        KPX::System::Mutex m_mutex; // protects: m_devices
        std::map<libusb_device*, boost::weak_ptr<DeviceInfo>> m_devices;
    };

    // Initialises libusb and starts the event thread.
    static boost::shared_ptr<Library> Create();
    ~Library() override;

    bool IsHotplugSupported() const;
    // The callback stays registered until the returned object is destroyed.
    // Callbacks run on the library's delivery thread, one notification at a time.
    boost::shared_ptr<PnPRegistration> RegisterPnP(const HotplugCallback& callback);
    // One enumeration of the buses (new object).
    boost::shared_ptr<DeviceInfoList> GetDeviceInfoList();

    libusb_context* GetContext() const;
    boost::shared_ptr<DeviceInfoPool> GetDeviceInfoPool() const;

    // True on the thread that delivers this library's hot-plug notifications.
    bool IsOwnWorkerThread() const;

private:
    friend class PnPRegistration;
    Library();
    void EventLoop();
    static int LIBUSB_CALL HotplugCallbackFunction(libusb_context* context, libusb_device* device,
                                                   libusb_hotplug_event event, void* userData);
    void OnHotplugEvent(libusb_device* device, libusb_hotplug_event event);
    void DispatchHotplugEvent(const boost::shared_ptr<DeviceInfo>& device, libusb_hotplug_event event);
    void Deregister(const PnPRegistration* registration);

    libusb_context* m_pContext;
    KPX::System::Condition m_condition;
    const boost::shared_ptr<KPX::System::Mutex> m_pEventMutex; // protects: m_runState
    std::int32_t m_runState; // 2 stopped, 0 running, 1 stop requested
    // Joined by the destructor: its last steps follow the stop it reports.
    boost::thread m_eventThread;
    boost::shared_ptr<DeviceInfoPool> m_pDeviceInfoPool;
    boost::shared_ptr<KPX::Tools::MessageHandler> m_pMessageHandler;
    boost::shared_ptr<KPX::System::Mutex> m_pRegistrationMutex; // protects: m_registrations, m_hotplugHandle
    std::map<const PnPRegistration*, HotplugCallback> m_registrations;
    libusb_hotplug_callback_handle m_hotplugHandle;
};

} // namespace LibUSB
} // namespace USBTools
} // namespace KPX
