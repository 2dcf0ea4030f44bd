// Something that holds features (a camera). Thread-safe.
#pragma once

#include "LorixCPP/Feature.h"
#include "LorixCPP/Types.h"

#include <vector>

namespace KPX {
namespace LrxAPI {

class LRXCPP_API FeatureContainer
{
public:
    virtual ~FeatureContainer();

    // Two calls: the number of features, then an array of that many pointers.
    virtual LrxErrorType GetFeatures(FeaturePtr* pFeatures, unsigned int& nSize);
    // LrxErrorNotFound when the container has no feature of that name.
    virtual LrxErrorType GetFeatureByName(const char* pName, FeaturePtr& pFeature);

protected:
    FeatureContainer();
    // The features in the container's order.
    virtual LrxErrorType ListFeatures(std::vector<FeaturePtr>& features) = 0;
    virtual LrxErrorType FindFeature(const char* pName, FeaturePtr& pFeature) = 0;
};

} // namespace LrxAPI
} // namespace KPX
