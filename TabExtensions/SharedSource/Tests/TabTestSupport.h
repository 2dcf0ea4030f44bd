// The tab tests' camera: a simulated camera started behind the class-based
// API, opened, with its feature list as the host passes it to a plug-in.
#pragma once

#include "ClassApiSimulator/SimulatedSystem.h"
#include "FeatureManager.h"
#include "LorixCPP/LorixCPP.h"
#include "PluginFeatureObserver.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace TabTest {

using KPX::LrxAPI::Simulator::SimulatedCamera;
using KPX::LrxAPI::Simulator::SimulatedSystem;

// The bound of a wait for what a page does by itself: a notification comes at
// once and a timed refresh once a second, but a sanitizer build on two loaded
// cores can take seconds for either.
constexpr qint64 kEventWaitMs = 30000;

// Processes Qt events until the condition holds, for at most limitMs.
template <class Condition>
bool ProcessEventsUntil(Condition condition, qint64 limitMs = kEventWaitMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition() && timer.elapsed() < limitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return condition();
}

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

    // Makes a change of the feature on the camera and waits (bounded) until a page's report of it
    // has arrived. A refresh takes the observers off the camera and drops reports still on their
    // way, so a test that refreshes before the report arrived would test nothing. The marker
    // observer, registered after the page's, is told after it on the API's one notification
    // thread, and its queued signal reaches this thread after the page's. Only for a page whose
    // own timed refresh does not run (StopTimedRefresh): that refresh would also drop reports.
    bool ChangeAndDeliver(const char* name, const std::function<void()>& change)
    {
        KPX::LrxAPI::FeaturePtr feature;
        if (m_Camera->GetFeatureByName(name, feature) != LrxErrorSuccess)
            return false;
        auto* marker = new PluginFeatureObserver;
        const KPX::LrxAPI::IFeatureObserverPtr held(marker);
        bool delivered = false;
        QObject context;
        QObject::connect(
            marker, &PluginFeatureObserver::setChangedFeature, &context, [&delivered] { delivered = true; },
            Qt::QueuedConnection);
        if (feature->RegisterObserver(held) != LrxErrorSuccess)
            return false;
        change();
        ProcessEventsUntil([&] { return delivered; });
        feature->UnregisterObserver(held);
        return delivered;
    }
    // Shows the page with its timed refresh stopped and refreshes it once the reports of what it
    // wrote at its showing are in: they are once a later report of the feature, which must be
    // readable and writable, has arrived.
    bool ShowAndRefreshSettled(QWidget* page, QObject* widget, const char* feature)
    {
        page->show();
        StopTimedRefresh(widget);
        if (!ChangeAndDeliver(feature, [&] { m_Simulated->SetAccess(feature, true, true); }))
            return false;
        RefreshNow(widget);
        return true;
    }
    // Stops a shown page's once-a-second refresh, so that only the test refreshes.
    static void StopTimedRefresh(QObject* page)
    {
        for (QTimer* timer : page->findChildren<QTimer*>(QString(), Qt::FindDirectChildrenOnly))
            timer->stop();
    }
    // The page's timed refresh, now, and the deletions it left behind.
    static void RefreshNow(QObject* page)
    {
        QMetaObject::invokeMethod(page, "updateTimer");
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    std::shared_ptr<SimulatedSystem> m_System;
    std::shared_ptr<SimulatedCamera> m_Simulated;
    KPX::LrxAPI::CameraPtr m_Camera;
    TabFeatureList m_Features;
};

} // namespace TabTest
