// Writes one chosen set into one camera without asking the camera first.
#include "ErrorText.h"
#include "FirmwareTaskObserver.h"
#include "FirmwareUpdaterConsole.h"

#include "KPX/System/StaticData.h"

#include <iostream>

// Picks a set from the loaded package by its one-based index, decrypts it, asks for consent, and
// then starts the API, opens the camera, uploads, closes and stops. The package work and the
// question come first, so a bad index, a failed decryption or a refusal ends the flow before the
// API is started. Each failed step returns -1 at once, and 0 means that the last step succeeded
// too. From the upload on, a caught exception also runs LorixDeinit.
int FirmwareUpdaterConsole::WriteFirmwareRepair(std::string deviceId, int index)
{
    const std::string number = std::to_string(index);
    try {
        const boost::shared_ptr<KPX::FeatureHelper::FileAccess::TaskObserver> observer(new FirmwareTaskObserver());
        FlashJob::FirmwareSetPtr set;
        m_ConsoleHandler.ShowFunctionMessage("Get Firmware set with index " + number);
        try {
            if (!m_pFirmwarePackage) {
                throw KPX::System::Exception("No firmware package loaded");
            }
            // Index 1 reads element 0. Index 0 wraps to the largest size_t, which at() rejects
            // with an exception, so it ends in the handler below like an index past the end.
            set = m_pFirmwarePackage->GetFirmwareSets().at(static_cast<std::size_t>(index) - 1u);
            m_ConsoleHandler.ShowFunctionResult(0);
        } catch (...) {
            m_ConsoleHandler.ShowFunctionResult(-1);
            const std::string text = CurrentErrorText("");
            // The reason is added in brackets when the exception gives one; the empty fallback
            // text avoids an empty pair.
            m_ConsoleHandler.ShowFailureMessage("Could not get firmware set with index " + number +
                                                (text.empty() ? "" : "(" + text + ")"));
            return -1;
        }

        // Kept apart from the chosen set: the upload further down takes this one.
        FlashJob::FirmwareSetPtr decrypted;
        if (!DecryptStep(number, set, decrypted)) {
            return -1;
        }

        if (!AskToProceed({{number, deviceId}}, true)) {
            return -1;
        }
        std::cout << "\n\n";
        m_ConsoleHandler.ShowInfoMessage("Write firmware sets to devices");
        std::cout << "\n" << m_HelperFunctions.GetBorder() << std::endl;

        if (!StartApiStep()) {
            return -1;
        }
        KPX::LrxAPI::CameraPtr camera;
        if (!RunStep("Open device",
                     [&] {
                         camera = m_ApiController.OpenCamera(deviceId);
                         // Follows the open, so a throwing OpenCamera leaves the flag untouched.
                         m_bCameraOpen = true;
                     },
                     "Unknown exception with receiving device list", true)) {
            return -1;
        }

        // The longer timeout is for Ethernet cameras. A null camera, a failed query or another
        // interface skips it without failing the repair.
        LrxInterfaceType interfaceType = LrxInterfaceUnknown;
        if (camera && camera->GetInterfaceType(interfaceType) == LrxErrorSuccess &&
            interfaceType == LrxInterfaceEthernet) {
            EnableGigEMaxTimeout(camera);
        }

        m_ConsoleHandler.ShowFunctionMessage("Write firmware to device with id '" + deviceId + "'");
        // The step message leaves its line open for a result word, so the line is ended before the
        // upload begins.
        std::cout << std::endl;
        try {
            Manager().UploadFirmware(camera, decrypted, observer);
            std::cout << std::endl;
        } catch (...) {
            m_ConsoleHandler.ShowFailureMessage(CurrentErrorText("Unknown exception"));
            LorixDeinit();
            return -1;
        }

        m_ConsoleHandler.ShowFunctionMessage("Close device");
        CloseAfterUpload();
        m_ConsoleHandler.ShowFunctionResult(0);
        if (!StopApiStep("Unknown exception", true)) {
            return -1;
        }
        return 0;
    } catch (...) {
        // Takes what the steps above did not handle themselves, so the caller gets -1 and no
        // exception from them.
        m_ConsoleHandler.ShowFailureMessage(CurrentErrorText("Unknown exception"));
        LorixDeinit();
        return -1;
    }
}
