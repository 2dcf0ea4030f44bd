// The class-based API over a simulated camera, the camera's features read
// into a FeatureInfos, and a log collector, for the class generator's tests.
#pragma once

#include "ClassApiSimulator/SimulatedSystem.h"
#include "CppOptions.h"
#include "FeatureInfos.h"
#include "LorixCPP/LorixCPP.h"

#include <QApplication>
#include <QStringList>

#include <gtest/gtest.h>

namespace ClassGenTest {

using KPX::LrxAPI::LorixSystem;
using KPX::LrxAPI::Simulator::SimulatedCamera;
using KPX::LrxAPI::Simulator::SimulatedSystem;

inline QApplication& App()
{
    static int argc = 1;
    static char name[] = "ClassGeneratorTest";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// Options naming the class and its two files after it.
inline CppOptions ClassOptions(const QString& className)
{
    CppOptions options;
    options.className = className;
    options.headerFileName = className + ".h";
    options.sourceFileName = className + ".cpp";
    return options;
}

// The same with the default templates.
inline CppOptions TemplateOptions(const QString& className)
{
    CppOptions options = ClassOptions(className);
    options.headerTemplatePath = TEMPLATE_DIR "/CppTemplate.h";
    options.sourceTemplatePath = TEMPLATE_DIR "/CppTemplate.cpp";
    return options;
}

class SimulatedApi : public ::testing::Test
{
protected:
    void SetUp() override
    {
        App();
        m_System = std::make_shared<SimulatedSystem>();
        m_Camera = SimulatedSystem::MakeCamera("SIM-1");
    }
    void TearDown() override
    {
        m_Infos = FeatureInfos();
        m_System->JoinHelpers();
        LorixSystem::GetInstance().Shutdown();
    }
    // Plugs the camera, starts the API and reads the camera's features.
    void ReadFeatures()
    {
        m_System->Plug(m_Camera);
        ASSERT_EQ(LorixSystem::GetInstance().Startup(m_System), LrxErrorSuccess);
        KPX::LrxAPI::CameraPtr camera;
        ASSERT_EQ(LorixSystem::GetInstance().OpenCameraByID("SIM-1", LrxAccessModeFull, camera), LrxErrorSuccess);
        ASSERT_EQ(m_Infos.Create(camera), LrxErrorSuccess);
        camera->Close();
    }
    std::function<void(const QString&)> Collector()
    {
        return [this](const QString& line) { m_Log << line; };
    }

    std::shared_ptr<SimulatedSystem> m_System;
    std::shared_ptr<SimulatedCamera> m_Camera;
    FeatureInfos m_Infos;
    QStringList m_Log;
};

} // namespace ClassGenTest
