// The static answers about the one USB3 Vision interface, shared by the
// System and the interface module.
#pragma once

#include "KPX/TransportLayer/Base/Info.h"

#include <GenTL.h>

#include <boost/shared_ptr.hpp>

#include <string>

namespace KPX {
namespace TransportLayer {
namespace USB {

// LorixUSBInterface_0x0.
std::string InterfaceID();

// ID, display name and TL type; empty for any other command.
boost::shared_ptr<const Base::Info> InterfaceInfo(INTERFACE_INFO_CMD command);

} // namespace USB
} // namespace TransportLayer
} // namespace KPX
