/*
 * Keeps a camera's features under their names and finds where the current value of one is stored.
 * The map finds a feature by name, while m_Order remembers the order of first adding, which
 * SelectedBy follows. A feature with a selector has a value for each entry of that selector, so
 * values are read and written through ValueOf and not through the feature's own value field.
 */
#include "ClassApiSimulator/SimulatedFeatureTable.h"

namespace KPX {
namespace LrxAPI {
namespace Simulator {

SimulatedFeature& SimulatedFeatureTable::Add(SimulatedFeature feature)
{
    const std::string name = feature.description.name;
    auto it = m_Features.find(name);
    if (it == m_Features.end()) {
        // A name added again replaces the feature but keeps its first place, so m_Order holds no
        // duplicates.
        m_Order.push_back(name);
        return m_Features.emplace(name, std::move(feature)).first->second;
    }
    it->second = std::move(feature);
    return it->second;
}

SimulatedFeature* SimulatedFeatureTable::Find(const std::string& name)
{
    auto it = m_Features.find(name);
    return it == m_Features.end() ? nullptr : &it->second;
}

SimulatedValue& SimulatedFeatureTable::ValueOf(SimulatedFeature& feature)
{
    if (feature.selector.empty())
        return feature.value;
    SimulatedFeature* selector = Find(feature.selector);
    if (!selector)
        return feature.value;
    const std::string& entry = selector->value.text;
    // The first use of an entry starts from the feature's own value: with 0 there, writing 7 under
    // Red leaves All to start at 0.
    auto it = feature.selectedValues.find(entry);
    if (it == feature.selectedValues.end())
        it = feature.selectedValues.emplace(entry, feature.value).first;
    return it->second;
}

std::vector<std::string> SimulatedFeatureTable::SelectedBy(const std::string& selector) const
{
    std::vector<std::string> names;
    for (const std::string& name : m_Order) {
        if (m_Features.at(name).selector == selector)
            names.push_back(name);
    }
    return names;
}

} // namespace Simulator
} // namespace LrxAPI
} // namespace KPX
