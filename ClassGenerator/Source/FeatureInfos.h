// The features of one camera arranged for the code writers: every feature
// filed under its category (sorted by name) and the entries of every
// enumeration (sorted by value). The feature pointers keep the API's feature
// objects alive after the camera is closed. Bound to the GUI thread.
#pragma once

#include "LorixCPP/LorixCPP.h"

#include <map>
#include <string>
#include <vector>

class FeatureInfos
{
public:
    FeatureInfos() = default;
    virtual ~FeatureInfos() = default;

    // Refills both maps from an open camera; LrxErrorSuccess or the code of the
    // failed feature-list query (both maps then empty). Never throws.
    LrxErrorType Create(KPX::LrxAPI::CameraPtr camera);

    static bool SortFeaturesByName(const KPX::LrxAPI::FeaturePtr& a, const KPX::LrxAPI::FeaturePtr& b);
    static bool SortEnumEntriesByValue(const KPX::LrxAPI::EnumEntry& a, const KPX::LrxAPI::EnumEntry& b);

    std::map<std::string, std::vector<KPX::LrxAPI::FeaturePtr>> m_featuresByCategory;
    std::map<std::string, std::vector<KPX::LrxAPI::EnumEntry>> m_enumEntriesByFeature;
};

// A two-call text of the API; "" when it cannot be read.
template <class Call>
std::string ReadApiText(Call call)
{
    unsigned int size = 0;
    if (call(static_cast<char*>(nullptr), size) != LrxErrorSuccess || size == 0)
        return std::string();
    std::vector<char> buffer(static_cast<size_t>(size) + 1, '\0');
    if (call(buffer.data(), size) != LrxErrorSuccess)
        return std::string();
    return std::string(buffer.data(), size);
}

std::string FeatureName(const KPX::LrxAPI::FeaturePtr& feature);
