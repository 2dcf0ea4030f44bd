// The register description a module's port serves from a description file.
#pragma once

#include "KPX/TransportLayer/Base/XMLDescription.h"
#include "KPX/TransportLayer/USB/ModuleRegisterMap.h"
#include "KPX/TransportLayer/USB/XMLFile.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <string>

namespace KPX {
namespace TransportLayer {
namespace USB {

// Named after the file when it was loaded from disk, else "<stem>_<version>.xml";
// served at address.
boost::shared_ptr<const Base::XMLDescription> PortDescription(const boost::shared_ptr<XMLFile>& file,
                                                              const std::string& stem,
                                                              std::uint64_t address = kModuleDescriptionAddress);

} // namespace USB
} // namespace TransportLayer
} // namespace KPX
