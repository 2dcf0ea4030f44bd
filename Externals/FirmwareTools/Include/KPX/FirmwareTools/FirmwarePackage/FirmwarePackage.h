// A firmware package: the sets of one firmware container.
#pragma once

#include "KPX/FirmwareTools/FirmwarePackage/FirmwareSet.h"
#include "KPX/System/Object.h"
#include "KPX/Tools/Version.h"

#include <boost/shared_ptr.hpp>

#include <string>
#include <vector>

namespace KPX {
namespace FirmwareTools {
namespace FirmwarePackage {

// Shared through boost::shared_ptr. No lock; concurrent use only for reading.
// A set's index is its position in the list.
class FirmwarePackage : public virtual KPX::System::Object
{
public:
    FirmwarePackage();
    ~FirmwarePackage() override;

    std::vector<boost::shared_ptr<FirmwareSet>>& GetFirmwareSets();
    const std::vector<boost::shared_ptr<FirmwareSet>>& GetFirmwareSets() const;

    bool HasVersion() const;
    // "No version available."
    KPX::Tools::Version GetVersion() const;
    // "Version is invalid."
    void SetVersion(const KPX::Tools::Version& version);
    void ResetVersion();

    bool HasDescription() const;
    // "No description available."
    std::string GetDescription() const;
    // "Invalid description passed."
    void SetDescription(const std::string& description);
    void ResetDescription();
    static bool IsDescriptionValid(const std::string& description);

private:
    std::vector<boost::shared_ptr<FirmwareSet>> m_sets;
    KPX::Tools::Version m_version;
    std::string m_description;
};

// Components in decimal, joined by "."; with at least three components and a
// first component above 6 the third is lower-case hexadecimal. Reentrant.
std::string FirmwareVersionToString(KPX::Tools::Version version);

} // namespace FirmwarePackage
} // namespace FirmwareTools
} // namespace KPX
