// Basic types of the class-based camera API. Codes, data types, flags, access
// modes and interface kinds are those of the C API (LorixC.h).
#pragma once

#include "LorixC.h"
#include "LorixCPP/SharedPointer.h"

#include <vector>

#define LRXCPP_API __attribute__((visibility("default")))

typedef long long LrxInt64_t;

namespace KPX {
namespace LrxAPI {

class Camera;
class Feature;
class FeatureContainer;
class ICameraListObserver;
class IFeatureObserver;

// The integer and byte-block types of generated camera classes.
typedef std::vector<unsigned char> UcharVector;

typedef shared_ptr<Camera> CameraPtr;
typedef shared_ptr<Feature> FeaturePtr;
typedef shared_ptr<ICameraListObserver> ICameraListObserverPtr;
typedef shared_ptr<IFeatureObserver> IFeatureObserverPtr;

// Why the camera list changed. An observer may hear of other reasons as well
// (and acts on these two only): the type holds every int.
enum UpdateTriggerType : int {
    UpdateTriggerPluggedIn = 0,
    UpdateTriggerPluggedOut = 1
};

} // namespace LrxAPI
} // namespace KPX
