// Reads and writes "FirmwarePackage.xml" and, through the set parser, every set.
#pragma once

#include "KPX/FileContainer/FileArchive.h"
#include "KPX/FirmwareTools/FirmwarePackage/FirmwarePackage.h"
#include "KPX/FirmwareTools/FirmwareParser/FirmwareSetParser.h"
#include "KPX/System/Object.h"

#include <boost/shared_ptr.hpp>

namespace KPX {
namespace FirmwareTools {
namespace FirmwareParser {

// Stateless and reentrant; the archive must not change during a call.
// Failures throw KPX::System::Exception; those of Boost.Regex and
// Boost.Date_Time pass through, so reporting callers catch std::exception too.
class FirmwarePackageParser : public virtual KPX::System::Object
{
public:
    FirmwarePackageParser();
    ~FirmwarePackageParser() override;

    // The package and all its sets in description order. Never null.
    // "Could not get firmware set name text." for a set "Name" without text.
    boost::shared_ptr<FirmwarePackage::FirmwarePackage> Read(
        const boost::shared_ptr<KPX::FileContainer::FileArchive>& archive) const;

    // Adds every set and then "FirmwarePackage.xml" to the archive.
    void Write(const boost::shared_ptr<FirmwarePackage::FirmwarePackage>& package,
               const boost::shared_ptr<KPX::FileContainer::FileArchive>& archive) const;

private:
    FirmwareSetParser m_setParser;
};

} // namespace FirmwareParser
} // namespace FirmwareTools
} // namespace KPX
