// Reads and writes "FirmwarePackage.xml" and, through the set parser, every set.
#pragma once

#include "KPX/FileContainer/FileArchive.h"
#include "KPX/FileContainer/FileArchiveParser.h"
#include "KPX/FirmwareTools/FirmwarePackage/FirmwarePackage.h"
#include "KPX/FirmwareTools/FirmwareParser/FirmwareSetParser.h"
#include "KPX/System/Object.h"

#include <boost/filesystem/path.hpp>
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
    // The package in the firmware container at the path, verified with the
    // key (KPX::FileContainer::FileArchiveParser) and read as Read does. Each
    // description is refused by the size its entry states before anything of
    // it is inflated ("File in file package is too large."): the package
    // description is read first, alone, and names the sets. "Could not find
    // firmware package file."; "Firmware container changed while it was
    // read." when the two reads meet different package descriptions.
    boost::shared_ptr<FirmwarePackage::FirmwarePackage> ReadContainer(const boost::filesystem::path& path,
                                                                      const CryptoPP::RSAFunction& publicKey) const;

    // Adds every set and then "FirmwarePackage.xml" to the archive.
    void Write(const boost::shared_ptr<FirmwarePackage::FirmwarePackage>& package,
               const boost::shared_ptr<KPX::FileContainer::FileArchive>& archive) const;

private:
    FirmwareSetParser m_setParser;
};

} // namespace FirmwareParser
} // namespace FirmwareTools
} // namespace KPX
