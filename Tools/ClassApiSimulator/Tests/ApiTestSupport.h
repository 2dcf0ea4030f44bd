// The class-based API started over a simulated system with two cameras, and
// small readers of the API's two-call texts.
#pragma once

#include "ClassApiSimulator/Eventually.h"
#include "ClassApiSimulator/ReadText.h"
#include "ClassApiSimulator/SimulatedSystem.h"
#include "LorixCPP/LorixCPP.h"

#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace KPX {
namespace LrxAPI {
namespace Simulator {

// The lambda fixes the GetName form that takes a buffer and a size by reference, the shape
// ReadText expects, so the buffer handling stays in one place.
inline std::string NameOf(const FeaturePtr& feature)
{
    return ReadText([&](char* b, unsigned int& s) { return feature->GetName(b, s); });
}

inline std::string IdOf(const CameraPtr& camera)
{
    return ReadText([&](char* b, unsigned int& s) { return camera->GetID(b, s); });
}

// One camera with a feature of every type, a selector and its selected feature.
inline std::shared_ptr<SimulatedCamera> MakeTypedCamera(const std::string& id)
{
    std::shared_ptr<SimulatedCamera> camera = SimulatedSystem::MakeCamera(id);
    // The numbers are value, minimum, maximum and increment: 640 is 8 plus 79 steps of 8, so the
    // start value is itself a valid write.
    camera->AddInteger("Width", 640, 8, 4096, 8, "ImageFormatControl");
    camera->AddFloat("ExposureTime", 1000.0, 10.0, 100000.0, 0.5, "AcquisitionControl");
    camera->AddBoolean("ReverseX", false, "ImageFormatControl");
    camera->AddString("DeviceUserID", "bench", "DeviceControl");
    camera->AddEnumeration("GainSelector", {{"All", 0, true}, {"Red", 1, true}, {"Blue", 2, false}}, "All",
                           "AnalogControl");
    camera->AddInteger("Gain", 0, 0, 100, 1, "AnalogControl");
    // Ties two features that were added above; from then on Gain holds one value per GainSelector
    // entry.
    camera->SetSelector("Gain", "GainSelector");
    camera->AddCommand("AcquisitionStart", "AcquisitionControl");
    camera->AddRaw("LUTData", {1, 2, 3, 4}, "LUTControl");
    return camera;
}

// Both cameras are plugged in before Startup, so a test begins with an API that already has them
// to list. Tests act through Api() and the handles from OpenFirst, and use m_First, m_Second and
// m_System to change or inspect the simulated side behind the API's back.
class ApiOverSimulator : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_System = std::make_shared<SimulatedSystem>();
        m_First = MakeTypedCamera("SIM-1");
        m_Second = MakeTypedCamera("SIM-2");
        m_System->Plug(m_First);
        m_System->Plug(m_Second);
        // A fatal failure here makes GoogleTest skip the test body, but TearDown still runs.
        ASSERT_EQ(Api().Startup(m_System), LrxErrorSuccess);
    }
    void TearDown() override
    {
        // The system's helpers are joined while the API is still up; Shutdown comes second.
        m_System->JoinHelpers();
        EXPECT_EQ(Api().Shutdown(), LrxErrorSuccess);
    }
    static LorixSystem& Api() { return LorixSystem::GetInstance(); }

    // EXPECT is used because ASSERT needs a void function; after a failed open the test goes on
    // with whatever the pointer holds.
    CameraPtr OpenFirst()
    {
        CameraPtr camera;
        EXPECT_EQ(Api().OpenCameraByID("SIM-1", LrxAccessModeFull, camera), LrxErrorSuccess);
        return camera;
    }
    FeaturePtr Feature(const CameraPtr& camera, const char* name)
    {
        FeaturePtr feature;
        EXPECT_EQ(camera->GetFeatureByName(name, feature), LrxErrorSuccess) << name;
        return feature;
    }

    std::shared_ptr<SimulatedSystem> m_System;
    std::shared_ptr<SimulatedCamera> m_First;
    std::shared_ptr<SimulatedCamera> m_Second;
};

} // namespace Simulator
} // namespace LrxAPI
} // namespace KPX
