// The state behind one Feature: its description (kept after the camera closes),
// the camera session it reads through, its observers and the entry names handed
// out. Thread-safe.
#pragma once

#include "LorixCPP/Backend.h"
#include "LorixCPP/Feature.h"
#include "LorixCPP/Observers.h"

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace KPX {
namespace LrxAPI {

class CameraSession;

class FeatureImpl
{
public:
    FeatureImpl(FeatureDescription description, std::weak_ptr<CameraSession> session);

    const FeatureDescription& Description() const { return m_Description; }
    const std::string& Name() const { return m_Description.name; }
    // The open session's backend, or null once the camera is closed.
    std::shared_ptr<CameraBackend> Backend() const;

    // The current entries: read from the camera while it is open (and kept), the
    // kept ones afterwards.
    LrxErrorType Entries(std::vector<EnumEntryDescription>& entries);
    // A text that stays valid as long as this object.
    const char* KeepName(const std::string& name);

    LrxErrorType AddObserver(const IFeatureObserverPtr& observer);
    LrxErrorType RemoveObserver(const IFeatureObserverPtr& observer);
    std::vector<IFeatureObserverPtr> Observers() const;
    // Drops every observer (the camera closed); returns them.
    std::vector<IFeatureObserverPtr> TakeObservers();

private:
    const FeatureDescription m_Description;
    const std::weak_ptr<CameraSession> m_Session;
    // Serialises registrations, so that the backend watches exactly while observers exist.
    std::mutex m_WatchMutex;
    mutable std::mutex m_Mutex;  // protects: m_Entries, m_Names, m_Observers
    std::vector<EnumEntryDescription> m_Entries;
    std::set<std::string> m_Names;
    std::vector<IFeatureObserverPtr> m_Observers;
};

} // namespace LrxAPI
} // namespace KPX
