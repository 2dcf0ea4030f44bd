/*
 * Turns a transport layer type number into its name. The number indexes the table directly, so the
 * order of the entries is the mapping: 2 gives "GEV", and 12 or more throws.
 */
#include "KPX/TransportLayer/Base/TLType.h"

#include "KPX/TransportLayer/Base/Exception.h"

namespace KPX {
namespace TransportLayer {
namespace Base {

std::string TLTypeToString(std::uint32_t type)
{
    static const char* const kNames[] = {"Mixed", "Custom", "GEV", "CL",       "IIDC", "UVC",
                                         "CXP",   "CLHS",   "U3V", "Ethernet", "PCI",  "CSI-2"};
    if (type >= sizeof kNames / sizeof kNames[0])
        throw Exception("Invalid TL type passed.", GC_ERR_INVALID_PARAMETER);
    return kNames[type];
}

} // namespace Base
} // namespace TransportLayer
} // namespace KPX
