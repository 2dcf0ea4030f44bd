/*
 * Wraps the camera API for the console updater and turns its error codes into exceptions.
 * GetConnectedCameras() fills the list that GetCameras() and GetDeviceIdList() read, so both give
 * nothing before it has run. Either OpenCamera() remembers its camera in m_pCamera for the
 * CloseCamera() without argument.
 */
#include "ApiController.h"

#include "KPX/System/Exception.h"
#include "KPX/System/StaticData.h"
#include "LorixCPP/Backend.h"

#include <new>
#include <sstream>

#ifdef LORIX_CONSOLE_SIMULATED_CAMERAS
// Test builds only: the simulated camera system the tests set up.
std::shared_ptr<KPX::LrxAPI::SystemBackend> ConsoleTestBackend();
#endif

namespace {

// Code 5 in the step "Could not close camera" gives "Could not close camera (Error code: 5)".
void ThrowOnError(LrxErrorType error, const std::string& step)
{
    if (error == LrxErrorSuccess) {
        return;
    }
    std::ostringstream text;
    text << step << " (Error code: " << static_cast<int>(error) << ")";
    throw KPX::System::Exception(text.str());
}
} // namespace

ApiController::ApiController()
    : m_System(KPX::LrxAPI::LorixSystem::GetInstance())
{
}

ApiController::~ApiController()
{
    // Only the references are dropped here; shutting the API down is left to StopLorix().
    m_pCamera.reset();
    m_Cameras.clear();
}

void ApiController::StartLorix()
{
#ifdef LORIX_CONSOLE_SIMULATED_CAMERAS
    ThrowOnError(m_System.Startup(ConsoleTestBackend()), "Could not start Lorix");
#else
    ThrowOnError(m_System.Startup(), "Could not start Lorix");
#endif
}

void ApiController::StopLorix()
{
    ThrowOnError(m_System.Shutdown(), "Could not shut down Lorix");
}

void ApiController::GetConnectedCameras()
{
    unsigned int count = 0;
    // A call with a null array asks only for the number of cameras; the second call fills the
    // array.
    ThrowOnError(m_System.GetCameras(nullptr, count), "Could not get camera list");
    if (count == 0) {
        m_Cameras.clear();
        return;
    }
    std::vector<KPX::LrxAPI::CameraPtr> cameras;
    LrxErrorType error = LrxErrorSuccess;
    try {
        cameras.resize(count);
        error = m_System.GetCameras(cameras.data(), count);
        // The second call may find fewer cameras: with 3 announced and 2 delivered, the empty
        // third entry is cut off.
        if (error == LrxErrorSuccess && count < cameras.size()) {
            cameras.resize(count);
        }
    } catch (const std::exception&) {
        error = LrxErrorResources;
    }
    ThrowOnError(error, "Could not get camera list");
    // Swapped in only after success, so a failed call keeps the previous list.
    m_Cameras.swap(cameras);
}

std::vector<KPX::LrxAPI::CameraPtr> ApiController::GetCameras() const
{
    return m_Cameras;
}

std::vector<std::string> ApiController::GetDeviceIdList() const
{
    std::vector<std::string> ids;
    for (const KPX::LrxAPI::CameraPtr& camera : m_Cameras) {
        unsigned int length = 0;
        ThrowOnError(camera->GetID(nullptr, length), "Could not get device id");
        if (length == 0) {
            // An empty entry keeps the IDs at the same positions as their cameras.
            ids.emplace_back();
            continue;
        }
        std::vector<char> buffer;
        try {
            // One byte more than the reported length, so the text is terminated in any case:
            // length 5 gives 6 bytes, the last one zero.
            buffer.assign(static_cast<std::size_t>(length) + 1, '\0');
        } catch (const std::bad_alloc&) {
            ThrowOnError(LrxErrorResources, "Could not get device id");
        }
        unsigned int size = length;
        ThrowOnError(camera->GetID(buffer.data(), size), "Could not get device id");
        buffer.back() = '\0';
        ids.emplace_back(buffer.data());
    }
    return ids;
}

KPX::LrxAPI::CameraPtr ApiController::OpenCamera(std::string id)
{
    ThrowOnError(m_System.OpenCameraByID(id.c_str(), LrxAccessModeFull, m_pCamera),
                 "Could not open camera with id '" + id + "'");
    return m_pCamera;
}

void ApiController::OpenCamera(KPX::LrxAPI::CameraPtr camera)
{
    // A null camera is reported like a failed call, with the invalid parameter code.
    ThrowOnError(camera ? camera->Open(LrxAccessModeFull) : LrxErrorInvalidParameter, "Could not open camera");
    // Not reached when opening failed, so the camera remembered before stays.
    m_pCamera = camera;
}

void ApiController::CloseCamera()
{
    if (m_pCamera) {
        ThrowOnError(m_pCamera->Close(), "Could not close camera");
    }
}

void ApiController::CloseCamera(KPX::LrxAPI::CameraPtr camera)
{
    // Leaves m_pCamera as it is.
    ThrowOnError(camera ? camera->Close() : LrxErrorInvalidParameter, "Could not close camera");
}
