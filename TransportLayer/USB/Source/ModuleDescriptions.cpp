/*
 * Pairs each module's built-in XML array with its size, so that callers need not include the
 * generated data themselves.
 */
#include "KPX/TransportLayer/USB/ModuleDescriptions.h"

#include "kUSBDataStreamDescriptionXml.inc"
#include "kUSBDeviceDescriptionXml.inc"
#include "kUSBInterfaceDescriptionXml.inc"
#include "kUSBSystemDescriptionXml.inc"

namespace KPX {
namespace TransportLayer {
namespace USB {

BuiltInDescription SystemDescription()
{
    // sizeof counts the whole array, so the .inc files must define arrays: a pointer would yield
    // only its own size, such as 8.
    return {kUSBSystemDescriptionXml, sizeof(kUSBSystemDescriptionXml)};
}

BuiltInDescription InterfaceDescription()
{
    return {kUSBInterfaceDescriptionXml, sizeof(kUSBInterfaceDescriptionXml)};
}

BuiltInDescription DeviceDescription()
{
    return {kUSBDeviceDescriptionXml, sizeof(kUSBDeviceDescriptionXml)};
}

BuiltInDescription DataStreamDescription()
{
    return {kUSBDataStreamDescriptionXml, sizeof(kUSBDataStreamDescriptionXml)};
}

} // namespace USB
} // namespace TransportLayer
} // namespace KPX
