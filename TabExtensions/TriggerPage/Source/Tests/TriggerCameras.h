// Simulated cameras of the three kinds the trigger I/O tab's presets tell
// apart. A: per-line lines with line routing and an exposure mode; B: a level
// word over three outputs and an exposure auto offering "other"; C: per-line
// lines with user outputs and an exposure mode, without routing. The kind B
// camera names its output features "LineOut..." or, the alternative, "SyncOut...".
#pragma once

#include "ClassApiSimulator/SimulatedSystem.h"

#include <memory>

namespace TriggerTest {

std::shared_ptr<KPX::LrxAPI::Simulator::SimulatedCamera> MakeRoutingCamera();
std::shared_ptr<KPX::LrxAPI::Simulator::SimulatedCamera> MakeLevelWordCamera();
std::shared_ptr<KPX::LrxAPI::Simulator::SimulatedCamera> MakeSyncOutCamera();
std::shared_ptr<KPX::LrxAPI::Simulator::SimulatedCamera> MakeUserOutputCamera();

} // namespace TriggerTest
