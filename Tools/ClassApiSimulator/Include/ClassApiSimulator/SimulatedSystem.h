// A simulated camera system behind the class-based API's backend seam: the
// cameras plugged in now, plugged and unplugged by tests directly or from a
// helper thread after a delay. Start the API with
// LorixSystem::GetInstance().Startup(system). Thread-safe.
#pragma once

#include "ClassApiSimulator/SimulatedCamera.h"
#include "LorixCPP/Backend.h"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace KPX {
namespace LrxAPI {
namespace Simulator {

class SimulatedSystem : public SystemBackend
{
public:
    SimulatedSystem() = default;
    ~SimulatedSystem() override;

    // A camera with that ID, not yet plugged in, with no features.
    static std::shared_ptr<SimulatedCamera> MakeCamera(const std::string& id, LrxInterfaceType interfaceType = LrxInterfaceEthernet);

    void Plug(const std::shared_ptr<SimulatedCamera>& camera);
    void Unplug(const std::string& id);
    // The same from a helper thread of the system, after the delay.
    void PlugLater(const std::shared_ptr<SimulatedCamera>& camera, std::chrono::milliseconds delay);
    void UnplugLater(const std::string& id, std::chrono::milliseconds delay);
    // Makes the camera's DeviceReset leave the system at once and come back
    // after the downtime, as a rebooting camera does.
    void ReplugOnReset(const std::shared_ptr<SimulatedCamera>& camera, std::chrono::milliseconds downtime);
    // Waits for the helper threads started so far.
    void JoinHelpers();
    std::shared_ptr<SimulatedCamera> Find(const std::string& id) const;
    // Fails the next listings with the code (0 clears).
    void FailListing(LrxErrorType code);
    // Runs at the start of every listing, on the listing thread, before the list is
    // taken (empty: none). The API's own watcher lists too, on a thread of its own.
    void SetListingAction(std::function<void(SimulatedSystem&)> action);

    LrxErrorType Startup(std::function<void()> listChanged) override;
    void Shutdown() override;
    LrxErrorType ListCameras(std::vector<CameraDescription>& cameras) override;
    LrxErrorType CreateCamera(const CameraDescription& camera, std::shared_ptr<CameraBackend>& backend) override;
    unsigned int ListPollPeriod() const override { return 50; }

private:
    void Announce();

    mutable std::mutex m_Mutex;  // protects: m_Cameras, m_ListChanged, m_ListingFailure, m_ListingAction, m_Helpers
    std::vector<std::shared_ptr<SimulatedCamera>> m_Cameras;
    std::function<void()> m_ListChanged;
    LrxErrorType m_ListingFailure = LrxErrorSuccess;
    std::function<void(SimulatedSystem&)> m_ListingAction;
    std::vector<std::thread> m_Helpers;
};

} // namespace Simulator
} // namespace LrxAPI
} // namespace KPX
