/*
 * Plays the system that the API lists cameras from, with cameras that can be plugged and unplugged
 * at will, at once or after a delay on a helper thread. Plug and Unplug change the list and then
 * call the handler given to Startup; ListCameras and CreateCamera read the list. One mutex guards
 * the list, the handlers and the helper threads, and it is released before a handler, a listing
 * action or a camera's SetConnected runs, because these may call back into the system.
 */
#include "ClassApiSimulator/SimulatedSystem.h"

namespace KPX {
namespace LrxAPI {
namespace Simulator {

SimulatedSystem::~SimulatedSystem()
{
    // The helpers use this object, so they must have ended before its members go.
    JoinHelpers();
}

std::shared_ptr<SimulatedCamera> SimulatedSystem::MakeCamera(const std::string& id, LrxInterfaceType interfaceType)
{
    CameraDescription description;
    description.id = id;
    description.name = "Simulated " + id;
    description.serialNumber = "SN-" + id;
    description.interfaceId = "SimulatedInterface";
    description.interfaceType = interfaceType;
    return std::make_shared<SimulatedCamera>(description);
}

void SimulatedSystem::Plug(const std::shared_ptr<SimulatedCamera>& camera)
{
    // The camera's lock is never taken under the system's: a camera's command
    // action may plug and unplug.
    camera->SetConnected(true);
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // One camera per id: plugging a known id again adds nothing and announces nothing.
        for (const auto& known : m_Cameras) {
            if (known->Description().id == camera->Description().id)
                return;
        }
        m_Cameras.push_back(camera);
    }
    Announce();
}

void SimulatedSystem::Unplug(const std::string& id)
{
    // Carries the camera out of the locked block, so that SetConnected runs without the system's
    // lock and the camera lives until then. An unknown id leaves it empty, and the change is
    // announced all the same.
    std::shared_ptr<SimulatedCamera> gone;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        for (auto it = m_Cameras.begin(); it != m_Cameras.end(); ++it) {
            if ((*it)->Description().id == id) {
                gone = *it;
                m_Cameras.erase(it);
                break;
            }
        }
    }
    if (gone)
        gone->SetConnected(false);
    Announce();
}

void SimulatedSystem::PlugLater(const std::shared_ptr<SimulatedCamera>& camera, std::chrono::milliseconds delay)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Helpers.emplace_back([this, camera, delay] {
        std::this_thread::sleep_for(delay);
        Plug(camera);
    });
}

void SimulatedSystem::UnplugLater(const std::string& id, std::chrono::milliseconds delay)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Helpers.emplace_back([this, id, delay] {
        std::this_thread::sleep_for(delay);
        Unplug(id);
    });
}

void SimulatedSystem::ReplugOnReset(const std::shared_ptr<SimulatedCamera>& camera, std::chrono::milliseconds downtime)
{
    // The action is kept by the camera itself, so a shared pointer in it would keep the camera
    // alive for good.
    std::weak_ptr<SimulatedCamera> weak = camera;
    camera->SetCommandAction("DeviceReset", [this, weak, downtime](SimulatedCamera& reset) {
        // Runs under the camera's lock: the unplugging happens on a helper thread.
        UnplugLater(reset.Description().id, std::chrono::milliseconds(0));
        if (std::shared_ptr<SimulatedCamera> again = weak.lock())
            PlugLater(again, downtime);
    });
}

void SimulatedSystem::JoinHelpers()
{
    std::vector<std::thread> helpers;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // Taken out under the lock but joined without it: a helper needs the same lock in Plug or
        // Unplug, and joining under it would wait forever.
        helpers.swap(m_Helpers);
    }
    for (std::thread& helper : helpers)
        helper.join();
}

std::shared_ptr<SimulatedCamera> SimulatedSystem::Find(const std::string& id) const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    for (const auto& camera : m_Cameras) {
        if (camera->Description().id == id)
            return camera;
    }
    return nullptr;
}

void SimulatedSystem::FailListing(LrxErrorType code)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_ListingFailure = code;
}

// Calls a copy of the handler without the lock, so the handler may list the cameras, which takes
// the lock again.
void SimulatedSystem::Announce()
{
    std::function<void()> listChanged;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        listChanged = m_ListChanged;
    }
    if (listChanged)
        listChanged();
}

LrxErrorType SimulatedSystem::Startup(std::function<void()> listChanged)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_ListChanged = std::move(listChanged);
    return LrxErrorSuccess;
}

// Drops the handler but keeps the cameras, so a later Startup with this system finds the same
// list.
void SimulatedSystem::Shutdown()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_ListChanged = nullptr;
}

void SimulatedSystem::SetListingAction(std::function<void(SimulatedSystem&)> action)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_ListingAction = std::move(action);
}

LrxErrorType SimulatedSystem::ListCameras(std::vector<CameraDescription>& cameras)
{
    std::function<void(SimulatedSystem&)> action;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        action = m_ListingAction;
    }
    // Unlocked: the action may plug and unplug.
    if (action)
        action(*this);
    // Locked again only now, so the listing contains what the action has just plugged or
    // unplugged.
    std::lock_guard<std::mutex> lock(m_Mutex);
    // The set failure stays until FailListing is called with LrxErrorSuccess. It is checked before
    // the clear, so a failed listing leaves the caller's vector as it was.
    if (m_ListingFailure != LrxErrorSuccess)
        return m_ListingFailure;
    cameras.clear();
    for (const auto& camera : m_Cameras)
        cameras.push_back(camera->Description());
    return LrxErrorSuccess;
}

// Hands out the listed object itself and not a copy, so whoever holds the simulated camera sees
// what the API does to it. An unknown id leaves backend untouched.
LrxErrorType SimulatedSystem::CreateCamera(const CameraDescription& camera, std::shared_ptr<CameraBackend>& backend)
{
    std::shared_ptr<SimulatedCamera> found = Find(camera.id);
    if (!found)
        return LrxErrorNotFound;
    backend = found;
    return LrxErrorSuccess;
}

} // namespace Simulator
} // namespace LrxAPI
} // namespace KPX
