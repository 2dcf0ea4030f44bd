// Saving a camera's settings into a file and loading them back: the steps of
// LrxCameraSettingsSave and LrxCameraSettingsLoad after the exports have checked their
// arguments and found the camera. Each call works through one cLoadSaveSettingsProxy and its
// worker.
//
// The settings log ("LrxCameraSettingsSave.log" / "LrxCameraSettingsLoad.log") is written into
// `logDirectory` when one is given (the exports give the user's private directory while the
// library's call trace is on, SettingsLog.h).
// The load parses the whole file before it writes anything to the camera: a truncated or
// malformed file is refused (-13) with the camera untouched. TinyXML's whitespace switch is
// process-wide; it is changed for the parse only, under a lock, and put back.
//
// Threads: the caller's; one camera is not saved and loaded by two threads at once.
// Codes: 0; -1 log could not be opened; -7 the path names no ".xml" file; -13 a file that
// cannot be written or read, or a malformed one; the camera's feature codes otherwise. A load
// whose writing failed after values reached the camera says so in its log.
#pragma once

#include "LorixC.h"

#include <cstdint>

namespace lrx {

class pSettingsCamera;

struct tSettingsCameraIdentity
{
    const char* cameraId = nullptr;
    const char* cameraName = nullptr;
    const char* modelName = nullptr;
    const char* interfaceId = nullptr;
    const char* serialNumber = nullptr;
};

// `record` is normalised in place (LrxFeaturePersistSettings defaults when out of range).
// `logDirectory`: where the settings log is written; null for none.
int32_t SaveCameraSettings(pSettingsCamera* camera, const tSettingsCameraIdentity& identity, const char* path,
                           LrxFeaturePersistSettings* record, const char* logDirectory);
int32_t LoadCameraSettings(pSettingsCamera* camera, const tSettingsCameraIdentity& identity, const char* path,
                           LrxFeaturePersistSettings* record, const char* logDirectory);

} // namespace lrx
