// The register descriptions of an opened camera: the manifest's entries, each
// loaded from the description cache or fetched from the camera and then served
// from host memory, their debug copies, and the description file of the
// settings that replaces them.
#pragma once

#include "KPX/TransportLayer/Base/Register.h"
#include "KPX/TransportLayer/Base/XMLDescription.h"
#include "KPX/TransportLayer/USB/Settings.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace KPX {
namespace TransportLayer {
namespace Base {
namespace GenCP {
class ControlChannel;
}
} // namespace Base
namespace USB {

struct RemoteDeviceDescriptions
{
    // A description larger than this is never copied into host memory: it
    // stays in camera memory and is read through the camera.
    static const std::uint64_t kMaxHeldSize = 64u << 20;

    // The port's descriptions: the settings' file alone when it names one,
    // else the manifest's in manifest order.
    std::vector<boost::shared_ptr<const Base::XMLDescription>> descriptions;
    // Read-only registers over the verified bytes of manifest descriptions;
    // none when the settings' file replaces them.
    std::vector<boost::shared_ptr<Base::Register>> registers;

    // Runs with the control channel's lock held by the caller. Failures of
    // the manifest and of the descriptions' checks are thrown; those of the
    // cache, the fetch and the debug copies are logged.
    static RemoteDeviceDescriptions Retrieve(const Settings& settings, Base::GenCP::ControlChannel& control,
                                             const std::string& deviceID);
};

} // namespace USB
} // namespace TransportLayer
} // namespace KPX
