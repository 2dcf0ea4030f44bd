// The claim of one camera for a firmware upload. While a claim of a camera
// exists, any further claim of it in this process fails, so that two uploads
// never write into one camera at once. Cameras are told apart by their ID:
// every handle of one camera shares its claim. A claim is released by its
// destructor. Thread-safe; nothing here waits.
#pragma once

#include "KPX/FeatureHelper/FeatureAccess.h"

#include <string>

namespace KPX {
namespace FirmwareTools {
namespace FirmwareFileAccess {

class UploadClaim
{
public:
    typedef KPX::FeatureHelper::CameraPtr CameraPtr;

    // Throws KPX::System::Exception: "No camera passed.", "Could not get camera ID.", and
    // "Another firmware upload into this camera is in progress." while the camera is claimed.
    explicit UploadClaim(CameraPtr camera);
    ~UploadClaim();
    UploadClaim(const UploadClaim&) = delete;
    UploadClaim& operator=(const UploadClaim&) = delete;

    const std::string& GetCameraID() const;

private:
    std::string m_cameraID;
};

} // namespace FirmwareFileAccess
} // namespace FirmwareTools
} // namespace KPX
