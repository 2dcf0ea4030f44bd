// Transport-layer type texts of the GenTL standard.
#pragma once

#include <cstdint>
#include <string>

namespace KPX {
namespace TransportLayer {
namespace Base {

// 0 "Mixed", 1 "Custom", 2 "GEV", 3 "CL", 4 "IIDC", 5 "UVC", 6 "CXP",
// 7 "CLHS", 8 "U3V", 9 "Ethernet", 10 "PCI", 11 "CSI-2"; any other number is
// "Invalid TL type passed." (-1009).
std::string TLTypeToString(std::uint32_t type);

} // namespace Base
} // namespace TransportLayer
} // namespace KPX
