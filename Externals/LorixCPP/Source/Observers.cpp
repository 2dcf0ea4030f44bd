#include "LorixCPP/Observers.h"

namespace KPX {
namespace LrxAPI {

// Out of line, so that the interfaces' type information lives in this library
// once and casts in plug-ins loaded with local symbols agree with it.
ICameraListObserver::~ICameraListObserver() = default;
IFeatureObserver::~IFeatureObserver() = default;

} // namespace LrxAPI
} // namespace KPX
