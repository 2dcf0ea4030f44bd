// Texts the updater builds in several places: translation, exception texts,
// the firmware version with its release marks, the camera's name, timestamps,
// and whether the built-in keys open a set. Reentrant; GUI thread or worker.
#pragma once

#include "KPX/FirmwareTools/DeviceInfo/DeviceInfo.h"
#include "KPX/FirmwareTools/FirmwarePackage/FirmwareSet.h"
#include "KPX/System/Exception.h"

#include <QString>

#include <boost/date_time/gregorian/greg_date.hpp>
#include <boost/date_time/posix_time/ptime.hpp>
#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <string>

namespace Updater {

// The updater's own version, in its title bar and its --version text.
inline constexpr const char* kUpdaterVersion = "1.2.0";

// The translation of text in the context.
QString Tr(const char* context, const char* text);
// A KPX::System::Exception carrying the translation (UTF-8).
KPX::System::Exception Failure(const char* context, const char* text);
// The text of the exception in flight: ToString() of a KPX exception, what()
// of a standard one, otherwise the fallback. Call only inside a catch block.
QString CurrentErrorText(const QString& fallback);

// Library texts (8-bit) as shown.
QString FromLibrary(const std::string& text);

// "1.2.3", "1.2.3 (OEM ID: 7, Engineering)", "OEM ID: 7" for a set without
// version; context is the translation context of the caller.
QString VersionText(const char* context, const QString& version, bool hasReleaseID, std::uint64_t releaseID,
                    bool engineering);
QString VersionText(const char* context, const KPX::FirmwareTools::FirmwarePackage::FirmwareSet& set);
QString VersionText(const char* context, const KPX::FirmwareTools::DeviceInfo::FirmwareSet& set);

// "Model (S/N: 1, Interface: GigEVision)"; with withFirmware the installed
// version goes between them ("Version: 1.2.0 (OEM ID: 7)").
QString CameraText(const char* context, const KPX::FirmwareTools::DeviceInfo::DeviceInfo& info, bool withFirmware);

// "2016-Mar-04 09:41:07", fractional seconds only when present.
QString TimestampText(const boost::posix_time::ptime& timestamp);
// "2016-Mar-15".
QString DateText(const boost::gregorian::date& date);

// Whether the set needs a password: encrypted and no built-in key opens it.
bool IsLocked(const KPX::FirmwareTools::FirmwarePackage::FirmwareSet& set);

} // namespace Updater
