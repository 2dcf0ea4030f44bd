/*
 * Keeps one simulated camera system for the whole test program and equips, plugs in and removes
 * its cameras. The system is created on first request and shared by the API controller and the
 * tests, so both see the same cameras. The plug helpers note each id, and UnplugAll works through
 * those notes.
 */
#include "SimulatedCameras.h"

#include <set>

namespace {
std::shared_ptr<KPX::LrxAPI::Simulator::SimulatedSystem> simulatedSystem;
// Cameras plugged in directly through Cameras().Plug are not noted here, so the test that does so
// has to unplug them itself.
std::set<std::string> plugged;
} // namespace

// The backend the tests' build of the API controller starts.
std::shared_ptr<KPX::LrxAPI::SystemBackend> ConsoleTestBackend()
{
    if (!simulatedSystem) {
        simulatedSystem = std::make_shared<KPX::LrxAPI::Simulator::SimulatedSystem>();
    }
    return simulatedSystem;
}

namespace ConsoleTesting {

using namespace KPX::LrxAPI::Simulator;

SimulatedSystem& Cameras()
{
    // Called for its side effect: it creates the system if no one has asked for it yet, so the
    // pointer below is not null.
    ConsoleTestBackend();
    return *simulatedSystem;
}

DeviceIdentity Identity(const std::string& model, const std::string& serial, const std::string& version)
{
    DeviceIdentity identity;
    identity.vendorName = "Norvane Imaging";
    identity.modelName = model;
    identity.serialNumber = serial;
    identity.userId = "bench";
    identity.currentFirmwareVersion = version;
    identity.currentFirmwareId = "A1";
    identity.supportedFirmwareIds = "A1, B2";
    return identity;
}

std::shared_ptr<SimulatedCamera> PlugFirmwareCamera(const std::string& id, LrxInterfaceType interfaceType,
                                                    const DeviceIdentity& identity)
{
    const std::shared_ptr<SimulatedCamera> camera = SimulatedSystem::MakeCamera(id, interfaceType);
    AddDeviceFeatures(*camera, identity);
    camera->AddFileAccess({"Firmware"}, 1, 16, true);
    if (interfaceType == LrxInterfaceEthernet) {
        // The starting values 200 and 3 differ from the 5000 and 20 the repair tests expect, so a
        // raise is visible.
        camera->AddInteger("GVCPCmdTimeout", 200, 10, 5000);
        camera->AddInteger("GVCPCmdRetries", 3, 1, 20);
    }
    Cameras().Plug(camera);
    plugged.insert(id);
    return camera;
}

void PlugForeignCamera(const std::string& id)
{
    Cameras().Plug(SimulatedSystem::MakeCamera(id, LrxInterfaceUsb));
    plugged.insert(id);
}

std::shared_ptr<std::vector<std::string>> RecordImages(SimulatedCamera& camera)
{
    const auto images = std::make_shared<std::vector<std::string>>();
    // The action holds its own reference to the list, which stays valid even if the caller drops
    // the returned pointer.
    camera.SetCommandAction("FileOperationExecute", [images](SimulatedCamera& c) {
        // The same command runs every file operation. The selector tells which, and at "Close" the
        // image is complete.
        if (c.Peek("FileOperationSelector").text == "Close") {
            const std::vector<unsigned char> data = c.FileData("Firmware");
            images->push_back(std::string(data.begin(), data.end()));
        }
    });
    return images;
}

void UnplugAll()
{
    for (const std::string& id : plugged) {
        Cameras().Unplug(id);
    }
    plugged.clear();
    Cameras().JoinHelpers();
}

} // namespace ConsoleTesting
