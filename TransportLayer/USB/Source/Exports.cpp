// The producer's exported GenTL functions: each hands its arguments to the
// transport layer's operation of the same name.
//
// A child made by fork has only the thread that forked. Where the parent had
// the library initialised (GCInitLib, or its initialisation or GCCloseLib
// under way), none of the parent's systems, interfaces, devices, ports,
// streams, buffers and events is usable in the child: every function answers
// at once, without a lock, GC_ERR_NOT_INITIALIZED (GCInitLib and GCInitLibEx
// GC_ERR_RESOURCE_IN_USE) until the child's GCCloseLib, which ends the
// inherited library without a wait and answers 0; a GCInitLib after it starts
// the library anew in the child, discovery and opening included. A child of a
// process in which the library was not initialised (or was ended, a forked
// child's inherited one included) starts it as its own.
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

// Defined below with the others; named here for the answers of a forked child.
extern "C" GC_API_EXPORT GC_ERROR GCInitLib();
extern "C" GC_API_EXPORT GC_ERROR GCInitLibEx(uint32_t iOption);
extern "C" GC_API_EXPORT GC_ERROR GCCloseLib();

namespace {

// The answers in a forked child whose parent had the layer in use: every call is refused as
// without a layer, GCInitLib as on a library still open, and GCCloseLib ends the inherited layer.
template <auto Export>
struct InheritedLayer
{
    template <class... Arguments>
    static GC_ERROR Answer(Arguments... arguments)
    {
        return WithoutLayer(arguments...);
    }
};

template <>
struct InheritedLayer<&GCInitLib>
{
    static GC_ERROR Answer() { return GC_ERR_RESOURCE_IN_USE; }
};

template <>
struct InheritedLayer<&GCInitLibEx>
{
    static GC_ERROR Answer(uint32_t) { return GC_ERR_RESOURCE_IN_USE; }
};

template <>
struct InheritedLayer<&GCCloseLib>
{
    static GC_ERROR Answer()
    {
        KPX::TransportLayer::Base::TransportLayerHandler::EndInheritedLayer();
        return GC_ERR_SUCCESS;
    }
};

} // namespace

#define KPX_GENTL_EXPORT(name, parameters, arguments)                                                      \
    extern "C" GC_API_EXPORT GC_ERROR name parameters                                                      \
    {                                                                                                      \
        if (KPX::TransportLayer::Base::TransportLayerHandler::Inherited())                                 \
            return InheritedLayer<&name>::Answer arguments;                                                \
        const boost::shared_ptr<KPX::TransportLayer::Base::TransportLayer> layer =                         \
            KPX::TransportLayer::Base::TransportLayerHandler::GetTransportLayer();                         \
        if (!layer)                                                                                        \
            return WithoutLayer arguments;                                                                 \
        return layer->name arguments;                                                                      \
    }
KPX_GENTL_FUNCTIONS(KPX_GENTL_EXPORT)
#undef KPX_GENTL_EXPORT
