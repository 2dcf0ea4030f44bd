/*
 * Maps each description selector to a text compiled in from the included .inc files; callers get a
 * pointer to that text, not a copy, and a selector outside the five cases still gets a non-null
 * pointer.
 */
#include "CameraDescriptions.h"

#include "kCameraEvents.inc"
#include "kCameraIPConfig.inc"
#include "kCameraIPConfigWritable.inc"
#include "kCameraTLParams.inc"
#include "kCameraTLPatch.inc"

namespace lrx {

const char* CameraDescriptionText(eCameraDescription which)
{
    switch (which) {
    case eCameraDescription::kIPConfig:
        return kCameraIPConfig;
    case eCameraDescription::kIPConfigWritable:
        return kCameraIPConfigWritable;
    case eCameraDescription::kEvents:
        return kCameraEvents;
    case eCameraDescription::kTLPatch:
        return kCameraTLPatch;
    case eCameraDescription::kTLParams:
        return kCameraTLParams;
    }
    return "";
}

} // namespace lrx
