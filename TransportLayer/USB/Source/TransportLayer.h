// The transport layer of the USB producer.
#pragma once

#include "KPX/TransportLayer/Base/BasicTransportLayer.h"
#include "KPX/TransportLayer/USB/Settings.h"

#include <string>

namespace KPX {
namespace TransportLayer {
namespace USB {

class TransportLayer : public Base::BasicTransportLayer
{
public:
    // For the producer file found with dladdr, with the settings file beside
    // it; installs the file logger when the settings name a log file.
    // "Could not determine TL file name." (-1001) when the file cannot be
    // found; the settings' failures.
    static boost::shared_ptr<Base::TransportLayer> Create();
    explicit TransportLayer(const boost::shared_ptr<const Settings>& settings);
    // Removes the process-wide logger before the library is closed.
    ~TransportLayer() override;

    // Bit 0 of option sets the copy's extended-initialisation flag.
    boost::shared_ptr<Base::Library> CreateLibrary(std::uint32_t option) override;

private:
    const boost::shared_ptr<const Settings> m_settings;
};

} // namespace USB
} // namespace TransportLayer
} // namespace KPX
