/*
 * Keeps an optional version, an optional description and a list of firmware sets in memory.
 * Neither optional value has a flag of its own: an invalid version or an empty description counts
 * as absent, so the setters refuse such values. The getters throw when the value is absent, so
 * callers ask the matching Has method first. A free function turns a version into display text.
 */
#include "KPX/FirmwareTools/FirmwarePackage/FirmwarePackage.h"

#include "KPX/System/Exception.h"

#include <sstream>

namespace KPX {
namespace FirmwareTools {
namespace FirmwarePackage {

using KPX::System::Exception;

FirmwarePackage::FirmwarePackage() = default;
FirmwarePackage::~FirmwarePackage() = default;

// Hands out the list itself, so callers add or remove sets directly and nothing is checked here;
// an entry may even be a null pointer.
std::vector<boost::shared_ptr<FirmwareSet>>& FirmwarePackage::GetFirmwareSets()
{
    return m_sets;
}

const std::vector<boost::shared_ptr<FirmwareSet>>& FirmwarePackage::GetFirmwareSets() const
{
    return m_sets;
}

bool FirmwarePackage::HasVersion() const
{
    return m_version.IsValid();
}

KPX::Tools::Version FirmwarePackage::GetVersion() const
{
    if (!HasVersion())
        throw Exception("No version available.");
    return m_version;
}

void FirmwarePackage::SetVersion(const KPX::Tools::Version& version)
{
    if (!version.IsValid())
        throw Exception("Version is invalid.");
    m_version = version;
}

void FirmwarePackage::ResetVersion()
{
    m_version = KPX::Tools::Version();
}

bool FirmwarePackage::HasDescription() const
{
    return IsDescriptionValid(m_description);
}

std::string FirmwarePackage::GetDescription() const
{
    if (!HasDescription())
        throw Exception("No description available.");
    return m_description;
}

void FirmwarePackage::SetDescription(const std::string& description)
{
    if (!IsDescriptionValid(description))
        throw Exception("Invalid description passed.");
    m_description = description;
}

void FirmwarePackage::ResetDescription()
{
    m_description.clear();
}

bool FirmwarePackage::IsDescriptionValid(const std::string& description)
{
    return !description.empty();
}

std::string FirmwareVersionToString(KPX::Tools::Version version)
{
    const std::vector<std::uint64_t> components = version.GetComponents(0);
    // The size test comes first, so components[0] is not touched on an empty list. With {7, 1, 26}
    // the result is "7.1.1a", with {6, 1, 26} it is "6.1.26".
    const bool hexadecimalThird = components.size() >= 3 && components[0] > 6;
    std::ostringstream text;
    for (std::size_t i = 0; i < components.size(); ++i) {
        if (i > 0)
            text << '.';
        // std::hex sticks to the stream, so std::dec has to follow or a fourth component would
        // come out in hexadecimal too.
        if (hexadecimalThird && i == 2)
            text << std::hex << components[i] << std::dec;
        else
            text << components[i];
    }
    return text.str();
}

} // namespace FirmwarePackage
} // namespace FirmwareTools
} // namespace KPX
