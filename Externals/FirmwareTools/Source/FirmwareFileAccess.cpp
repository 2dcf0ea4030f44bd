/*
 * Reads the firmware version, release ID and supported firmware IDs from a camera and writes
 * firmware data to it. The constructor does the reading once, so the getters return what was true
 * then. It throws unless it has found the camera's firmware file, which lets the other methods use
 * m_firmwareFile untested. Uploads run under an UploadClaim, either the caller's or one made for
 * the call, and the whole list is checked before the first file is opened.
 */
#include "KPX/FirmwareTools/FirmwareFileAccess/FirmwareFileAccess.h"

#include "KPX/FeatureHelper/FileAccess/FileAccess.h"
#include "KPX/FeatureHelper/FileAccess/SubTaskObserver.h"
#include "KPX/System/Exception.h"

#include <boost/algorithm/string/trim.hpp>
#include <boost/format.hpp>

#include <cctype>

namespace KPX {
namespace FirmwareTools {
namespace FirmwareFileAccess {

using KPX::FeatureHelper::FeaturePtr;
using KPX::FeatureHelper::ReadText;

namespace {

const std::string kMaker = "Norvane";

bool IsMaker(const std::string& vendor)
{
    // Compares just the start, so text after the maker's name is accepted; case has to match.
    return vendor.size() >= kMaker.size() && vendor.compare(0, kMaker.size(), kMaker) == 0;
}

// Sets an enumeration selector, then reads the selected text.
std::string ReadSelected(const FeaturePtr& selector, const char* entry, const FeaturePtr& value,
                         const char* selectFailure, const char* readFailure)
{
    // Has to come before the read, as the selector decides which text the value feature shows. It
    // stays on this entry afterwards.
    if (selector->SetValue(entry) != LrxErrorSuccess)
        throw KPX::System::Exception(selectFailure);
    std::string text;
    if (ReadText(value, text) != LrxErrorSuccess)
        throw KPX::System::Exception(readFailure);
    return text;
}

// How much of the text is the version: components of at most eight
// characters; a longer one ends the prefix.
size_t VersionPrefixLength(const std::string& text)
{
    // Measures the last run of hex digits. In 1.2.3 (Engineering) the scan stops at the space with
    // a run of 1, so the scan for digits and dots below decides and gives 5, the length of 1.2.3.
    size_t stop = 0;
    size_t run = 0;
    while (stop < text.size() && (std::isxdigit(static_cast<unsigned char>(text[stop])) || text[stop] == '.')) {
        run = text[stop] == '.' ? 0 : run + 1;
        ++stop;
    }
    if (run < 8) {
        size_t end = 0;
        while (end < text.size() && (std::isdigit(static_cast<unsigned char>(text[end])) || text[end] == '.'))
            ++end;
        return end;
    }
    // Reached when the last run has eight or more characters. In 1.2.30000000ABCD it has 12; the
    // loop allows eight per component and returns 12 at the letter A, which leaves 1.2.30000000.
    size_t count = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '.') {
            count = 0;
            continue;
        }
        if (count == 8)
            return i;
        ++count;
    }
    return text.size();
}

} // namespace

bool FirmwareFileAccess::CheckFeature(CameraPtr camera, const std::string& name, LrxFeatureDataType type,
                                      bool optional)
{
    return KPX::FeatureHelper::CheckFeature(camera, name, type, optional);
}

FirmwareFileAccess::FeaturePtr FirmwareFileAccess::GetFeature(CameraPtr camera, const std::string& name,
                                                              LrxFeatureDataType type, bool optional)
{
    return KPX::FeatureHelper::GetFeature(camera, name, type, optional);
}

// Returns false for another maker, a missing feature or another upload type, but throws when a
// feature that was found cannot be read. The maker is checked first, so other cameras are not
// asked for the upload type.
bool FirmwareFileAccess::IsCompatible(CameraPtr camera)
{
    if (!camera)
        throw KPX::System::Exception("No camera passed.");
    if (!CheckFeature(camera, "DeviceVendorName", LrxFeatureDataString, false))
        return false;
    std::string vendor;
    if (ReadText(GetFeature(camera, "DeviceVendorName", LrxFeatureDataString, false), vendor) != LrxErrorSuccess)
        throw KPX::System::Exception("Could not get device vendor name.");
    if (!IsMaker(vendor))
        return false;
    if (!CheckFeature(camera, "DeviceFirmwareUploadType", LrxFeatureDataInt, false))
        return false;
    long long uploadType = 0;
    if (GetFeature(camera, "DeviceFirmwareUploadType", LrxFeatureDataInt, false)->GetValue(uploadType) !=
        LrxErrorSuccess)
        throw KPX::System::Exception("Could not get firmware upload type.");
    return uploadType == 1;
}

FirmwareFileAccess::FirmwareFileAccess(CameraPtr camera) : m_releaseID(0), m_engineeringBuild(false)
{
    if (!IsCompatible(camera))
        throw KPX::System::Exception("Incompatible camera passed.");

    if (!CheckFeature(camera, "DeviceVendorName", LrxFeatureDataString, false))
        throw KPX::System::Exception("Could not find manufacturer feature.");
    std::string vendor;
    if (ReadText(GetFeature(camera, "DeviceVendorName", LrxFeatureDataString, false), vendor) != LrxErrorSuccess)
        throw KPX::System::Exception("Could not get manufacturer feature value.");
    if (!IsMaker(vendor))
        throw KPX::System::Exception("Invalid manufacturer value found.");

    if (!CheckFeature(camera, "DeviceFirmwareVersionSelector", LrxFeatureDataEnum, false))
        throw KPX::System::Exception("Could not find version selector feature.");
    if (!CheckFeature(camera, "DeviceFirmwareVersion", LrxFeatureDataString, false))
        throw KPX::System::Exception("Could not find version feature.");
    const std::string versionText =
        ReadSelected(GetFeature(camera, "DeviceFirmwareVersionSelector", LrxFeatureDataEnum, false), "Current",
                     GetFeature(camera, "DeviceFirmwareVersion", LrxFeatureDataString, false),
                     "Could not set version selector feature.", "Could not get version feature value.");
    ParseVersion(versionText, m_version, m_releaseID, m_engineeringBuild);

    if (!CheckFeature(camera, "DeviceFirmwareIDSelector", LrxFeatureDataEnum, false))
        throw KPX::System::Exception("Could not find firmware ID selector feature.");
    if (!CheckFeature(camera, "DeviceFirmwareID", LrxFeatureDataString, false))
        throw KPX::System::Exception("Could not find firmware ID feature.");
    const std::string idText =
        ReadSelected(GetFeature(camera, "DeviceFirmwareIDSelector", LrxFeatureDataEnum, false), "Supported",
                     GetFeature(camera, "DeviceFirmwareID", LrxFeatureDataString, false),
                     "Could not set firmware ID selector feature.", "Could not get firmware ID feature.");
    m_supportedFirmwareIDs = ParseFirmwareIDs(idText);

    KPX::FeatureHelper::FileAccess::FileAccess access(camera);
    // The loop does not stop at a match, so the last file of that name is kept if the camera lists
    // several.
    for (const boost::shared_ptr<KPX::FeatureHelper::FileAccess::File>& file : access.GetFiles())
        if (file->GetName() == "Firmware")
            m_firmwareFile = file;
    if (!m_firmwareFile)
        throw KPX::System::Exception("No firmware file selector entry found.");
}

void FirmwareFileAccess::ParseVersion(const std::string& text, KPX::Tools::Version& version,
                                      std::uint64_t& releaseID, bool& engineeringBuild)
{
    engineeringBuild = text.find("(Engineering)") != std::string::npos;
    const KPX::Tools::Version parsed(text.substr(0, VersionPrefixLength(text)), '.', 3, 4);
    std::vector<std::uint64_t> components = parsed.GetComponents(0);
    releaseID = 0;
    if (components.size() == 4) {
        releaseID = components[0];
        components.erase(components.begin());
    }
    version = KPX::Tools::Version(components.data(), components.size());
    if (components[0] == 0 && components[1] == 0 && components[2] == 0)
        version = KPX::Tools::Version();
}

std::set<std::string> FirmwareFileAccess::ParseFirmwareIDs(const std::string& text)
{
    std::set<std::string> ids;
    size_t start = 0;
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        // The end of the text acts as a last comma, after which start moves past the end and the
        // loop stops. For A1, B2,,A1 the pieces are A1, B2, an empty one and A1, and the set holds
        // A1 and B2.
        if (comma == std::string::npos)
            comma = text.size();
        std::string piece = boost::algorithm::trim_copy(text.substr(start, comma - start));
        if (!piece.empty())
            ids.insert(piece);
        start = comma + 1;
    }
    return ids;
}

FirmwareFileAccess::CameraPtr FirmwareFileAccess::GetCamera() const { return m_firmwareFile->GetCamera(); }
bool FirmwareFileAccess::HasVersion() const { return m_version.IsValid(); }
KPX::Tools::Version FirmwareFileAccess::GetVersion() const
{
    if (!m_version.IsValid())
        throw KPX::System::Exception("No version available.");
    return m_version;
}
std::uint64_t FirmwareFileAccess::GetReleaseID() const { return m_releaseID; }
bool FirmwareFileAccess::IsEngineeringBuild() const { return m_engineeringBuild; }
std::set<std::string> FirmwareFileAccess::GetSupportedFirmwareIDs() const { return m_supportedFirmwareIDs; }

void FirmwareFileAccess::UploadFiles(const std::vector<boost::shared_ptr<KPX::FileContainer::Data>>& files,
                                     ObserverPtr observer)
{
    // Held until the upload below returns, so it covers all files of the list. A caller that
    // already has a claim uses the overload that takes it.
    const UploadClaim claim(GetCamera());
    UploadFiles(files, observer, claim);
}

void FirmwareFileAccess::UploadFiles(const std::vector<boost::shared_ptr<KPX::FileContainer::Data>>& files,
                                     ObserverPtr observer, const UploadClaim& claim)
{
    std::string cameraID;
    // An ID that cannot be read is treated like a wrong one, so nothing is written to a camera
    // whose identity is in doubt.
    if (KPX::FeatureHelper::ReadCameraID(GetCamera(), cameraID) != LrxErrorSuccess ||
        cameraID != claim.GetCameraID())
        throw KPX::System::Exception("The upload claim is not one of this camera.");
    // This first pass looks at the whole list before anything is written. Null entries are skipped
    // and left out of the file numbers; an empty file stops the whole upload. As each counted size
    // is above zero, total is not zero in the divisions below.
    std::uint64_t count = 0;
    double total = 0.0;
    for (const boost::shared_ptr<KPX::FileContainer::Data>& file : files) {
        if (!file)
            continue;
        if (file->GetSize() == 0)
            throw KPX::System::Exception("Empty data passed.");
        ++count;
        total += static_cast<double>(file->GetSize());
    }
    if (count == 0)
        throw KPX::System::Exception("No data passed.");

    if (observer)
        observer->ProgressChanged(0.0);
    std::uint64_t index = 0;
    double done = 0.0;
    for (const boost::shared_ptr<KPX::FileContainer::Data>& file : files) {
        if (!file)
            continue;
        ++index;
        const double size = static_cast<double>(file->GetSize());
        ObserverPtr sub;
        // Maps the file's own progress onto its share of the whole, by size. With files of 100 and
        // 300 bytes, the first covers 0 to 0.25 and the second 0.25 to 1.
        if (observer)
            sub.reset(new KPX::FeatureHelper::FileAccess::SubTaskObserver(observer, done / total,
                                                                           (done + size) / total));
        // Stands outside the try block, so a failed Open is not followed by Close.
        m_firmwareFile->Open("Write");
        try {
            if (sub && count > 1)
                sub->MessageNotified((boost::format("Uploading file %1% of %2%...") % index % count).str());
            m_firmwareFile->Write(file->GetData(), static_cast<unsigned long>(file->GetSize()), sub);
            if (sub && count > 1)
                sub->MessageNotified(
                    (boost::format("File %1% of %2% uploaded successfully.") % index % count).str());
        } catch (...) {
            // An error from Close is dropped here, so that the caller sees the one that stopped
            // the upload. Files written earlier in the list are not undone.
            try {
                m_firmwareFile->Close();
            } catch (...) {
            }
            throw;
        }
        // After a good write an error from Close does reach the caller, and the files after this
        // one are not sent.
        m_firmwareFile->Close();
        done += size;
    }
    if (observer)
        observer->ProgressChanged(1.0);
}

void FirmwareFileAccess::UploadFile(boost::shared_ptr<KPX::FileContainer::Data> file, ObserverPtr observer)
{
    if (!file)
        throw KPX::System::Exception("No data passed.");
    UploadFiles(std::vector<boost::shared_ptr<KPX::FileContainer::Data>>(1, file), observer);
}

} // namespace FirmwareFileAccess
} // namespace FirmwareTools
} // namespace KPX
