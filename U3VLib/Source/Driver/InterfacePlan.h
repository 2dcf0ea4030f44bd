// The interfaces that carry a device's USB3 Vision endpoints, in the
// configuration that holds them: planned from the endpoint descriptors, then
// selected and claimed on an opened USB device. Shared by the access probe of
// the enumeration and by the opening of a device. Failures throw
// KPX::TransportLayer::Base::Exception (GC_ERR_ERROR) or pass the libusb
// layer's exceptions through.
#ifndef KPX_U3VLIB_DRIVER_INTERFACEPLAN_H
#define KPX_U3VLIB_DRIVER_INTERFACEPLAN_H

#include <boost/optional.hpp>
#include <boost/shared_ptr.hpp>
#include <cstdint>
#include <map>
#include <set>

namespace KPX {
namespace USBTools {
namespace LibUSB {
class Device;
class EndpointDescriptor;
class Interface;
} // namespace LibUSB
} // namespace USBTools

namespace U3VLib {
namespace LibUSB {

class InterfacePlan
{
public:
    typedef std::set<boost::shared_ptr<KPX::USBTools::LibUSB::EndpointDescriptor>> Endpoints;
    typedef std::map<uint8_t, boost::shared_ptr<KPX::USBTools::LibUSB::Interface>> Claimed;

    // Interface number to alternate setting for every endpoint; all must lie
    // in one configuration with one alternate setting per interface.
    explicit InterfacePlan(const Endpoints& endpoints);

    // Empty when no endpoint gave a configuration.
    const boost::optional<uint8_t>& GetConfigurationValue() const { return m_configurationValue; }
    // Makes the planned configuration the active one (left so afterwards).
    void SelectConfiguration(KPX::USBTools::LibUSB::Device& device) const;
    // Claims in ascending interface number; an empty claim raises -1001
    // "Could not claim interface.".
    Claimed Claim(KPX::USBTools::LibUSB::Device& device) const;

private:
    std::map<uint8_t, uint8_t> m_alternateSettings;
    boost::optional<uint8_t> m_configurationValue;
};

} // namespace LibUSB
} // namespace U3VLib
} // namespace KPX

#endif
