/*
 * Checks the progress line FirmwareTaskObserver draws and the reports FlashJob prints. The
 * observer carries its spinner position from one call to the next, so the reports go to one object
 * in a fixed order. A FlashJob is built from device information and a firmware set, given a
 * status, and printed as a short line at level 1 or a full block at level 2. Input it refuses
 * raises an exception whose message is compared.
 */
#include "CaptureOutput.h"
#include "FirmwareTaskObserver.h"
#include "FlashJob.h"

#include "FirmwareTestContainers.h"
#include "KPX/System/Exception.h"

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include <functional>

namespace {

using KPX::FirmwareTools::Testing::BuildSet;
using KPX::FirmwareTools::Testing::TestSet;
namespace DeviceInfo = KPX::FirmwareTools::DeviceInfo;

TEST(FirmwareTaskObserverTest, SpinnerBarAndTruncatedPercent)
{
    // The spinner sign moves on with every second report. Percentages are cut, not rounded: 0.29
    // times 100 is slightly below 29 in floating point and shows 28. The bar gets one mark per
    // full tenth, so 0.999 shows nine, and a negative report shows a full bar.
    const std::pair<double, const char*> reports[] = {
        {0.0, "  | |          | 0%\r"},   {0.29, "  / |##        | 28%\r"},
        {0.3, "  / |###       | 30%\r"},  {0.456, "  - |####      | 45%\r"},
        {0.999, "  - |######### | 99%\r"}, {1.0, "  \\ |##########| 100%\r"},
        {-0.5, "  \\ |##########| -50%\r"}, {0.1, "  | |#         | 10%\r"},
    };
    FirmwareTaskObserver observer;
    for (const auto& report : reports) {
        // A new capture per report isolates its text, while the observer outside the loop keeps
        // the spinner going.
        CaptureOutput capture;
        observer.ProgressChanged(report.first);
        EXPECT_EQ(capture.Out(), report.second) << report.first;
    }
    CaptureOutput capture;
    observer.MessageNotified("Uploading file 1 of 1...");
    EXPECT_FALSE(observer.IsAborting());
    EXPECT_EQ(capture.Out(), "");
}

// Builds the device states a job can meet. The last flag has an effect only together with withSet,
// since the version belongs to the installed set.
boost::shared_ptr<DeviceInfo::DeviceInfo> Camera(bool withModel, bool withSet, bool setVersion)
{
    auto device = boost::make_shared<DeviceInfo::DeviceInfo>("USB3Vision", "CAM-1");
    if (withModel) {
        device->SetModelName("Model X");
    }
    if (withSet) {
        auto installed = boost::make_shared<DeviceInfo::FirmwareSet>();
        if (setVersion) {
            installed->SetVersion(KPX::Tools::Version(1, 2, 3));
            installed->SetReleaseID(5);
        }
        device->SetFirmwareSet(installed);
    }
    return device;
}

TEST(FlashJobTest, FullBlockAndShortLine)
{
    const std::string border(78, '-');
    const std::string bold(78, '=');
    const auto set = BuildSet(TestSet());
    FlashJob job(Camera(false, false, false), set, 0);
    FlashJob copy = job;
    // Copying a job shares the firmware set: both hold the same pointer.
    EXPECT_EQ(copy.GetFirmwareToWrite(), set);
    {
        CaptureOutput capture;
        job.Print(1);
        EXPECT_EQ(capture.Out(), " Job (0),  Status: OPEN, \n");
    }
    // Status codes turn into words: -1 gives FAIL, 0 gives SUCCESS, and an unknown code such as 7
    // below gives OPEN.
    job.SetStatus(-1);
    job.SetStatusDescription("No camera passed.");
    {
        CaptureOutput capture;
        job.Print(2);
        // This device has neither a model name nor an installed set, and both lines show a dash
        // instead of being left out.
        EXPECT_EQ(capture.Out(), bold + "\n Update device with firmware set (1)\n" + border +
                                     "\n Device Model   : -\n Device ID      : CAM-1\n" + border +
                                     "\n Firmware (old) : -\n Firmware (new) : 1.0.0\n" + border +
                                     "\n Status         : FAIL\n Description    : No camera passed.\n" + bold + "\n");
    }
    FlashJob done(Camera(true, true, true), set, 2);
    done.SetStatus(0);
    done.SetStatusDescription("-");
    {
        CaptureOutput capture;
        done.Print(1);
        done.Print(2);
        const std::string out = capture.Out();
        // Searching backwards from position 0 can match just at the start, so this tests a prefix.
        // The short line of a finished job ends without a line break, and the full block follows
        // directly.
        EXPECT_EQ(out.rfind(" Job (2),  Status: SUCCESS" + bold, 0), 0u) << out;
        EXPECT_NE(out.find(" Device Model   : Model X\n"), std::string::npos);
        EXPECT_NE(out.find(" Firmware (old) : 1.2.3 (OEM ID 5)\n"), std::string::npos);
        EXPECT_EQ(out.find("Description"), std::string::npos);
    }
    FlashJob noVersion(Camera(true, true, false), set, 0);
    // An installed set without a version gives an empty text, not an exception.
    EXPECT_EQ(noVersion.GetDeviceFirmwareVersion(), "");
    done.SetStatus(7);
    EXPECT_EQ(done.GetStatus(), "OPEN");
    // Only a failed job shows its description, whatever an open one holds.
    done.SetStatusDescription("Still waiting.");
    {
        CaptureOutput capture;
        done.Print(2);
        EXPECT_EQ(capture.Out().find("Description"), std::string::npos) << capture.Out();
    }
}

TEST(FlashJobTest, RefusedInput)
{
    const auto set = BuildSet(TestSet());
    // Other exception types are not caught here and reach the test framework, which reports them
    // as failures.
    auto expectFailure = [](const std::function<void()>& call, const std::string& text) {
        try {
            call();
            ADD_FAILURE() << "no failure, expected " << text;
        } catch (const KPX::System::Exception& e) {
            EXPECT_EQ(e.GetMessage(), text);
        }
    };
    expectFailure([&] { FlashJob(Camera(true, true, true), FlashJob::FirmwareSetPtr(), 0); },
                  "Firmware or device is empty");
    expectFailure([&] { FlashJob(boost::shared_ptr<DeviceInfo::DeviceInfo>(), set, 0); },
                  "Firmware or device is empty");
    FlashJob job(Camera(true, true, true), set, 0);
    job.AddToLoggingList("Open device", 0);
    // A result of 0 was accepted just before, so the refusal concerns the value 1 and not the
    // repeated step name.
    expectFailure([&] { job.AddToLoggingList("Open device", 1); }, "Invalid value for function result provided");
    CaptureOutput capture;
    // Levels 0 and 3 are the neighbours of the two valid ones. The level is checked before
    // printing, which the empty output below confirms.
    expectFailure([&] { job.Print(0); }, "Undefined info level provided");
    expectFailure([&] { job.Print(3); }, "Undefined info level provided");
    EXPECT_EQ(capture.Out(), "");
}

} // namespace
