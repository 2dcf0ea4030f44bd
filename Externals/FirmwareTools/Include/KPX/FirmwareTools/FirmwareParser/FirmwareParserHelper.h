// The elements the package and set descriptions share, and their numbers.
#pragma once

#include "KPX/System/Object.h"
#include "KPX/Tools/Version.h"

#include <boost/date_time/posix_time/ptime.hpp>

#include <cstdint>
#include <string>

class TiXmlElement;

namespace KPX {
namespace FirmwareTools {
namespace FirmwareParser {

// Stateless and reentrant; one document is used by one thread at a time.
// Every operation throws "No xml element passed." for a null parent first.
// A reader looks at the first child element of its name only: absent gives
// false with the output untouched, present gives true or throws
// KPX::System::Exception (the date library's own exceptions pass through).
// A writer appends one element as the parent's last child and refuses, before
// appending anything, a value its reader would not read back unchanged.
class FirmwareParserHelper : public virtual KPX::System::Object
{
public:
    ~FirmwareParserHelper() override;

    // "Version" with "Major", "Minor" and "Subminor": "Invalid version number
    // found.", "Could not get component version text.", "No version number found.".
    static bool GetVersion(const TiXmlElement* parent, KPX::Tools::Version& version);
    // One to three components below 2^32, else "Invalid version number found.".
    static void SetVersion(TiXmlElement* parent, const KPX::Tools::Version& version);

    // "Could not get release ID text."; only 32-bit values are read.
    static bool GetReleaseID(const TiXmlElement* parent, std::uint64_t& releaseID);
    // "Invalid release ID passed." above 2^32 - 1.
    static void SetReleaseID(TiXmlElement* parent, std::uint64_t releaseID);

    // "Could not get description text.", "Invalid description text found.".
    static bool GetDescription(const TiXmlElement* parent, std::string& description);
    // "Invalid description passed." for a text that would not read back the same.
    static void SetDescription(TiXmlElement* parent, const std::string& description);

    // "True" or "False" in any case: "Could not get engineering build text.",
    // "Invalid engineering build text found.".
    static bool GetEngineeringBuild(const TiXmlElement* parent, bool& engineeringBuild);
    static void SetEngineeringBuild(TiXmlElement* parent, bool engineeringBuild);

    // "Could not get creation timestamp text."
    static bool GetCreationTimestamp(const TiXmlElement* parent, boost::posix_time::ptime& timestamp);
    // "Invalid creation timestamp passed." for a special value.
    static void SetCreationTimestamp(TiXmlElement* parent, const boost::posix_time::ptime& timestamp);

    // Decimal with an optional sign, or hexadecimal after "0x"; 32 bits.
    // "Could not parse number." for anything else.
    static std::uint32_t ParseUInt32(const std::string& text);

    // Whether TinyXML, condensing white space as it does by default, reads
    // the text back as it is: not empty, no blank at either end, no two blanks
    // in a row (other white space is written as character references).
    static bool IsReadableText(const std::string& text);
};

} // namespace FirmwareParser
} // namespace FirmwareTools
} // namespace KPX
