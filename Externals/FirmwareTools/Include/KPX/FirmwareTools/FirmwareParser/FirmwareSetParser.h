// Reads and writes the description of one firmware set.
#pragma once

#include "KPX/FileContainer/FileArchive.h"
#include "KPX/FileContainer/FileContainer.h"
#include "KPX/FirmwareTools/FirmwarePackage/FirmwareSet.h"
#include "KPX/System/Object.h"

#include <boost/shared_ptr.hpp>

#include <string>
#include <vector>

namespace KPX {
namespace FirmwareTools {
namespace FirmwareParser {

// Stateless and reentrant; the container must not change during a call.
// Failures throw KPX::System::Exception; those of Boost.Regex and
// Boost.Date_Time pass through.
class FirmwareSetParser : public virtual KPX::System::Object
{
public:
    FirmwareSetParser();
    ~FirmwareSetParser() override;

    // The set described by the container's file of that name, named so; its
    // files share their data blocks with the container. Never null.
    // Besides the format's messages: "No files found." for "Files" without "File".
    boost::shared_ptr<FirmwarePackage::FirmwareSet> Read(
        const std::string& name, const boost::shared_ptr<KPX::FileContainer::FileContainer>& container) const;

    // Adds the set's firmware files and then its description to the archive.
    // A firmware file already in the archive with the same content and marks
    // (another set's) is listed in this description too, not added again.
    // What was added before a failure stays in the archive.
    void Write(const boost::shared_ptr<FirmwarePackage::FirmwareSet>& set,
               const boost::shared_ptr<KPX::FileContainer::FileArchive>& archive) const;

    // Two digits per byte, either case, white space around ignored.
    // "Invalid hex string found.".
    static std::vector<unsigned char> FromHex(const std::string& text);
    // Upper-case digits, no separators.
    static std::string ToHex(const std::vector<unsigned char>& bytes);
};

} // namespace FirmwareParser
} // namespace FirmwareTools
} // namespace KPX
