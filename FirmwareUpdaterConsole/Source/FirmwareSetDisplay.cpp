// The contents of the loaded container: the whole package, or sets chosen by
// their container index (counted from 1).
#include "ErrorText.h"
#include "FirmwareUpdaterConsole.h"

#include "KPX/System/StaticData.h"

#include <boost/date_time/gregorian/gregorian.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>

#include <cstdint>
#include <iostream>
#include <sstream>

namespace {

// The same type the class header spells out in full, so the definitions below still match their
// declarations.
typedef boost::shared_ptr<KPX::FirmwareTools::FirmwarePackage::FirmwareSet> FirmwareSetPtr;
} // namespace

// Joins the compatibility names in stored order; the result is empty when no entry has a name.
std::string FirmwareUpdaterConsole::CompatibilityNames(const KPX::FirmwareTools::FirmwarePackage::FirmwareSet& set) const
{
    std::string names;
    for (const KPX::FirmwareTools::FirmwarePackage::Compatibility& compatibility : set.GetCompatibilities()) {
        if (!compatibility.HasName()) {
            continue;
        }
        // The separator depends on what has been collected, not on the position, so entries named
        // A, unnamed and B give "A, B".
        if (!names.empty()) {
            names += ", ";
        }
        names += compatibility.GetName();
    }
    return names;
}

// Builds the detail block shared by the single-set and whole-package listings. The set is
// dereferenced at once, so callers must pass a non-empty pointer. Not const, because the password
// line runs DecryptFirmwareSet, which changes m_bDefaultKeyUsed.
std::string FirmwareUpdaterConsole::FirmwareDetailLines(FirmwareSetPtr set)
{
    const boost::gregorian::date today = boost::gregorian::day_clock::local_day();
    std::ostringstream lines;
    lines << " Version            : "
          << KPX::FirmwareTools::FirmwarePackage::FirmwareVersionToString(set->GetVersion()) << "\n";
    // A release ID of 0 is treated like a missing one and gets no line.
    if (set->HasReleaseID() && set->GetReleaseID() != 0) {
        lines << " OEM ID             : " << set->GetReleaseID() << "\n";
    }
    lines << " Eng. build         : " << (set->IsEngineeringBuild() ? "YES" : "NO") << "\n";
    bool passwordProtected = false;
    // Unencrypted sets must skip this: DecryptFirmwareSet clears m_bDefaultKeyUsed for them too,
    // which would read as YES here.
    if (set->HasEncryption()) {
        // The decrypted copy is dropped; the call is made for the flag it leaves. NO means a
        // default key opened the set, YES that none did, whether or not a listed password fits.
        DecryptFirmwareSet(set);
        passwordProtected = !m_bDefaultKeyUsed;
    }
    lines << " Password protected : " << (passwordProtected ? "YES" : "NO") << "\n";
    if (set->HasCreationTimestamp()) {
        lines << " Creation date      : " << boost::posix_time::to_simple_string(set->GetCreationTimestamp()) << "\n";
    }
    if (set->HasExpirationDate()) {
        const boost::gregorian::date expiration = set->GetExpirationDate();
        // Compared by local calendar day: a set is still current on its expiration date and marked
        // from the day after.
        lines << " Expiration date    : " << boost::gregorian::to_simple_string(expiration)
              << (expiration < today ? " (EXPIRED)" : "") << "\n";
    }
    return lines.str();
}

// A level other than 1 or 2 prints just the two borders. Exceptions are left to the calling
// ShowFirmwareSetInfo.
void FirmwareUpdaterConsole::PrintFirmwareInfo(FirmwareSetPtr set, int level)
{
    if (!set) {
        throw KPX::System::Exception("No firmware set passed.");
    }
    std::cout << m_HelperFunctions.GetBorder() << "\n";
    if (level == 1) {
        std::cout << " Index   : " << m_HelperFunctions.FirmwareSetNameToString(set) << "\n";
        const std::string version = m_HelperFunctions.FirmwareVersionToString(set);
        if (!version.empty()) {
            std::cout << " Version : " << version << "\n";
        }
    } else if (level == 2) {
        std::cout << " Index              : " << m_HelperFunctions.FirmwareSetNameToString(set) << "\n";
        std::cout << FirmwareDetailLines(set);
    }
    std::cout << m_HelperFunctions.GetBorder() << "\n" << std::endl;
}

// The pointer is checked before the level, so a missing package throws even for a level that
// prints nothing.
void FirmwareUpdaterConsole::PrintFirmwareInfo(
    boost::shared_ptr<KPX::FirmwareTools::FirmwarePackage::FirmwarePackage> package, int level)
{
    if (!package) {
        throw KPX::System::Exception("No firmware container loaded! Provide with --container");
    }
    if (level != 1 && level != 2) {
        return;
    }
    const std::vector<FirmwareSetPtr>& sets = package->GetFirmwareSets();
    std::cout << "\n Show firmware container information:\n"
              << m_HelperFunctions.GetBorder() << "\n"
              << " Firmware sets : " << sets.size() << "\n";
    if (package->HasDescription()) {
        std::cout << " Description   : " << package->GetDescription() << "\n";
    }
    std::cout << "\n";
    if (level == 1) {
        for (std::size_t i = 0; i < sets.size(); ++i) {
            // Shown counted from 1, the same number ShowFirmwareSetInfo(index, level) takes to
            // pick a set.
            std::cout << " (" << i + 1 << ")\t: " << CompatibilityNames(*sets[i]) << "\n";
        }
    } else {
        std::cout << "\n" << m_HelperFunctions.GetBorderBold() << "\n";
        for (std::size_t i = 0; i < sets.size(); ++i) {
            // Blocks are separated by the thin border; the last one ends with the bold border that
            // closes the list.
            std::cout << " Container index " << i + 1 << " :\n"
                      << m_HelperFunctions.GetBorder() << "\n"
                      << FirmwareDetailLines(sets[i])
                      << " Devices            : " << CompatibilityNames(*sets[i]) << "\n"
                      << (i + 1 == sets.size() ? m_HelperFunctions.GetBorderBold() : m_HelperFunctions.GetBorder())
                      << "\n";
        }
    }
    std::cout << "\n" << std::flush;
}

int FirmwareUpdaterConsole::ShowFirmwareSetInfo(int level)
{
    try {
        if (!m_pFirmwarePackage) {
            throw KPX::System::Exception("No firmware package loaded");
        }
        PrintFirmwareInfo(m_pFirmwarePackage, level);
        return 0;
    } catch (...) {
        // Pushes out whatever part of the listing was already streamed before the failure message
        // follows.
        std::cout << std::flush;
        m_ConsoleHandler.ShowFailureMessage(CurrentErrorText("Unknown exception"));
        return -1;
    }
}

// Shows one set chosen by its index. Success is reported once the index is accepted, before the
// set is printed.
int FirmwareUpdaterConsole::ShowFirmwareSetInfo(int index, int level)
{
    m_ConsoleHandler.ShowFunctionMessage("Read firmware set from container");
    try {
        if (!m_pFirmwarePackage) {
            throw KPX::System::Exception("No firmware package loaded");
        }
        const std::vector<FirmwareSetPtr>& sets = m_pFirmwarePackage->GetFirmwareSets();
        // One unsigned comparison rejects both ends: index 0 wraps to 4294967295 and negative
        // values also become huge, so with 3 sets only 1 to 3 pass.
        if (static_cast<std::uint32_t>(index) - 1u >= sets.size()) {
            throw KPX::System::Exception("Index is out of firmware package container range");
        }
        m_ConsoleHandler.ShowFunctionResult(0);
        std::cout << std::endl;
        PrintFirmwareInfo(sets[static_cast<std::size_t>(index - 1)], level);
        return 0;
    } catch (...) {
        // The text is taken first, while the caught exception is still the current one, and
        // printed after the step result.
        const std::string text = CurrentErrorText("Unknown exception");
        m_ConsoleHandler.ShowFunctionResult(-1);
        m_ConsoleHandler.ShowFailureMessage(text);
        return -1;
    }
}

// Shows the sets in the order given, repeats included. A bad index makes the result -1 but does
// not stop the later ones; an empty list returns 0.
int FirmwareUpdaterConsole::ShowFirmwareSetInfo(std::vector<int> indexes, int level)
{
    try {
        int result = 0;
        for (int index : indexes) {
            if (ShowFirmwareSetInfo(index, level) == -1) {
                result = -1;
            }
        }
        return result;
    } catch (...) {
        m_ConsoleHandler.ShowFailureMessage(CurrentErrorText("Unknown exception"));
        return -1;
    }
}
