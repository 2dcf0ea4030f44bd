/*
 * Turns firmware, camera and error data into the strings the user sees. Fixed wording goes through
 * Tr with the caller's translation context, and library strings go through FromLibrary. The two
 * overloads for firmware sets read the optional fields and pass plain values to one common
 * VersionText, which CameraText uses in turn for the installed firmware. No state is kept between
 * calls.
 */
#include "UpdaterTexts.h"

#include "KPX/FirmwareTools/DefaultKeys/DefaultKeys.h"
#include "KPX/FirmwareTools/FirmwarePackage/FirmwarePackage.h"
#include "KPX/System/StaticData.h"

#include <QCoreApplication>
#include <QStringList>

#include <boost/date_time/gregorian/gregorian.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>

#include <exception>

namespace Updater {

QString Tr(const char* context, const char* text)
{
    return QCoreApplication::translate(context, text);
}

// Returns the exception instead of throwing it, so the caller writes the throw, as CameraText
// does.
KPX::System::Exception Failure(const char* context, const char* text)
{
    return KPX::System::Exception(Tr(context, text).toStdString());
}

// Rethrows the current exception to sort it by type; with none in flight, the bare throw would end
// the program. The KPX handler stands first so that ToString() is used even for a type that also
// derives from std::exception.
QString CurrentErrorText(const QString& fallback)
{
    try {
        throw;
    } catch (const KPX::System::Exception& e) {
        return FromLibrary(e.ToString());
    } catch (const std::exception& e) {
        return FromLibrary(e.what());
    } catch (...) {
        return fallback;
    }
}

QString FromLibrary(const std::string& text)
{
    return QString::fromStdString(text);
}

// A release ID of 0 counts as none: version 1.2.3 with ID 0 and no engineering mark stays "1.2.3".
// With neither version nor marks the result is empty.
QString VersionText(const char* context, const QString& version, bool hasReleaseID, std::uint64_t releaseID,
                    bool engineering)
{
    QStringList extras;
    if (hasReleaseID && releaseID != 0)
        extras << Tr(context, "OEM ID: %0").arg(static_cast<qulonglong>(releaseID));
    if (engineering)
        extras << Tr(context, "Engineering");
    if (extras.isEmpty())
        return version;
    const QString joined = extras.join(Tr(context, ", "));
    // arg applies to the translated bracket alone, so a percent sign in the version is not taken
    // for a placeholder.
    return version.isEmpty() ? joined : version + Tr(context, " (%0)").arg(joined);
}

QString VersionText(const char* context, const KPX::FirmwareTools::FirmwarePackage::FirmwareSet& set)
{
    const QString version = FromLibrary(KPX::FirmwareTools::FirmwarePackage::FirmwareVersionToString(set.GetVersion()));
    // The ID is read only when the set has one; the 0 passed otherwise is ignored.
    const bool hasReleaseID = set.HasReleaseID();
    return VersionText(context, version, hasReleaseID, hasReleaseID ? set.GetReleaseID() : 0, set.IsEngineeringBuild());
}

// Unlike a package set, an installed set may lack a version, so the result can be the marks alone
// or empty.
QString VersionText(const char* context, const KPX::FirmwareTools::DeviceInfo::FirmwareSet& set)
{
    QString version;
    if (set.HasVersion())
        version = FromLibrary(KPX::FirmwareTools::FirmwarePackage::FirmwareVersionToString(set.GetVersion()));
    const bool hasReleaseID = set.HasReleaseID();
    return VersionText(context, version, hasReleaseID, hasReleaseID ? set.GetReleaseID() : 0, set.IsEngineeringBuild());
}

// Throws if the device reports a firmware set but hands out a null pointer. Without a model name
// the details stand alone, without brackets: "Interface: USB" instead of "Model (Interface: USB)".
QString CameraText(const char* context, const KPX::FirmwareTools::DeviceInfo::DeviceInfo& info, bool withFirmware)
{
    QStringList details;
    if (info.HasSerialNumber())
        details << Tr(context, "S/N: ") + FromLibrary(info.GetSerialNumber());
    if (withFirmware && info.HasFirmwareSet()) {
        const boost::shared_ptr<KPX::FirmwareTools::DeviceInfo::FirmwareSet> set = info.GetFirmwareSet();
        if (!set)
            throw Failure(context, "Could not get firmware set.");
        const QString version = VersionText(context, *set);
        if (!version.isEmpty())
            details << Tr(context, "Version: ") + version;
    }
    details << Tr(context, "Interface: ") + FromLibrary(info.GetInterface());
    const QString detail = details.join(Tr(context, ", "));
    if (!info.HasModelName())
        return detail;
    return FromLibrary(info.GetModelName()) + Tr(context, " (%0)").arg(detail);
}

QString TimestampText(const boost::posix_time::ptime& timestamp)
{
    return FromLibrary(boost::posix_time::to_simple_string(timestamp));
}

QString DateText(const boost::gregorian::date& date)
{
    return FromLibrary(boost::gregorian::to_simple_string(date));
}

// Tries the default keys in turn and stops at the first that fits. An encrypted set that none of
// them opens, or an empty key list, gives true.
bool IsLocked(const KPX::FirmwareTools::FirmwarePackage::FirmwareSet& set)
{
    if (!set.HasEncryption())
        return false;
    const KPX::FirmwareTools::FirmwarePackage::Encryption encryption = set.GetEncryption();
    for (const std::vector<unsigned char>& key : KPX::FirmwareTools::DefaultKeys::DefaultKeys::Get()) {
        if (encryption.IsKeyValid(key))
            return false;
    }
    return true;
}

} // namespace Updater
