// A simulated camera of the maker that takes firmware through its file
// "Firmware", started behind the class-based API.
#pragma once

#include "CameraTestBed.h"
#include "ClassApiSimulator/DeviceFeatures.h"
#include "KPX/FileContainer/Data.h"

#include <string>
#include <vector>

namespace KPX {
namespace FirmwareTools {
namespace Testing {

using KPX::FeatureHelper::Testing::MessageOf;
using KPX::FeatureHelper::Testing::RecordingObserver;

class FirmwareCameraTestBed : public KPX::FeatureHelper::Testing::CameraTestBed
{
protected:
    KPX::LrxAPI::Simulator::DeviceIdentity Identity() const
    {
        KPX::LrxAPI::Simulator::DeviceIdentity identity;
        identity.vendorName = "Norvane Imaging";
        identity.modelName = "NV-1";
        identity.serialNumber = "SN100";
        identity.userId = "bench";
        identity.currentFirmwareVersion = "1.2.0";
        identity.currentFirmwareId = "A1";
        identity.supportedFirmwareIds = "A1, B2";
        return identity;
    }
    void StartFirmwareCamera(const KPX::LrxAPI::Simulator::DeviceIdentity& identity, long long blockMaximum = 64)
    {
        KPX::LrxAPI::Simulator::AddDeviceFeatures(*simulated, identity);
        simulated->AddFileAccess({"Firmware", "UserData"}, 1, blockMaximum, true);
        Start();
    }
    // Every write of the file's data between an Open and a Close, as the images the camera received.
    static boost::shared_ptr<KPX::FileContainer::Data> DataOf(const std::string& text)
    {
        return KPX::FileContainer::Data::New(text.data(), text.size());
    }
};

} // namespace Testing
} // namespace FirmwareTools
} // namespace KPX
