// Runs the update jobs one after the other, each with its own start of the
// camera API, and prints their outcome.
#include "ErrorText.h"
#include "FirmwareTaskObserver.h"
#include "FirmwareUpdaterConsole.h"

#include "KPX/System/StaticData.h"

#include <iostream>

// Each job gets a full pass: start the API, fetch its set, open its camera, upload, close, shut
// down. Every step is logged in the job as 0 or -1, and a failed early step is reported but does
// not leave the pass, so the upload call is reached with whatever pointers exist by then. The
// upload alone decides the job's status and the returned result. The member flags for a started
// API and an open camera carry the state between the steps, and PrintJobListSummary later prints
// what the jobs recorded.
bool FirmwareUpdaterConsole::Write(std::vector<FlashJob>* jobs)
{
    const boost::shared_ptr<KPX::FeatureHelper::FileAccess::TaskObserver> observer(new FirmwareTaskObserver());
    bool result = true;
    std::cout << "\n\n";
    m_ConsoleHandler.ShowInfoMessage("Write firmware sets to devices");
    std::cout << "\n" << m_HelperFunctions.GetBorder() << std::endl;
    // The heading is already out at this point; a null list counts as nothing to do and gives
    // true, as an empty one does.
    if (jobs == nullptr) {
        return result;
    }
    try {
        for (FlashJob& job : *jobs) {
            const std::string id = job.GetDeviceId();
            // The job stores a zero-based index, while the user counts sets from one: index 0 is
            // shown as set 1.
            m_ConsoleHandler.ShowFunctionMessage("Execute firmware update on '" + id + "' with set " +
                                                 std::to_string(job.GetFirmwarePackageIndex() + 1));
            KPX::LrxAPI::CameraPtr camera;
            FlashJob::FirmwareSetPtr set;
            try {
                m_ApiController.StartLorix();
                m_bApiStarted = true;
                job.AddToLoggingList("Starting Lorix", 0);
            } catch (...) {
                job.AddToLoggingList("Starting Lorix", -1);
                m_ConsoleHandler.ShowFailureMessage(CurrentErrorText("Unknown exception during Lorix startup"));
            }
            try {
                set = job.GetFirmwareToWrite();
                job.AddToLoggingList("Get firmware set", 0);
            } catch (...) {
                job.AddToLoggingList("Get firmware set", -1);
                m_ConsoleHandler.ShowFailureMessage(CurrentErrorText("Unknown exception with receiving device list"));
                LorixDeinit();
            }
            try {
                camera = m_ApiController.OpenCamera(id);
                // Set after OpenCamera has returned, so an open that throws does not mark a camera
                // as open.
                m_bCameraOpen = true;
                job.AddToLoggingList("Open device", 0);
            } catch (...) {
                job.AddToLoggingList("Open device", -1);
                m_ConsoleHandler.ShowFailureMessage(CurrentErrorText("Unknown exception with receiving device list"));
                LorixDeinit();
                camera.reset();
            }
            const std::string uploadStep = "Write firmware to device with id '" + id + "'";
            bool uploaded = false;
            try {
                std::cout << std::endl;
                Manager().UploadFirmware(camera, set, observer);
                // Set directly after the upload returns; it picks the way of closing below.
                uploaded = true;
                job.AddToLoggingList(uploadStep, 0);
                job.SetStatus(0);
                job.SetStatusDescription("-");
            } catch (...) {
                // The text is taken first because the job's status description and the console
                // message both need it after the clean-up.
                const std::string text = CurrentErrorText("Unknown exception");
                job.AddToLoggingList(uploadStep, -1);
                job.SetStatus(-1);
                job.SetStatusDescription(text);
                LorixDeinit();
                m_ConsoleHandler.ShowFailureMessage(text);
                result = false;
            }
            // This close stands outside the inner try blocks, so an exception leaving it would end
            // the loop over the jobs, whereas a failed plain close below is logged and the next
            // job still runs.
            if (m_bCameraOpen && uploaded) {
                CloseAfterUpload();
                job.AddToLoggingList("Close device", 0);
            } else if (m_bCameraOpen) {
                try {
                    m_ApiController.CloseCamera();
                    m_bCameraOpen = false;
                    job.AddToLoggingList("Close device", 0);
                } catch (...) {
                    job.AddToLoggingList("Close device", -1);
                    m_ConsoleHandler.ShowFailureMessage(
                        CurrentErrorText("Unknown exception with receiving device list"));
                    LorixDeinit();
                }
            }
            // Runs at the end of a pass whether or not it succeeded, because the next job starts
            // the API again.
            LorixDeinit();
        }
    } catch (...) {
        m_ConsoleHandler.ShowFailureMessage(CurrentErrorText("Unknown exception during stopping Lorix"));
    }
    return result;
}

// Works on its own copy of the jobs, so printing leaves the caller's list as it is. The level goes
// unchanged to each job's Print; an empty list gives a single line break.
void FirmwareUpdaterConsole::PrintJobListSummary(std::vector<FlashJob> jobs, int level)
{
    for (FlashJob& job : jobs) {
        std::cout << std::endl;
        job.Print(level);
    }
    std::cout << std::endl;
}
