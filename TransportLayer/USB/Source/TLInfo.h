// The TL_INFO answers that the library and the System share.
#pragma once

#include "KPX/TransportLayer/Base/Info.h"
#include "KPX/TransportLayer/USB/Settings.h"

#include <GenTL.h>

#include <boost/shared_ptr.hpp>

#include <string>

namespace KPX {
namespace TransportLayer {
namespace USB {

// Commands 0 to 10 from the settings; "No settings passed." (-1001) without
// them, "Unsupported info requested." (-1003) for any other command.
boost::shared_ptr<const Base::Info> TLInfo(TL_INFO_CMD command, const boost::shared_ptr<const Settings>& settings);

} // namespace USB
} // namespace TransportLayer
} // namespace KPX
