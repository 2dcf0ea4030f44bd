#include "CameraImpl.h"

#include "CameraSession.h"
#include "FeatureImpl.h"
#include "Guarded.h"
#include "Notifier.h"

namespace KPX {
namespace LrxAPI {

CameraImpl::CameraImpl(CameraDescription description, std::shared_ptr<CameraBackend> backend, Notifier& notifier)
    : m_Description(std::move(description)), m_Backend(std::move(backend)), m_Notifier(notifier),
      m_Link(std::make_shared<Link>())
{
    m_Link->camera = this;
    // The backend may report from its own threads, also while this object goes.
    std::shared_ptr<Link> link = m_Link;
    m_Backend->SetChangeHandler([link](const std::string& name) {
        std::lock_guard<std::mutex> lock(link->mutex);
        if (link->camera)
            link->camera->OnChanged(name);
    });
}

CameraImpl::~CameraImpl()
{
    Close();
    std::lock_guard<std::mutex> lock(m_Link->mutex);
    m_Link->camera = nullptr;
}

LrxErrorType CameraImpl::Open(LrxAccessModeType mode)
{
    std::lock_guard<std::mutex> openLock(m_OpenMutex);
    if (IsOpen())
        return LrxErrorInvalidCall;
    LrxErrorType code = m_Backend->Open(mode);
    if (code != LrxErrorSuccess)
        return code;
    std::vector<FeatureDescription> described;
    code = m_Backend->ListFeatures(described);
    if (code != LrxErrorSuccess) {
        m_Backend->Close();
        return code;
    }
    auto session = std::make_shared<CameraSession>(m_Backend);
    for (FeatureDescription& description : described) {
        const std::string name = description.name;
        session->Add(FeaturePtr(new Feature(new FeatureImpl(std::move(description), session))), name);
    }
    std::lock_guard<std::mutex> lock(m_SessionMutex);
    m_Session = session;
    return LrxErrorSuccess;
}

LrxErrorType CameraImpl::Close()
{
    std::shared_ptr<CameraSession> session;
    LrxErrorType code = LrxErrorSuccess;
    std::vector<FeaturePtr> observed;
    {
        std::lock_guard<std::mutex> openLock(m_OpenMutex);
        {
            std::lock_guard<std::mutex> lock(m_SessionMutex);
            session.swap(m_Session);
        }
        if (!session)
            return LrxErrorDeviceNotOpen;
        code = m_Backend->Close();
        for (const FeaturePtr& feature : session->Features()) {
            if (!feature->Impl().TakeObservers().empty())
                observed.push_back(feature);
        }
    }
    // The observers of a closed camera hear nothing more. Waited for without the open lock: an
    // observer that runs may open or close this camera itself.
    // After the process's exit ended the API, an observer that runs is not waited for.
    bool observersEnded = true;
    for (const FeaturePtr& feature : observed)
        observersEnded = m_Notifier.Cancel(nullptr, feature.get()) && observersEnded;
    return observersEnded ? code : LrxErrorNotStarted;
}

bool CameraImpl::IsOpen() const
{
    std::lock_guard<std::mutex> lock(m_SessionMutex);
    return m_Session != nullptr;
}

std::shared_ptr<CameraSession> CameraImpl::Session() const
{
    std::lock_guard<std::mutex> lock(m_SessionMutex);
    return m_Session;
}

void CameraImpl::OnChanged(const std::string& name)
{
    // Runs on the backend's threads (C callbacks among them): nothing may escape.
    Guarded([&] {
        Report(name);
        return LrxErrorSuccess;
    });
}

void CameraImpl::Report(const std::string& name)
{
    std::shared_ptr<CameraSession> session = Session();
    if (!session)
        return;
    FeaturePtr feature = session->Find(name);
    if (!feature)
        return;
    for (const IFeatureObserverPtr& observer : feature->Impl().Observers())
        m_Notifier.Post(observer.get(), feature.get(), [observer, feature] { observer->FeatureChanged(feature); });
}

} // namespace LrxAPI
} // namespace KPX
