/*
 * Turns ListFeatures and FindFeature into the public lookup calls, running both under Guarded so
 * that an exception comes back as an error code.
 */
#include "LorixCPP/FeatureContainer.h"

#include "Guarded.h"
#include "TwoCall.h"

namespace KPX {
namespace LrxAPI {

FeatureContainer::FeatureContainer() = default;
FeatureContainer::~FeatureContainer() = default;

LrxErrorType FeatureContainer::GetFeatures(FeaturePtr* pFeatures, unsigned int& nSize)
{
    return Guarded([&]() -> LrxErrorType {
        std::vector<FeaturePtr> features;
        const LrxErrorType code = ListFeatures(features);
        // A failed listing skips CopyList, so pFeatures and nSize keep what the caller put there.
        return code != LrxErrorSuccess ? code : CopyList(features, pFeatures, nSize);
    });
}

LrxErrorType FeatureContainer::GetFeatureByName(const char* pName, FeaturePtr& pFeature)
{
    return Guarded([&]() -> LrxErrorType {
        if (!pName)
            return LrxErrorInvalidParameter;
        return FindFeature(pName, pFeature);
    });
}

} // namespace LrxAPI
} // namespace KPX
