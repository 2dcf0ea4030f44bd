// The register descriptions the producer carries for its own modules.
#pragma once

#include <cstddef>

namespace KPX {
namespace TransportLayer {
namespace USB {

// A built-in text; size counts its terminating zero byte.
struct BuiltInDescription
{
    const char* text;
    std::size_t size;
};

BuiltInDescription SystemDescription();
BuiltInDescription InterfaceDescription();
BuiltInDescription DeviceDescription();
BuiltInDescription DataStreamDescription();

} // namespace USB
} // namespace TransportLayer
} // namespace KPX
