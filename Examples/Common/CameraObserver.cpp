/*
 * Passes camera-list reports on as a Qt signal.
 */
#include "CameraObserver.h"

namespace KPX {
namespace LrxAPI {
namespace Examples {

void CameraObserver::CameraListChanged(CameraPtr, UpdateTriggerType reason)
{
    // As unsigned, a negative reason becomes large, so just 0 and 1 pass.
    if (static_cast<unsigned int>(reason) <= 1u)
        emit CameraListChangedSignal(static_cast<int>(reason));
}

} // namespace Examples
} // namespace LrxAPI
} // namespace KPX
