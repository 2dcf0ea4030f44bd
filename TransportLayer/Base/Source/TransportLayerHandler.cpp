#include "KPX/TransportLayer/Base/TransportLayerHandler.h"

#include "KPX/System/StaticData.h"

namespace KPX {
namespace TransportLayer {
namespace Base {

TransportLayerHandler::Data::Data() : transportLayer(CreateTransportLayer()) {}

boost::shared_ptr<TransportLayerHandler::Data> TransportLayerHandler::_GetStaticData()
{
    static KPX::System::StaticData::DataContainerTemplate<Data>* pPointer = nullptr;
    return KPX::System::StaticData::GetData(pPointer);
}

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
