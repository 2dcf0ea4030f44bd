// The adapters in the order they are tried; fixed at construction.
#pragma once

#include "KPX/FirmwareTools/FirmwareAdapterManager/FirmwareAdapter.h"

#include <vector>

namespace KPX {
namespace FirmwareTools {
namespace FirmwareAdapterManager {

class FirmwareAdapterManager : public virtual KPX::System::Object
{
public:
    // One FileAccessAdapter.
    FirmwareAdapterManager();

    // The first adapter that accepts the camera, or an empty pointer.
    boost::shared_ptr<FirmwareAdapter> GetCompatibleAdapter(FirmwareAdapter::CameraPtr camera) const;

private:
    std::vector<boost::shared_ptr<FirmwareAdapter>> m_adapters;
};

} // namespace FirmwareAdapterManager
} // namespace FirmwareTools
} // namespace KPX
