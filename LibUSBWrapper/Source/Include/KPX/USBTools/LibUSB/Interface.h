#pragma once
// One claimed interface of a Device in one alternate setting; released when
// destroyed (after all its endpoints, which hold it). Thread-safe.
#include "KPX/System/Exception.h"
#include "KPX/System/Mutex.h"
#include "KPX/System/Object.h"

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include <cstdint>
#include <map>
#include <string>

namespace KPX {
namespace USBTools {
namespace LibUSB {

class Device;
class Endpoint;
class InterfaceDescriptor;

class Interface : public virtual KPX::System::Object, public boost::enable_shared_from_this<Interface>
{
public:
    // The interface is claimed by another program (libusb's LIBUSB_ERROR_BUSY).
    class DeviceBusyException : public KPX::System::Exception
    {
    public:
        explicit DeviceBusyException(const std::string& message);
        ~DeviceBusyException() override;
    };

    ~Interface() override;

    boost::shared_ptr<Device> GetDevice() const;
    boost::shared_ptr<InterfaceDescriptor> GetDescriptor() const;
    // The endpoint with this address in the claimed alternate setting, or
    // empty when it has none. One living Endpoint per address.
    boost::shared_ptr<Endpoint> GetEndpoint(std::uint8_t address);

private:
    friend class Device;
    Interface();
    void Initialize(const boost::shared_ptr<Device>& device, std::uint8_t number, std::uint8_t alternateSetting);

    boost::shared_ptr<Device> m_pDevice;
    boost::shared_ptr<InterfaceDescriptor> m_pDescriptor;
    KPX::System::Mutex m_mutex; // protects: m_endpoints
    std::map<std::uint8_t, boost::weak_ptr<Endpoint>> m_endpoints;
};

} // namespace LibUSB
} // namespace USBTools
} // namespace KPX
