#include "LorixCPP/Backend.h"

namespace KPX {
namespace LrxAPI {

CameraBackend::~CameraBackend() = default;
SystemBackend::~SystemBackend() = default;

} // namespace LrxAPI
} // namespace KPX
