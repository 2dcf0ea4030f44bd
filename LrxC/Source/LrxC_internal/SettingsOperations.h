// The bodies of LrxSettingsSave and LrxSettingsLoad, run inside the export's call frame: they
// answer 0, an API code, or an internal code that the frame maps (2 no memory, 103 format error,
// 1 cameras the file cannot tell apart).
//
// Threads: the caller's; each module's features are saved or loaded by its actor while the caller
// waits.
#pragma once

#include "LrxC.h"

#include <cstdint>

namespace lrx {

int32_t SaveSettings(LrxHandle handle, const char* filePath, const LrxFeaturePersistSettings* settings,
                     uint32_t sizeofSettings);
int32_t LoadSettings(LrxHandle handle, const char* filePath, const LrxFeaturePersistSettings* settings,
                     uint32_t sizeofSettings);

} // namespace lrx
