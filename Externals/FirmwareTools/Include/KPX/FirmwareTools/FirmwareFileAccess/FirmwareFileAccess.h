// A camera of the maker that takes firmware through the standard file-access
// features: what it runs, which firmware IDs it accepts, and the upload of
// firmware images into its file "Firmware". Everything is read once, at
// construction. One caller at a time per object; an upload claims the camera
// (UploadClaim), so that a second upload into the same camera, through any
// object or handle of it in this process, is refused while one runs.
#pragma once

#include "KPX/FeatureHelper/FeatureAccess.h"
#include "KPX/FeatureHelper/FileAccess/File.h"
#include "KPX/FeatureHelper/FileAccess/TaskObserver.h"
#include "KPX/FileContainer/Data.h"
#include "KPX/FirmwareTools/FirmwareFileAccess/UploadClaim.h"
#include "KPX/System/Object.h"
#include "KPX/Tools/Version.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace KPX {
namespace FirmwareTools {
namespace FirmwareFileAccess {

class FirmwareFileAccess : public virtual KPX::System::Object
{
public:
    typedef KPX::FeatureHelper::CameraPtr CameraPtr;
    typedef KPX::FeatureHelper::FeaturePtr FeaturePtr;
    typedef boost::shared_ptr<KPX::FeatureHelper::FileAccess::TaskObserver> ObserverPtr;

    // The maker's camera with firmware upload type 1.
    static bool IsCompatible(CameraPtr camera);
    explicit FirmwareFileAccess(CameraPtr camera);

    CameraPtr GetCamera() const;
    bool HasVersion() const;
    KPX::Tools::Version GetVersion() const;
    std::uint64_t GetReleaseID() const;
    bool IsEngineeringBuild() const;
    std::set<std::string> GetSupportedFirmwareIDs() const;

    // Each image, in order and skipping empty entries, is opened, written
    // whole and closed in the firmware file. Claims the camera for the time
    // of the upload: "Another firmware upload into this camera is in
    // progress." while another upload into it runs.
    void UploadFiles(const std::vector<boost::shared_ptr<KPX::FileContainer::Data>>& files, ObserverPtr observer);
    // The same under a claim of this camera that the caller holds (for an
    // upload with steps around it); a claim of another camera is refused.
    void UploadFiles(const std::vector<boost::shared_ptr<KPX::FileContainer::Data>>& files, ObserverPtr observer,
                     const UploadClaim& claim);
    void UploadFile(boost::shared_ptr<KPX::FileContainer::Data> file, ObserverPtr observer);

    static bool CheckFeature(CameraPtr camera, const std::string& name, LrxFeatureDataType type, bool optional);
    static FeaturePtr GetFeature(CameraPtr camera, const std::string& name, LrxFeatureDataType type, bool optional);

    // The version text as the camera reports it: version, release ID and
    // engineering flag. Public for its tests.
    static void ParseVersion(const std::string& text, KPX::Tools::Version& version, std::uint64_t& releaseID,
                             bool& engineeringBuild);
    // Comma-separated IDs, trimmed, without empty ones.
    static std::set<std::string> ParseFirmwareIDs(const std::string& text);

private:
    boost::shared_ptr<KPX::FeatureHelper::FileAccess::File> m_firmwareFile;
    KPX::Tools::Version m_version;
    std::uint64_t m_releaseID;
    bool m_engineeringBuild;
    std::set<std::string> m_supportedFirmwareIDs;
};

} // namespace FirmwareFileAccess
} // namespace FirmwareTools
} // namespace KPX
