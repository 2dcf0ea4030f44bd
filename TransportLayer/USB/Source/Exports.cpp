// The producer's exported GenTL functions: each hands its arguments to the
// transport layer's operation of the same name.
#include "TransportLayer.h"

#include "KPX/TransportLayer/Base/TransportLayerHandler.h"

namespace KPX {
namespace TransportLayer {
namespace Base {

boost::shared_ptr<TransportLayer> TransportLayerHandler::CreateTransportLayer()
{
    return USB::TransportLayer::Create();
}

} // namespace Base
} // namespace TransportLayer
} // namespace KPX

namespace {

// The answer without a transport layer; the stacked accesses also report
// that no entry was done.
template <class... Arguments>
GC_ERROR WithoutLayer(Arguments...)
{
    return GC_ERR_NOT_INITIALIZED;
}

GC_ERROR WithoutLayer(PORT_HANDLE, PORT_REGISTER_STACK_ENTRY*, size_t* piNumEntries)
{
    if (piNumEntries != nullptr)
        *piNumEntries = 0;
    return GC_ERR_NOT_INITIALIZED;
}

} // namespace

#define KPX_GENTL_EXPORT(name, parameters, arguments)                                                      \
    extern "C" GC_API_EXPORT GC_ERROR name parameters                                                      \
    {                                                                                                      \
        const boost::shared_ptr<KPX::TransportLayer::Base::TransportLayer> layer =                         \
            KPX::TransportLayer::Base::TransportLayerHandler::GetTransportLayer();                         \
        if (!layer)                                                                                        \
            return WithoutLayer arguments;                                                                 \
        return layer->name arguments;                                                                      \
    }
KPX_GENTL_FUNCTIONS(KPX_GENTL_EXPORT)
#undef KPX_GENTL_EXPORT
