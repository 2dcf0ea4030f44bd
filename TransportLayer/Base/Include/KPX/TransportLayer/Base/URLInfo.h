// The URL information (GCGetPortURLInfo) of one register description.
#pragma once

#include "KPX/TransportLayer/Base/Info.h"
#include "KPX/TransportLayer/Base/XMLDescription.h"

#include <GenTL.h>

#include <boost/shared_ptr.hpp>

namespace KPX {
namespace TransportLayer {
namespace Base {

// Vendor commands: 1001 the text's address, 1002 its size, 1003 whether the
// file is a ZIP archive.
enum : std::int32_t
{
    URL_INFO_VENDOR_REGISTER_ADDRESS = 1001,
    URL_INFO_VENDOR_FILE_SIZE = 1002,
    URL_INFO_VENDOR_IS_ZIPPED = 1003
};

// The answer to one command; "Unsupported info requested." with -1014 for a
// fact the description lacks and -1003 for an unknown command. Reentrant.
boost::shared_ptr<const Info> AnswerURLInfo(const XMLDescription& description, URL_INFO_CMD command);

} // namespace Base
} // namespace TransportLayer
} // namespace KPX
