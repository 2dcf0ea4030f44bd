// The register description a module's port serves from a description file.
#pragma once

#include "KPX/TransportLayer/Base/XMLDescription.h"
#include "KPX/TransportLayer/USB/XMLFile.h"

#include <boost/shared_ptr.hpp>

#include <string>

namespace KPX {
namespace TransportLayer {
namespace USB {

// Named after the file when it was loaded from disk, else "<stem>_<version>.xml".
boost::shared_ptr<const Base::XMLDescription> PortDescription(const boost::shared_ptr<XMLFile>& file,
                                                              const std::string& stem);

} // namespace USB
} // namespace TransportLayer
} // namespace KPX
