/*
 * Answers one URL information command from an XML description. A switch picks the fact, and small
 * helpers fetch it and wrap it in an Info object of the matching type. The optional facts (file
 * version, address range and SHA1 hash) are checked through their Has method before the getter
 * runs, so a description that lacks one gives GC_ERR_NOT_AVAILABLE, while a command outside the
 * switch gives GC_ERR_NOT_IMPLEMENTED.
 */
#include "KPX/TransportLayer/Base/URLInfo.h"

#include "KPX/TransportLayer/Base/BufferInfo.h"
#include "KPX/TransportLayer/Base/Exception.h"
#include "KPX/TransportLayer/Base/FixedInfos.h"
#include "KPX/TransportLayer/Base/StringInfo.h"

#include <boost/algorithm/string/case_conv.hpp>

namespace KPX {
namespace TransportLayer {
namespace Base {

namespace {

typedef boost::shared_ptr<const Info> Answer;

// Has to run before the matching getter: the getters in XMLDescription throw
// GC_ERR_NOT_IMPLEMENTED, which would tell the caller that the command is unknown rather than that
// this description lacks the value.
void Require(bool fact)
{
    if (!fact)
        throw Exception("Unsupported info requested.", GC_ERR_NOT_AVAILABLE);
}

Answer VersionComponent(const ::KPX::Tools::Version& version, std::uint64_t index)
{
    return Answer(new Int32Info(static_cast<std::int32_t>(version.GetComponent(index))));
}

Answer FileVersionComponent(const XMLDescription& description, std::uint64_t index)
{
    Require(description.HasFileVersion());
    return VersionComponent(description.GetFileVersion(), index);
}

Answer RangeAddress(const XMLDescription& description)
{
    Require(description.HasAddressRange());
    return Answer(new UInt64Info(description.GetAddressRange().GetAddress()));
}

Answer RangeSize(const XMLDescription& description)
{
    Require(description.HasAddressRange());
    return Answer(new SizeTInfo(description.GetAddressRange().GetSize()));
}

bool IsZipped(const std::string& fileName)
{
    // Only a dot after the last slash starts an extension. "a.zip/file" has its dot at 1 and its
    // slash at 5, so it is not zipped; "dir/a.Zip" yields ".Zip", which is compared as ".ZIP".
    const std::string::size_type dot = fileName.rfind('.');
    const std::string::size_type slash = fileName.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return false;
    return boost::algorithm::to_upper_copy(fileName.substr(dot)) == ".ZIP";
}

} // namespace

boost::shared_ptr<const Info> AnswerURLInfo(const XMLDescription& description, URL_INFO_CMD command)
{
    switch (command) {
    case URL_INFO_URL: return Answer(new StringInfo(description.GetURL()));
    case URL_INFO_SCHEMA_VER_MAJOR: return VersionComponent(description.GetSchemaVersion(), 0);
    case URL_INFO_SCHEMA_VER_MINOR: return VersionComponent(description.GetSchemaVersion(), 1);
    case URL_INFO_FILE_VER_MAJOR: return FileVersionComponent(description, 0);
    case URL_INFO_FILE_VER_MINOR: return FileVersionComponent(description, 1);
    case URL_INFO_FILE_VER_SUBMINOR: return FileVersionComponent(description, 2);
    case URL_INFO_FILE_SHA1_HASH: {
        Require(description.HasSHA1Hash());
        // The getter returns by value, so the result is kept in a local: data() and size() then
        // belong to one vector that outlives the constructor call.
        const std::vector<unsigned char> hash = description.GetSHA1Hash();
        return Answer(new BufferInfo(hash.data(), hash.size()));
    }
    case URL_INFO_FILE_REGISTER_ADDRESS:
    case URL_INFO_VENDOR_REGISTER_ADDRESS: return RangeAddress(description);
    case URL_INFO_FILE_SIZE:
    case URL_INFO_VENDOR_FILE_SIZE: return RangeSize(description);
    case URL_INFO_SCHEME: return Answer(new Int32Info(description.GetScheme()));
    case URL_INFO_FILENAME: return Answer(new StringInfo(description.GetFileName()));
    case URL_INFO_VENDOR_IS_ZIPPED: return Answer(new Bool8Info(IsZipped(description.GetFileName())));
    default: throw Exception("Unsupported info requested.", GC_ERR_NOT_IMPLEMENTED);
    }
}

} // namespace Base
} // namespace TransportLayer
} // namespace KPX
