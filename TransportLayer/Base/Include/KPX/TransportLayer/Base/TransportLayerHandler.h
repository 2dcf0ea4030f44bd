// Hands out the one transport layer of the process, made on first use (in a forked child, the
// child's own).
#pragma once

#include "KPX/System/Object.h"
// For its initializer: the registry then exists before this unit's statics.
#include "KPX/System/StaticData.h"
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

    // In a forked child of a parent whose layer was in use (BasicTransportLayer::AnyInUse): none
    // of the parent's modules is usable there (the threads behind them are not there), and every
    // export but GCCloseLib answers at once, without a lock, until the child's GCCloseLib.
    // Lock-free.
    static bool Inherited();
    // GCCloseLib of the inherited layer, without a wait: the parent's layer stays as it is (the
    // child has left every static data its parent made), and the child's next call makes a layer
    // of its own.
    static void EndInheritedLayer();
};

} // namespace Base
} // namespace TransportLayer
} // namespace KPX
