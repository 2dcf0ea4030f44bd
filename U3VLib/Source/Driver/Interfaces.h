// The driver-level interfaces through which the USB modules list, find and
// open USB3 Vision cameras: the driver handler, its device list snapshots,
// device infos and opened devices. Failures throw
// KPX::TransportLayer::Base::Exception with a GenTL code.
#ifndef KPX_U3VLIB_DRIVER_INTERFACES_H
#define KPX_U3VLIB_DRIVER_INTERFACES_H

#include "KPX/System/Lockable.h"
#include "KPX/System/Object.h"
#include "KPX/Tools/Signal.h"

#include <boost/shared_ptr.hpp>
#include <cstdint>
#include <string>

namespace KPX {
namespace U3VLib {

class ControlChannel;
class EventChannel;
class StreamChannel;

// A camera opened by DriverHandler::OpenDevice. Releasing it and its channels
// closes the USB device. Getters return new shared references or copies.
class Device : public virtual KPX::System::Object
{
public:
    virtual boost::shared_ptr<ControlChannel> GetControlChannel() const = 0;
    virtual bool HasEventChannel() const = 0;
    virtual boost::shared_ptr<EventChannel> GetEventChannel() const = 0;
    virtual bool HasStreamChannel() const = 0;
    virtual boost::shared_ptr<StreamChannel> GetStreamChannel() const = 0;
    virtual bool HasDriverPath() const = 0;
    virtual std::string GetDriverPath() const = 0;
    virtual bool HasDeviceLocation() const = 0;
    virtual std::string GetDeviceLocation() const = 0;
    virtual bool HasSerialNumber() const = 0;
    virtual std::string GetSerialNumber() const = 0;
    virtual bool HasUserDefinedName() const = 0;
    virtual std::string GetUserDefinedName() const = 0;
};

// Identity and GenTL access status of one enumerated camera. No lock of its
// own: the access status is a plain field written under the driver handler's
// device list mutex.
class DeviceInfo : public KPX::System::Object
{
public:
    virtual std::string GetModelName() const = 0;
    virtual std::string GetVendorName() const = 0;
    virtual bool HasSerialNumber() const = 0;
    virtual std::string GetSerialNumber() const = 0;
    virtual bool HasDriverPath() const = 0;
    virtual std::string GetDriverPath() const = 0;
    virtual bool HasDeviceLocation() const = 0;
    virtual uint32_t GetAccessStatus() const = 0;
    virtual void SetAccessStatus(uint32_t status) = 0;
    virtual std::string GetDeviceLocation() const = 0;
    virtual bool IsAccessible() const = 0;
    virtual bool HasUserDefinedName() const = 0;
    virtual std::string GetUserDefinedName() const = 0;
};

// A snapshot of the devices a driver handler knew when it was made. Immutable.
class DeviceList : public virtual KPX::System::Object
{
public:
    virtual uint64_t GetSize() const = 0;
    virtual std::string GetID(uint64_t index) const = 0;
    // Looks the identifier up as device ID, GUID, serial number, location and
    // user-defined name, in this order; id is left alone when not found.
    virtual bool FindDeviceID(const std::string& identifier, std::string& id) const = 0;
    virtual boost::shared_ptr<DeviceInfo> GetDeviceInfo(const std::string& id) const = 0;
};

// Thread-safe. GetMutex is for the handler's users; the handler never takes it.
class DriverHandler : public virtual KPX::System::Lockable
{
public:
    // (device ID, changed flags, state flags); bit 0 present, bit 1 available.
    typedef KPX::Tools::Signal<void(const std::string&, uint32_t, uint32_t)> DeviceChangeSignal;

    virtual boost::shared_ptr<Device> OpenDevice(const std::string& id, bool readOnly) = 0;
    // changed, when given, tells whether the list differs from the one handed
    // out by the last call that asked.
    virtual boost::shared_ptr<DeviceList> GetDeviceList(bool* changed) = 0;
    virtual DeviceChangeSignal& GetDeviceChangeSignal() = 0;
};

} // namespace U3VLib
} // namespace KPX

#endif
