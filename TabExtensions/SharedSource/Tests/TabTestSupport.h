// The tab tests' camera: a simulated camera started behind the class-based
// API, opened, with its feature list as the host passes it to a plug-in.
#pragma once

#include "ClassApiSimulator/SimulatedSystem.h"
#include "FeatureManager.h"
#include "LorixCPP/LorixCPP.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace TabTest {

using KPX::LrxAPI::Simulator::SimulatedCamera;
using KPX::LrxAPI::Simulator::SimulatedSystem;

class SimulatedCameraTest : public ::testing::Test
{
protected:
    // Plugs the camera in, starts the API and opens the camera; m_Features then holds its features.
    void Start(const std::shared_ptr<SimulatedCamera>& camera)
    {
        m_Simulated = camera;
        m_System = std::make_shared<SimulatedSystem>();
        m_System->Plug(camera);
        ASSERT_EQ(Api().Startup(m_System), LrxErrorSuccess);
        ASSERT_EQ(Api().OpenCameraByID(camera->Description().id.c_str(), LrxAccessModeFull, m_Camera),
                  LrxErrorSuccess);
        unsigned int count = 0;
        ASSERT_EQ(m_Camera->GetFeatures(nullptr, count), LrxErrorSuccess);
        std::vector<KPX::LrxAPI::FeaturePtr> list(count);
        if (count > 0) {
            ASSERT_EQ(m_Camera->GetFeatures(list.data(), count), LrxErrorSuccess);
        }
        m_Features = TabFeatureList::create();
        for (unsigned int i = 0; i < count; ++i)
            m_Features->append(list[i]);
    }
    void TearDown() override
    {
        m_Features.reset();
        if (m_Camera)
            m_Camera->Close();
        m_Camera.reset();
        if (m_System) {
            m_System->JoinHelpers();
            Api().Shutdown();
        }
    }
    static KPX::LrxAPI::LorixSystem& Api() { return KPX::LrxAPI::LorixSystem::GetInstance(); }

    std::shared_ptr<SimulatedSystem> m_System;
    std::shared_ptr<SimulatedCamera> m_Simulated;
    KPX::LrxAPI::CameraPtr m_Camera;
    TabFeatureList m_Features;
};

// Processes Qt events until the condition holds, for at most limitMs.
template <class Condition>
bool ProcessEventsUntil(Condition condition, qint64 limitMs = 2000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition() && timer.elapsed() < limitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return condition();
}

} // namespace TabTest
