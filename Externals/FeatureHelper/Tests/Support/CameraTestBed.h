// Tests of the camera-facing firmware classes: the class-based API started over
// a simulated system with one camera that has the standard file access, and an
// observer that records what an operation reports.
#pragma once

#include "ClassApiSimulator/DeviceFeatures.h"
#include "ClassApiSimulator/SimulatedSystem.h"
#include "KPX/FeatureHelper/FileAccess/TaskObserver.h"
#include "KPX/System/Exception.h"
#include "LorixCPP/LorixCPP.h"

#include <boost/shared_ptr.hpp>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace KPX {
namespace FeatureHelper {
namespace Testing {

class RecordingObserver : public FileAccess::TaskObserver
{
public:
    void ProgressChanged(double progress) override
    {
        progresses.push_back(progress);
        if (abortAtProgress >= 0.0 && progress >= abortAtProgress)
            aborting = true;
    }
    void MessageNotified(const std::string& message) override { messages.push_back(message); }
    bool IsAborting() const override { return aborting; }

    std::vector<double> progresses;
    std::vector<std::string> messages;
    bool aborting = false;
    double abortAtProgress = -1.0;  // starts aborting once progress reaches it
};

// The message of the KPX exception that the call throws ("" when none).
inline std::string MessageOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const KPX::System::Exception& e) {
        return e.GetMessage();
    }
    return "";
}

class CameraTestBed : public ::testing::Test
{
protected:
    // A camera before it is plugged in; tests add features, then Start().
    void SetUp() override
    {
        system = std::make_shared<KPX::LrxAPI::Simulator::SimulatedSystem>();
        simulated = KPX::LrxAPI::Simulator::SimulatedSystem::MakeCamera("CAM-1", LrxInterfaceUsb);
    }
    void Start()
    {
        system->Plug(simulated);
        ASSERT_EQ(KPX::LrxAPI::LorixSystem::GetInstance().Startup(system), LrxErrorSuccess);
        ASSERT_EQ(KPX::LrxAPI::LorixSystem::GetInstance().OpenCameraByID("CAM-1", LrxAccessModeFull, camera),
                  LrxErrorSuccess);
        started = true;
    }
    void TearDown() override
    {
        camera = KPX::LrxAPI::CameraPtr();
        if (started)
            EXPECT_EQ(KPX::LrxAPI::LorixSystem::GetInstance().Shutdown(), LrxErrorSuccess);
        system->JoinHelpers();
    }
    std::vector<std::string> JournalWith(const std::string& prefix) const
    {
        std::vector<std::string> found;
        for (const std::string& entry : simulated->Journal())
            if (entry.compare(0, prefix.size(), prefix) == 0)
                found.push_back(entry);
        return found;
    }

    std::shared_ptr<KPX::LrxAPI::Simulator::SimulatedSystem> system;
    std::shared_ptr<KPX::LrxAPI::Simulator::SimulatedCamera> simulated;
    KPX::LrxAPI::CameraPtr camera;
    boost::shared_ptr<RecordingObserver> observer{new RecordingObserver()};
    bool started = false;
};

} // namespace Testing
} // namespace FeatureHelper
} // namespace KPX
