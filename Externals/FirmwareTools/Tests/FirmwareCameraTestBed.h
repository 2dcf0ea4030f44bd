// A simulated camera of the maker that takes firmware through its file
// "Firmware", started behind the class-based API.
#pragma once

#include "CameraTestBed.h"
#include "ClassApiSimulator/DeviceFeatures.h"
#include "KPX/FileContainer/Data.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace KPX {
namespace FirmwareTools {
namespace Testing {

using KPX::FeatureHelper::Testing::MessageOf;
using KPX::FeatureHelper::Testing::RecordingObserver;

// A second handle of the camera: an object of a class derived from Camera bound to it.
class SameCamera : public KPX::LrxAPI::Camera
{
public:
    explicit SameCamera(const KPX::LrxAPI::CameraPtr& camera) : KPX::LrxAPI::Camera(camera) {}
};

// Holds an upload at its first progress report until the test lets it go on.
class HoldingObserver : public RecordingObserver
{
public:
    void ProgressChanged(double progress) override
    {
        RecordingObserver::ProgressChanged(progress);
        std::unique_lock<std::mutex> lock(mutex);
        if (held)
            return;
        held = true;
        changed.notify_all();
        // Bounded: a test that never lets go fails instead of hanging.
        changed.wait_for(lock, std::chrono::seconds(60), [this] { return released; });
    }
    bool WaitUntilHeld()
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(60), [this] { return held; });
    }
    void Release()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        released = true;
        changed.notify_all();
    }

    std::mutex mutex;  // protects: held, released
    std::condition_variable changed;
    bool held = false;
    bool released = false;
};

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
        ASSERT_NO_FATAL_FAILURE(Start());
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
