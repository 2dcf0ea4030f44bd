/*
 * Answers for one feature through a weakly held session, so the object can outlive the camera's
 * closing and then falls back on the entries it kept. m_WatchMutex orders registrations, including
 * the backend's Watch call, while m_Mutex covers only short accesses to the lists. Where both are
 * needed m_WatchMutex is taken first, and the backend is not called under m_Mutex.
 */
#include "FeatureImpl.h"

#include "CameraSession.h"

namespace KPX {
namespace LrxAPI {

// m_Entries copies from m_Description, not from the moved-from parameter; this relies on
// m_Description being declared before it in the class.
FeatureImpl::FeatureImpl(FeatureDescription description, std::weak_ptr<CameraSession> session)
    : m_Description(std::move(description)), m_Session(std::move(session)), m_Entries(m_Description.entries)
{
}

std::shared_ptr<CameraBackend> FeatureImpl::Backend() const
{
    std::shared_ptr<CameraSession> session = m_Session.lock();
    return session ? session->Backend() : nullptr;
}

LrxErrorType FeatureImpl::Entries(std::vector<EnumEntryDescription>& entries)
{
    if (m_Description.dataType != LrxFeatureDataEnum)
        return LrxErrorWrongType;
    if (std::shared_ptr<CameraBackend> backend = Backend()) {
        std::vector<EnumEntryDescription> live;
        const LrxErrorType code = backend->GetEnumEntries(Name(), live);
        if (code != LrxErrorSuccess)
            return code;
        // Locked only once the camera has answered; a failed read has already returned and leaves
        // the kept entries as they were.
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Entries = live;
    }
    std::lock_guard<std::mutex> lock(m_Mutex);
    entries = m_Entries;
    return LrxErrorSuccess;
}

const char* FeatureImpl::KeepName(const std::string& name)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    // A repeated name yields the element already stored, and set nodes do not move, so earlier
    // pointers survive later insertions.
    return m_Names.insert(name).first->c_str();
}

LrxErrorType FeatureImpl::AddObserver(const IFeatureObserverPtr& observer)
{
    // The backend is called without m_Mutex: its change reports read the observers.
    std::lock_guard<std::mutex> watchLock(m_WatchMutex);
    bool first = false;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        for (const IFeatureObserverPtr& known : m_Observers) {
            if (known == observer)
                return LrxErrorInvalidCall;
        }
        first = m_Observers.empty();
    }
    std::shared_ptr<CameraBackend> backend = Backend();
    if (!backend)
        return LrxErrorDeviceNotOpen;
    if (first) {
        // Watching starts before the observer is stored, so a refused Watch leaves the list
        // unchanged and the next attempt counts as first again.
        const LrxErrorType code = backend->Watch(Name(), true);
        if (code != LrxErrorSuccess)
            return code;
    }
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Observers.push_back(observer);
    return LrxErrorSuccess;
}

LrxErrorType FeatureImpl::RemoveObserver(const IFeatureObserverPtr& observer)
{
    std::lock_guard<std::mutex> watchLock(m_WatchMutex);
    // Holds a reference past the m_Mutex block, so the observer's destructor cannot run under that
    // lock.
    IFeatureObserverPtr removed;
    bool last = false;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        for (auto it = m_Observers.begin(); it != m_Observers.end(); ++it) {
            if (*it == observer) {
                removed = *it;
                m_Observers.erase(it);
                last = m_Observers.empty();
                break;
            }
        }
    }
    if (!removed)
        return LrxErrorNotFound;
    if (last) {
        if (std::shared_ptr<CameraBackend> backend = Backend())
            backend->Watch(Name(), false);
    }
    return LrxErrorSuccess;
}

std::vector<IFeatureObserverPtr> FeatureImpl::Observers() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Observers;
}

std::vector<IFeatureObserverPtr> FeatureImpl::TakeObservers()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    std::vector<IFeatureObserverPtr> taken;
    taken.swap(m_Observers);
    return taken;
}

} // namespace LrxAPI
} // namespace KPX
