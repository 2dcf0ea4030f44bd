/*
 * The API's entry point: one process-wide object that passes its operations on to SystemImpl. They
 * run under Guarded, so callers get a code instead of an exception. A null camera ID is turned
 * away here, before SystemImpl is asked. Cameras are reached through a listing or by ID, and
 * OpenCameraByID joins the lookup and the opening in one call.
 */
#include "LorixCPP/LorixSystem.h"

#include "Guarded.h"
#include "LorixCSystem.h"
#include "SystemImpl.h"
#include "TwoCall.h"

namespace KPX {
namespace LrxAPI {

// Concurrent first calls share one instance, because C++ runs a static local's initialiser only
// once.
LorixSystem& LorixSystem::GetInstance()
{
    // Never destroyed: observers and cameras may still be released by other
    // static objects when the process ends.
    static LorixSystem* instance = new LorixSystem();
    return *instance;
}

LorixSystem::LorixSystem() : m_pImpl(new SystemImpl()) {}

LorixSystem::~LorixSystem()
{
    delete m_pImpl;
}

LrxErrorType LorixSystem::Startup()
{
    return Guarded([&]() -> LrxErrorType {
        // Decided under the start-up's own lock: two threads starting at once both succeed.
        if (m_pImpl->IsStarted())
            return LrxErrorSuccess;
        // Builds a LorixCSystem only when the system was not yet started at the check above.
        return m_pImpl->Startup(MakeLorixCBackend(), true);
    });
}

LrxErrorType LorixSystem::Startup(const std::shared_ptr<SystemBackend>& pBackend)
{
    return Guarded([&]() -> LrxErrorType {
        // Unlike the overload without arguments, this has no early success for a system already
        // started; SystemImpl's answer is returned as it is.
        return m_pImpl->Startup(pBackend);
    });
}

LrxErrorType LorixSystem::Shutdown()
{
    return Guarded([&]() -> LrxErrorType {
        return m_pImpl->Shutdown();
    });
}

LrxErrorType LorixSystem::GetCameras(CameraPtr* pCameras, unsigned int& nSize)
{
    return Guarded([&]() -> LrxErrorType {
        std::vector<CameraPtr> cameras;
        // Runs on every call, the one asking for the size included, so the number of cameras can
        // differ between that call and the next.
        const LrxErrorType code = m_pImpl->Refresh(&cameras);
        if (code != LrxErrorSuccess)
            return code;
        // A camera that came between the two calls is left for the next listing.
        const LrxErrorType copied = CopyList(cameras, pCameras, nSize);
        return copied == LrxErrorMoreData ? LrxErrorSuccess : copied;
    });
}

LrxErrorType LorixSystem::GetCameraByID(const char* pID, CameraPtr& pCamera)
{
    return Guarded([&]() -> LrxErrorType {
        if (!pID)
            return LrxErrorInvalidParameter;
        return m_pImpl->Find(pID, pCamera);
    });
}

LrxErrorType LorixSystem::OpenCameraByID(const char* pID, LrxAccessModeType eAccessMode, CameraPtr& pCamera)
{
    return Guarded([&]() -> LrxErrorType {
        if (!pID)
            return LrxErrorInvalidParameter;
        // A local keeps pCamera unchanged unless the camera was both found and opened; one that
        // was found but refused to open is not handed out.
        CameraPtr camera;
        LrxErrorType code = m_pImpl->Find(pID, camera);
        if (code != LrxErrorSuccess)
            return code;
        code = camera->Open(eAccessMode);
        if (code == LrxErrorSuccess)
            pCamera = camera;
        return code;
    });
}

LrxErrorType LorixSystem::RegisterCameraListObserver(const ICameraListObserverPtr& pObserver)
{
    return Guarded([&]() -> LrxErrorType {
        return m_pImpl->AddObserver(pObserver);
    });
}

LrxErrorType LorixSystem::UnregisterCameraListObserver(const ICameraListObserverPtr& pObserver)
{
    return Guarded([&]() -> LrxErrorType {
        return m_pImpl->RemoveObserver(pObserver);
    });
}

} // namespace LrxAPI
} // namespace KPX
