/*
 * Destructors of the backend interfaces, and a default that reports every command as done at once.
 */
#include "LorixCPP/Backend.h"

namespace KPX {
namespace LrxAPI {

CameraBackend::~CameraBackend() = default;

LrxErrorType CameraBackend::IsCommandDone(const std::string&, bool& done)
{
    done = true;
    return LrxErrorSuccess;
}
SystemBackend::~SystemBackend() = default;

} // namespace LrxAPI
} // namespace KPX
