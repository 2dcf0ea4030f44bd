// Small readers shared by the camera-facing classes: feature lookup with a
// data type check, and the API's two-call texts with bounded allocation.
#pragma once

#include "LorixCPP/LorixCPP.h"

#include <string>
#include <vector>

namespace KPX {
namespace FeatureHelper {

typedef KPX::LrxAPI::shared_ptr<KPX::LrxAPI::Camera> CameraPtr;
typedef KPX::LrxAPI::shared_ptr<KPX::LrxAPI::Feature> FeaturePtr;

// Texts and raw values longer than this are refused as LrxErrorResources:
// a length reported by a camera is not trusted with an allocation.
const unsigned int kMaxValueLength = 64u * 1024u * 1024u;

// The answer is `optional` when the camera lacks the feature, otherwise whether
// it has the type. "No camera passed.", "Invalid data type passed.".
bool CheckFeature(const CameraPtr& camera, const std::string& name, LrxFeatureDataType type, bool optional);
// The feature, or an empty pointer for an absent optional one; fails for an
// absent required one and for a wrong or unreadable type.
FeaturePtr GetFeature(const CameraPtr& camera, const std::string& name, LrxFeatureDataType type, bool optional);

// Two-call reads; LrxErrorResources when the buffer cannot be allocated.
LrxErrorType ReadText(const FeaturePtr& feature, std::string& value);
LrxErrorType ReadRaw(const FeaturePtr& feature, std::vector<unsigned char>& value);
LrxErrorType ReadCameraID(const CameraPtr& camera, std::string& id);
LrxErrorType ReadEntryName(const KPX::LrxAPI::EnumEntry& entry, std::string& name);

} // namespace FeatureHelper
} // namespace KPX
