// The console's layer over the class-based API, over the simulated cameras:
// lists taken in two calls, IDs, and failures that name the step and the code.
#include "ApiController.h"
#include "FailureOf.h"
#include "SimulatedCameras.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace ConsoleTesting {
namespace {

using KPX::FileContainer::Testing::FailureOf;
const std::string kNone = "(no exception)";

class ApiControllerTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_EQ(FailureOf([&] { m_Controller.StartLorix(); }), kNone); }
    void TearDown() override
    {
        Cameras().SetListingAction(nullptr);
        Cameras().FailListing(LrxErrorSuccess);
        EXPECT_EQ(FailureOf([&] { m_Controller.StopLorix(); }), kNone);
        UnplugAll();
    }

    ApiController m_Controller;
};

TEST_F(ApiControllerTest, NoCameraGivesEmptyLists)
{
    ASSERT_EQ(FailureOf([&] { m_Controller.GetConnectedCameras(); }), kNone);
    EXPECT_TRUE(m_Controller.GetCameras().empty());
    EXPECT_TRUE(m_Controller.GetDeviceIdList().empty());
}

// An empty ID keeps its place in the list.
TEST_F(ApiControllerTest, IdsFollowTheListAnEmptyOneIncluded)
{
    PlugForeignCamera("CAM-1");
    PlugForeignCamera("");
    PlugForeignCamera("CAM-3");
    ASSERT_EQ(FailureOf([&] { m_Controller.GetConnectedCameras(); }), kNone);
    EXPECT_EQ(m_Controller.GetCameras().size(), 3u);
    EXPECT_EQ(m_Controller.GetDeviceIdList(), (std::vector<std::string>{"CAM-1", "", "CAM-3"}));
}

// A camera that leaves between the count and the fill: the list holds the
// cameras still there, without an empty entry.
TEST_F(ApiControllerTest, ASecondListingShorterThanTheFirstIsCut)
{
    PlugForeignCamera("CAM-1");
    PlugForeignCamera("CAM-2");
    const std::thread::id caller = std::this_thread::get_id();
    int listings = 0;
    // Only this thread's listings count: the API's watcher lists too.
    Cameras().SetListingAction([caller, &listings](KPX::LrxAPI::Simulator::SimulatedSystem& system) {
        if (std::this_thread::get_id() == caller && ++listings == 2)
            system.Unplug("CAM-2");
    });
    ASSERT_EQ(FailureOf([&] { m_Controller.GetConnectedCameras(); }), kNone);
    EXPECT_EQ(listings, 2);
    ASSERT_EQ(m_Controller.GetCameras().size(), 1u);
    EXPECT_EQ(m_Controller.GetDeviceIdList(), std::vector<std::string>{"CAM-1"});
}

// A failed listing reports its code and keeps the list taken before.
TEST_F(ApiControllerTest, AFailedListingKeepsThePreviousList)
{
    PlugForeignCamera("CAM-1");
    ASSERT_EQ(FailureOf([&] { m_Controller.GetConnectedCameras(); }), kNone);
    PlugForeignCamera("CAM-2");
    Cameras().FailListing(LrxErrorIO);
    EXPECT_EQ(FailureOf([&] { m_Controller.GetConnectedCameras(); }), "Could not get camera list (Error code: -20)");
    EXPECT_EQ(m_Controller.GetDeviceIdList(), std::vector<std::string>{"CAM-1"});
}

// The count comes, the fill fails: the list taken before is kept, not the
// half-made one.
TEST_F(ApiControllerTest, AFailedFillKeepsThePreviousList)
{
    PlugForeignCamera("CAM-1");
    ASSERT_EQ(FailureOf([&] { m_Controller.GetConnectedCameras(); }), kNone);
    PlugForeignCamera("CAM-2");
    const std::thread::id caller = std::this_thread::get_id();
    int listings = 0;
    Cameras().SetListingAction([caller, &listings](KPX::LrxAPI::Simulator::SimulatedSystem& system) {
        if (std::this_thread::get_id() == caller && ++listings == 2)
            system.FailListing(LrxErrorIO);
    });
    EXPECT_EQ(FailureOf([&] { m_Controller.GetConnectedCameras(); }), "Could not get camera list (Error code: -20)");
    EXPECT_EQ(listings, 2);
    EXPECT_EQ(m_Controller.GetDeviceIdList(), std::vector<std::string>{"CAM-1"});
}

// Every failure names its step and the API's code with its sign.
TEST_F(ApiControllerTest, FailuresNameTheStepAndTheSignedCode)
{
    PlugForeignCamera("CAM-1");
    const struct
    {
        std::function<void(ApiController&)> call;
        std::string message;
    } cases[] = {
        {[](ApiController& c) { c.OpenCamera("NOPE"); }, "Could not open camera with id 'NOPE' (Error code: -3)"},
        {[](ApiController& c) { c.OpenCamera(KPX::LrxAPI::CameraPtr()); }, "Could not open camera (Error code: -7)"},
        {[](ApiController& c) { c.CloseCamera(KPX::LrxAPI::CameraPtr()); },
         "Could not close camera (Error code: -7)"},
        // The camera of the last open was closed through its own pointer.
        {[](ApiController& c) { c.CloseCamera(c.OpenCamera("CAM-1")); c.CloseCamera(); },
         "Could not close camera (Error code: -5)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FailureOf([&] { c.call(m_Controller); }), c.message);
}

// A second open by ID takes the controller's camera; the first stays open.
TEST_F(ApiControllerTest, TheLastOpenedCameraIsTheOneClosed)
{
    PlugForeignCamera("CAM-1");
    PlugForeignCamera("CAM-2");
    KPX::LrxAPI::CameraPtr first;
    ASSERT_EQ(FailureOf([&] { first = m_Controller.OpenCamera("CAM-1"); }), kNone);
    ASSERT_EQ(FailureOf([&] { m_Controller.OpenCamera("CAM-2"); }), kNone);
    ASSERT_EQ(FailureOf([&] { m_Controller.CloseCamera(); }), kNone);
    EXPECT_TRUE(Cameras().Find("CAM-1")->IsOpen());
    EXPECT_FALSE(Cameras().Find("CAM-2")->IsOpen());
    EXPECT_EQ(FailureOf([&] { m_Controller.CloseCamera(first); }), kNone);
}

} // namespace
} // namespace ConsoleTesting
