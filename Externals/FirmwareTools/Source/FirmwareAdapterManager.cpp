/*
 * Holds the list of firmware adapters, filled by the constructor with a FileAccessAdapter, and
 * picks the one that can handle a given camera.
 */
#include "KPX/FirmwareTools/FirmwareAdapterManager/FirmwareAdapterManager.h"

#include "KPX/FirmwareTools/FirmwareAdapterManager/FileAccessAdapter.h"
#include "KPX/System/Exception.h"

#include <new>

namespace KPX {
namespace FirmwareTools {
namespace FirmwareAdapterManager {

FirmwareAdapterManager::FirmwareAdapterManager()
{
    try {
        m_adapters.push_back(boost::shared_ptr<FirmwareAdapter>(new FileAccessAdapter()));
    } catch (const std::bad_alloc&) {
        throw KPX::System::Exception("Could not allocate file access adapter.");
    }
}

boost::shared_ptr<FirmwareAdapter> FirmwareAdapterManager::GetCompatibleAdapter(
    FirmwareAdapter::CameraPtr camera) const
{
    if (!camera)
        throw KPX::System::Exception("No camera passed.");
    // The first match wins, so the order of m_adapters is the order of preference. Without a match
    // the caller gets an empty pointer and has to test for it.
    for (const boost::shared_ptr<FirmwareAdapter>& adapter : m_adapters)
        if (adapter && adapter->IsCompatible(camera))
            return adapter;
    return boost::shared_ptr<FirmwareAdapter>();
}

} // namespace FirmwareAdapterManager
} // namespace FirmwareTools
} // namespace KPX
