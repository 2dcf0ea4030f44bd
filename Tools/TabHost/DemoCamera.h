// Simulated cameras for running the host without a camera: one with the usual
// brightness and colour features, one without any feature.
#pragma once

#include "ClassApiSimulator/SimulatedCamera.h"

#include <memory>

std::shared_ptr<KPX::LrxAPI::Simulator::SimulatedCamera> MakeDemoCamera(bool withFeatures);
