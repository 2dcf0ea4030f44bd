// One open period of a camera: its backend and its feature objects, one per
// name. Immutable after construction.
#pragma once

#include "LorixCPP/Backend.h"
#include "LorixCPP/Feature.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace KPX {
namespace LrxAPI {

class CameraSession
{
public:
    explicit CameraSession(std::shared_ptr<CameraBackend> backend) : m_Backend(std::move(backend)) {}

    const std::shared_ptr<CameraBackend>& Backend() const { return m_Backend; }
    const std::vector<FeaturePtr>& Features() const { return m_Features; }
    FeaturePtr Find(const std::string& name) const
    {
        auto it = m_Index.find(name);
        return it == m_Index.end() ? FeaturePtr() : m_Features[it->second];
    }
    // Construction only, before the session is shared.
    void Add(const FeaturePtr& feature, const std::string& name)
    {
        if (m_Index.emplace(name, m_Features.size()).second)
            m_Features.push_back(feature);
    }

private:
    const std::shared_ptr<CameraBackend> m_Backend;
    std::vector<FeaturePtr> m_Features;
    std::map<std::string, size_t> m_Index;
};

} // namespace LrxAPI
} // namespace KPX
