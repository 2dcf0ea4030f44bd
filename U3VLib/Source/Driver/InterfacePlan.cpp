/*
 * Derives from a set of endpoint descriptors which configuration and which alternate setting of
 * each interface a device needs, then applies that to an opened device. The constructor climbs
 * from endpoint to setting, interface and configuration and rejects contradictions, so a finished
 * plan is consistent. SelectConfiguration has to run before Claim, because interfaces belong to
 * the active configuration.
 */
#include "Driver/InterfacePlan.h"

#include "KPX/TransportLayer/Base/Exception.h"
#include "KPX/USBTools/LibUSB/Descriptors.h"
#include "KPX/USBTools/LibUSB/Device.h"
#include "KPX/USBTools/LibUSB/Interface.h"

namespace KPX {
namespace U3VLib {
namespace LibUSB {

using KPX::TransportLayer::Base::Exception;
using namespace KPX::USBTools::LibUSB;

InterfacePlan::InterfacePlan(const Endpoints& endpoints)
{
    for (const boost::shared_ptr<EndpointDescriptor>& endpoint : endpoints) {
        const boost::shared_ptr<InterfaceDescriptor> setting = endpoint->GetInterfaceDescriptor();
        if (!setting)
            throw Exception("Could not get interface descriptor from endpoint descriptor.", GC_ERR_ERROR);
        // Endpoints of one interface must agree: interface 1 with setting 0 twice yields one
        // entry, while settings 0 and 1 for it throw.
        const auto planned = m_alternateSettings.emplace((*setting)->bInterfaceNumber, (*setting)->bAlternateSetting);
        if (!planned.second && planned.first->second != (*setting)->bAlternateSetting)
            throw Exception("Alternate setting mismatch found.", GC_ERR_ERROR);
        const boost::shared_ptr<InterfaceSettings> interface = setting->GetInterfaceSettings();
        if (!interface)
            throw Exception("Could not get interface settings from interface descriptor.", GC_ERR_ERROR);
        const boost::shared_ptr<ConfigDescriptor> configuration = interface->GetConfigDescriptor();
        if (!configuration)
            throw Exception("Could not get config descriptor from interface settings.", GC_ERR_ERROR);
        if (!m_configurationValue)
            m_configurationValue = (*configuration)->bConfigurationValue;
        else if (*m_configurationValue != (*configuration)->bConfigurationValue)
            throw Exception("Endpoints from different configurations retrieved.", GC_ERR_ERROR);
    }
}

void InterfacePlan::SelectConfiguration(KPX::USBTools::LibUSB::Device& device) const
{
    // A plan made from no endpoints leaves the device's configuration untouched.
    if (!m_configurationValue)
        return;
    const boost::shared_ptr<ConfigDescriptor> active = device.GetActiveConfigDescriptor();
    // Returning early avoids setting the configuration again, which in libusb causes a lightweight
    // device reset.
    if (active && (*active)->bConfigurationValue == *m_configurationValue)
        return;
    if (active)
        device.Unconfigure();
    device.SetConfiguration(*m_configurationValue);
}

InterfacePlan::Claimed InterfacePlan::Claim(KPX::USBTools::LibUSB::Device& device) const
{
    // If a later claim fails, this local map is destroyed and drops its references to the
    // interfaces already claimed.
    Claimed claimed;
    for (const auto& entry : m_alternateSettings) {
        const boost::shared_ptr<KPX::USBTools::LibUSB::Interface> interface = device.ClaimInterface(entry.first, entry.second);
        if (!interface)
            throw Exception("Could not claim interface.", GC_ERR_ERROR);
        claimed[entry.first] = interface;
    }
    return claimed;
}

} // namespace LibUSB
} // namespace U3VLib
} // namespace KPX
