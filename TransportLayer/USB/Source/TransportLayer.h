// The transport layer of the USB producer.
#pragma once

#include "KPX/TransportLayer/Base/BasicTransportLayer.h"

#include <string>

namespace KPX {
namespace TransportLayer {
namespace USB {

class TransportLayer : public Base::BasicTransportLayer
{
public:
    // For the producer file found with dladdr; "Could not determine TL file
    // name." (-1001) when it cannot be found.
    static boost::shared_ptr<Base::TransportLayer> Create();
    // For the producer file at path.
    explicit TransportLayer(const std::string& path);
    // Removes the process-wide logger before the library is closed.
    ~TransportLayer() override;

    boost::shared_ptr<Base::Library> CreateLibrary(std::uint32_t option) override;

private:
    const std::string m_path;
};

} // namespace USB
} // namespace TransportLayer
} // namespace KPX
