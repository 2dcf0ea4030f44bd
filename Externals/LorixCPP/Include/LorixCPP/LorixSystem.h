// The process-wide entry point of the class-based camera API. Call Startup
// before anything else and Shutdown once at the end. Thread-safe.
#pragma once

#include "LorixCPP/Camera.h"
#include "LorixCPP/Observers.h"
#include "LorixCPP/Types.h"

#include <memory>

namespace KPX {
namespace LrxAPI {

class SystemBackend;
class SystemImpl;

class LRXCPP_API LorixSystem
{
public:
    static LorixSystem& GetInstance();

    // Starts the API over libLorixC.so. A second Startup while started answers
    // LrxErrorSuccess and changes nothing. From the first Startup on, this library
    // (and libLorixC.so under it) stays loaded until the process ends: a dlclose of
    // a plug-in that uses the API does not unload it.
    LrxErrorType Startup();
    // Starts the API over another backend (a simulated camera system, for tests);
    // LrxErrorInvalidCall while started, LrxErrorInvalidParameter for none.
    LrxErrorType Startup(const std::shared_ptr<SystemBackend>& pBackend);
    // Closes every open camera, stops the API's threads, drops the observers.
    // A process that ends without Shutdown (exit anywhere, main returning) ends
    // the API without waiting for anything: an observer that runs is left to
    // run, and the cameras are left to libLorixC.so's own end at the exit.
    // Startup answers LrxErrorNotStarted from then on.
    LrxErrorType Shutdown();
    // Both Startup and Shutdown answer LrxErrorInvalidCall on the API's notification
    // thread (in an observer), and at once while a Shutdown runs on another thread:
    // that one may be waiting for the very callback of libLorixC.so that calls them,
    // and the API cannot tell a callback thread of libLorixC.so from another thread.
    // So, unlike LrxShutdown, a second Shutdown does not wait for the first, on any
    // thread: when it answers LrxErrorInvalidCall, callbacks of libLorixC.so may still
    // be running, and the frames and buffers they use must not be freed until the
    // Shutdown under way on the other thread has returned.
    // A child forked (fork) while the API is in use (started, or a Startup or Shutdown
    // under way) has none of its threads: there every operation of the API answers
    // LrxErrorInvalidCall at once, Startup and Shutdown included, and the API's handler at
    // the child's exit does nothing; the child may call exit or exec another program.
    // A child forked while the API is not in use may start it itself, provided no other
    // thread of the parent was inside the API or libLorixC.so at the fork.

    // Two calls: the number of cameras, then an array of that many pointers; the
    // second call may report fewer. A camera keeps its object while it is listed.
    LrxErrorType GetCameras(CameraPtr* pCameras, unsigned int& nSize);
    // LrxErrorNotFound for an ID that is not listed.
    LrxErrorType GetCameraByID(const char* pID, CameraPtr& pCamera);
    LrxErrorType OpenCameraByID(const char* pID, LrxAccessModeType eAccessMode, CameraPtr& pCamera);

    // While registered, CameraListChanged runs on the API's notification thread
    // when a camera comes (UpdateTriggerPluggedIn) or goes (UpdateTriggerPluggedOut).
    LrxErrorType RegisterCameraListObserver(const ICameraListObserverPtr& pObserver);
    LrxErrorType UnregisterCameraListObserver(const ICameraListObserverPtr& pObserver);

    SystemImpl& Impl() const { return *m_pImpl; }

private:
    LorixSystem();
    ~LorixSystem();
    LorixSystem(const LorixSystem&) = delete;
    LorixSystem& operator=(const LorixSystem&) = delete;

    SystemImpl* m_pImpl;
};

} // namespace LrxAPI
} // namespace KPX
