/*
 * Wraps a loaded description file as a port description, choosing its name and passing on its data
 * and both versions.
 */
#include "PortDescription.h"

#include "KPX/TransportLayer/Base/RegisterXMLDescription.h"
#include "KPX/TransportLayer/USB/ModuleRegisterMap.h"

#include <boost/format.hpp>

namespace KPX {
namespace TransportLayer {
namespace USB {

boost::shared_ptr<const Base::XMLDescription> PortDescription(const boost::shared_ptr<XMLFile>& file,
                                                              const std::string& stem, std::uint64_t address)
{
    std::string name;
    if (file->HasFileName()) {
        name = file->GetFileName();
        // Cuts the directories: "/a/b.xml" becomes "b.xml". Without a slash, find_last_of returns
        // npos, and npos + 1 wraps to 0, which keeps the whole name.
        name = name.substr(name.find_last_of('/') + 1);
    } else {
        name = (boost::format("%1%_%2%.xml") % stem % file->GetFileVersion().ToString('_', 0)).str();
    }
    return boost::shared_ptr<const Base::XMLDescription>(new Base::RegisterXMLDescription(
        name, address, file->GetData(), file->GetSchemaVersion(), file->GetFileVersion()));
}

} // namespace USB
} // namespace TransportLayer
} // namespace KPX
