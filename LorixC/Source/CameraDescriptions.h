// The register descriptions a camera's feature map takes from the library itself: GigE Vision
// IP configuration (read-only and writable), event data, the transport-layer packet-size view
// and the "TLParamsLocked" fallback. The first three use the camera's pseudo port
// "CameraPort"; the last two are loaded without a port.
#pragma once

namespace lrx {

enum class eCameraDescription {
    kIPConfig = 1,
    kIPConfigWritable = 2,
    kEvents = 3,
    kTLPatch = 4,
    kTLParams = 5
};

// The whole document, zero-terminated; static storage.
const char* CameraDescriptionText(eCameraDescription which);

} // namespace lrx
