// The default backend: the cameras of libLorixC.so, listed and opened through
// its C API. LorixC has no camera-list notification, so the API polls.
#pragma once

#include "LorixCPP/Backend.h"

#include <memory>

namespace KPX {
namespace LrxAPI {

class LorixCSystem : public SystemBackend
{
public:
    LrxErrorType Startup(std::function<void()> listChanged) override;
    void Shutdown() override;
    LrxErrorType ListCameras(std::vector<CameraDescription>& cameras) override;
    LrxErrorType CreateCamera(const CameraDescription& camera, std::shared_ptr<CameraBackend>& backend) override;
    unsigned int ListPollPeriod() const override { return 1000; }
};

std::shared_ptr<SystemBackend> MakeLorixCBackend();

} // namespace LrxAPI
} // namespace KPX
