// The simulated camera system behind the tests' build of the API controller,
// and cameras that take firmware through their file "Firmware".
#pragma once

#include "ClassApiSimulator/DeviceFeatures.h"
#include "ClassApiSimulator/SimulatedSystem.h"

#include <memory>
#include <string>
#include <vector>

namespace ConsoleTesting {

KPX::LrxAPI::Simulator::SimulatedSystem& Cameras();

// Identity of a camera running firmware `version` that supports the IDs A1 and B2.
KPX::LrxAPI::Simulator::DeviceIdentity Identity(const std::string& model, const std::string& serial,
                                                const std::string& version = "1.2.0");

// Plugs in a camera with the device and file-access features; a GigE Vision
// camera also gets "GVCPCmdTimeout" and "GVCPCmdRetries".
std::shared_ptr<KPX::LrxAPI::Simulator::SimulatedCamera>
PlugFirmwareCamera(const std::string& id, LrxInterfaceType interfaceType,
                   const KPX::LrxAPI::Simulator::DeviceIdentity& identity);
// Plugs in a camera without any features: no firmware tool takes it.
void PlugForeignCamera(const std::string& id);
// Each image the camera's file "Firmware" held when it was closed.
std::shared_ptr<std::vector<std::string>> RecordImages(KPX::LrxAPI::Simulator::SimulatedCamera& camera);
void UnplugAll();

} // namespace ConsoleTesting
