/*
 * Finds the producer's own file, reads the settings that belong to it, installs a process-wide
 * file logger if they ask for one and builds the layer. The layer hands each library it creates
 * its own copy of those settings.
 */
#include "TransportLayer.h"

#include "Library.h"

#include "KPX/Tools/FileLogger.h"
#include "KPX/Tools/Logger.h"

#include <dlfcn.h>

namespace KPX {
namespace TransportLayer {
namespace USB {

TransportLayer::TransportLayer(const boost::shared_ptr<const Settings>& settings) : m_settings(settings) {}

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
    const boost::shared_ptr<const Settings> settings = Settings::Read(info.dli_fname);
    // A file logger needs both the flag and a file name; with either missing the current logger
    // stays.
    if (settings->loggingEnabled && !settings->logFileName.empty())
        KPX::Tools::Logger::SetLogger(
            boost::shared_ptr<KPX::Tools::Logger>(new KPX::Tools::FileLogger(settings->logFileName, settings->appendLog)));
    const boost::shared_ptr<TransportLayer> layer(new TransportLayer(settings));
    layer->SetTolerateTypeNullptr(settings->tolerateTypeNullptr);
    return layer;
}

boost::shared_ptr<Base::Library> TransportLayer::CreateLibrary(std::uint32_t option)
{
    const boost::shared_ptr<Settings> copy(new Settings(*m_settings));
    // Only bit 0 counts: options 1 and 3 set the flag, 0 and 2 clear it.
    copy->extendedInitialisation = (option & 1) != 0;
    return boost::shared_ptr<Base::Library>(new Library(copy));
}

} // namespace USB
} // namespace TransportLayer
} // namespace KPX
