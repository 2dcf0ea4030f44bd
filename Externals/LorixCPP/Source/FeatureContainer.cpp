#include "LorixCPP/FeatureContainer.h"

#include "TwoCall.h"

namespace KPX {
namespace LrxAPI {

FeatureContainer::FeatureContainer() = default;
FeatureContainer::~FeatureContainer() = default;

LrxErrorType FeatureContainer::GetFeatures(FeaturePtr* pFeatures, unsigned int& nSize)
{
    std::vector<FeaturePtr> features;
    const LrxErrorType code = ListFeatures(features);
    return code != LrxErrorSuccess ? code : CopyList(features, pFeatures, nSize);
}

LrxErrorType FeatureContainer::GetFeatureByName(const char* pName, FeaturePtr& pFeature)
{
    if (!pName)
        return LrxErrorInvalidParameter;
    return FindFeature(pName, pFeature);
}

} // namespace LrxAPI
} // namespace KPX
