/*
 * Hands out the transport layer held in static data and records when a fork leaves a child process
 * with a layer taken over from its parent. The fork handler sets the flag only if a layer was in
 * use; Inherited reads it and EndInheritedLayer clears it.
 */
#include "KPX/TransportLayer/Base/TransportLayerHandler.h"

#include "KPX/System/StaticData.h"
#include "KPX/TransportLayer/Base/BasicTransportLayer.h"

#include <atomic>

#include <pthread.h>

namespace KPX {
namespace TransportLayer {
namespace Base {

namespace {

std::atomic<bool> g_inherited{false};

// In the child, on its one thread.
void MarkInherited()
{
    if (!BasicTransportLayer::AnyInUse())
        return;
    g_inherited = true;
    BasicTransportLayer::ForgetParentsLayers();
}

// Registered as the library loads; the handler goes with its unload.
const bool g_childrenWatched = (::pthread_atfork(nullptr, nullptr, MarkInherited), true);

} // namespace

bool TransportLayerHandler::Inherited()
{
    return g_inherited.load();
}

void TransportLayerHandler::EndInheritedLayer()
{
    g_inherited = false;
}

TransportLayerHandler::Data::Data() : transportLayer(CreateTransportLayer()) {}

boost::shared_ptr<TransportLayerHandler::Data> TransportLayerHandler::_GetStaticData()
{
    static KPX::System::StaticData::DataContainerTemplate<Data>* pPointer = nullptr;
    return KPX::System::StaticData::GetData(pPointer);
}

// A failure while creating or fetching the layer becomes an empty pointer, so callers must test
// the result.
boost::shared_ptr<TransportLayer> TransportLayerHandler::GetTransportLayer()
{
    try {
        return _GetStaticData()->transportLayer;
    } catch (...) {
        return boost::shared_ptr<TransportLayer>();
    }
}

} // namespace Base
} // namespace TransportLayer
} // namespace KPX
