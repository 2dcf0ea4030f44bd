// The TL_INFO answers that the library and the System share.
#pragma once

#include "KPX/TransportLayer/Base/Info.h"

#include <GenTL.h>

#include <boost/shared_ptr.hpp>

#include <string>

namespace KPX {
namespace TransportLayer {
namespace USB {

// Commands 0 to 10 for the producer file at path; "Unsupported info
// requested." (-1003) for any other.
boost::shared_ptr<const Base::Info> TLInfo(TL_INFO_CMD command, const std::string& path);

} // namespace USB
} // namespace TransportLayer
} // namespace KPX
