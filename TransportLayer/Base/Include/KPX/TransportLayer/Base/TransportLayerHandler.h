// Hands out the one transport layer of the process, made on first use.
#pragma once

#include "KPX/System/Object.h"
#include "KPX/TransportLayer/Base/TransportLayer.h"

#include <boost/shared_ptr.hpp>

namespace KPX {
namespace TransportLayer {
namespace Base {

// Thread-safe: threads making their first call together create one layer.
class TransportLayerHandler : public virtual ::KPX::System::Object
{
public:
    class Data
    {
    public:
        // Runs CreateTransportLayer; its exception leaves the record uncreated.
        Data();
        const boost::shared_ptr<TransportLayer> transportLayer;
    };
    static boost::shared_ptr<Data> _GetStaticData();

    // A copy for the caller's call, or empty when the creation failed (the
    // next call tries again).
    static boost::shared_ptr<TransportLayer> GetTransportLayer();

    // Defined by the producer that links this library: makes its transport layer.
    static boost::shared_ptr<TransportLayer> CreateTransportLayer();
};

} // namespace Base
} // namespace TransportLayer
} // namespace KPX
