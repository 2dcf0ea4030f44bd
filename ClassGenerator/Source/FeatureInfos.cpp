/*
 * Reads a camera's feature list through the API and files it into two maps, one by category and
 * one holding the entries of enumerations by feature name. Create empties both maps, fetches the
 * list, distributes the features and sorts each category at the end. Texts are read through
 * ReadApiText, which gives "" on failure, so a feature with an unreadable category lands under the
 * key "".
 */
#include "FeatureInfos.h"

#include <algorithm>
#include <new>

using namespace KPX::LrxAPI;

std::string FeatureName(const FeaturePtr& feature)
{
    return ReadApiText([&](char* b, unsigned int& s) { return feature->GetName(b, s); });
}

bool FeatureInfos::SortFeaturesByName(const FeaturePtr& a, const FeaturePtr& b)
{
    // Names are read from the API anew for each comparison. The order is by character code, so
    // "Zoom" comes before "gain".
    return FeatureName(a) < FeatureName(b);
}

bool FeatureInfos::SortEnumEntriesByValue(const EnumEntry& a, const EnumEntry& b)
{
    // An entry whose value cannot be read sorts as 0.
    long long left = 0, right = 0;
    a.GetValue(left);
    b.GetValue(right);
    return left < right;
}

LrxErrorType FeatureInfos::Create(CameraPtr camera)
{
    m_featuresByCategory.clear();
    m_enumEntriesByFeature.clear();
    try {
        unsigned int count = 0;
        // The first call, without a buffer, only asks for the count; the second fills the vector
        // and updates the count, to which the vector is then cut.
        LrxErrorType code = camera->GetFeatures(nullptr, count);
        if (code != LrxErrorSuccess)
            return code;
        std::vector<FeaturePtr> features(count);
        if (count > 0) {
            code = camera->GetFeatures(features.data(), count);
            if (code != LrxErrorSuccess)
                return code;
            features.resize(count);
        }
        for (const FeaturePtr& feature : features) {
            const std::string name = FeatureName(feature);
            const std::string category =
                ReadApiText([&](char* b, unsigned int& s) { return feature->GetCategory(b, s); });
            // A type that cannot be read counts as unknown: no methods.
            LrxFeatureDataType type = LrxFeatureDataUnknown;
            if (feature->GetDataType(type) != LrxErrorSuccess)
                type = LrxFeatureDataUnknown;
            m_featuresByCategory[category].push_back(feature);
            if (type != LrxFeatureDataEnum)
                continue;
            std::vector<EnumEntry> entries;
            unsigned int entryCount = 0;
            if (feature->GetEntries(nullptr, entryCount) == LrxErrorSuccess && entryCount > 0) {
                entries.resize(entryCount);
                if (feature->GetEntries(entries.data(), entryCount) == LrxErrorSuccess)
                    entries.resize(entryCount);
                else
                    entries.clear();
            }
            std::sort(entries.begin(), entries.end(), SortEnumEntriesByValue);
            // An enumeration whose entries cannot be read still gets a key, with an empty list. A
            // second feature of the same name would replace the first one's entries.
            m_enumEntriesByFeature[name] = entries;
        }
        for (auto& category : m_featuresByCategory)
            std::sort(category.second.begin(), category.second.end(), SortFeaturesByName);
        return LrxErrorSuccess;
    } catch (const std::bad_alloc&) {
        // An exception can strike halfway through the loop, so the partly filled maps are emptied
        // before the code is returned.
        m_featuresByCategory.clear();
        m_enumEntriesByFeature.clear();
        return LrxErrorResources;
    } catch (...) {
        m_featuresByCategory.clear();
        m_enumEntriesByFeature.clear();
        return LrxErrorUnexpectedFault;
    }
}
