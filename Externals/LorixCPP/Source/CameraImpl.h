// The state behind one Camera: what the system listed, the backend connection
// and, while open, the session with the feature objects. Thread-safe.
#pragma once

#include "LorixCPP/Backend.h"
#include "LorixCPP/Camera.h"

#include <memory>
#include <mutex>

namespace KPX {
namespace LrxAPI {

class CameraSession;
class Notifier;

class CameraImpl
{
public:
    CameraImpl(CameraDescription description, std::shared_ptr<CameraBackend> backend, Notifier& notifier);
    ~CameraImpl();

    const CameraDescription& Description() const { return m_Description; }
    LrxErrorType Open(LrxAccessModeType mode);
    LrxErrorType Close();
    bool IsOpen() const;
    // The open session, or null.
    std::shared_ptr<CameraSession> Session() const;

private:
    void OnChanged(const std::string& name);
    void Report(const std::string& name);

    const CameraDescription m_Description;
    const std::shared_ptr<CameraBackend> m_Backend;
    Notifier& m_Notifier;
    mutable std::mutex m_OpenMutex;     // protects: open and close as one step each
    mutable std::mutex m_SessionMutex;  // protects: m_Session
    std::shared_ptr<CameraSession> m_Session;
    // The backend's change handler reaches this object only through the link,
    // which the destructor cuts under the link's mutex.
    struct Link
    {
        std::mutex mutex;  // protects: camera
        CameraImpl* camera;
    };
    std::shared_ptr<Link> m_Link;
};

} // namespace LrxAPI
} // namespace KPX
