#include "TransportLayer.h"

#include "Library.h"

#include "KPX/Tools/Logger.h"

#include <dlfcn.h>

namespace KPX {
namespace TransportLayer {
namespace USB {

TransportLayer::TransportLayer(const std::string& path) : m_path(path) {}

TransportLayer::~TransportLayer()
{
    KPX::Tools::Logger::ResetLogger();
}

boost::shared_ptr<Base::TransportLayer> TransportLayer::Create()
{
    // Any address inside the producer names its file.
    Dl_info info;
    if (::dladdr(reinterpret_cast<void*>(&TransportLayer::Create), &info) == 0 || info.dli_fname == nullptr)
        throw Base::Exception("Could not determine TL file name.", GC_ERR_ERROR);
    return boost::shared_ptr<Base::TransportLayer>(new TransportLayer(info.dli_fname));
}

boost::shared_ptr<Base::Library> TransportLayer::CreateLibrary(std::uint32_t option)
{
    return boost::shared_ptr<Base::Library>(new Library(m_path, option));
}

} // namespace USB
} // namespace TransportLayer
} // namespace KPX
