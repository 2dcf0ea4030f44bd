/*
 * Answers the TL_INFO commands with freshly allocated info objects: the ID and path name come from
 * the producer's path, the other answers are constants, and an unknown command throws.
 */
#include "TLInfo.h"

#include "KPX/TransportLayer/Base/Exception.h"
#include "KPX/TransportLayer/Base/FixedInfos.h"
#include "KPX/TransportLayer/Base/StringInfo.h"

namespace KPX {
namespace TransportLayer {
namespace USB {

using Base::Info;

boost::shared_ptr<const Info> TLInfo(TL_INFO_CMD command, const std::string& path)
{
    typedef boost::shared_ptr<const Info> Answer;
    switch (command) {
    case TL_INFO_ID:
    case TL_INFO_PATHNAME: return Answer(new Base::StringInfo(path));
    // find_last_of gives npos for a path without a slash, and npos + 1 wraps to 0, so the whole
    // path is the name. For "/opt/tl/a.cti" the last slash is at 7 and the name starts at 8:
    // "a.cti".
    case TL_INFO_NAME: return Answer(new Base::StringInfo(path.substr(path.find_last_of('/') + 1)));
    case TL_INFO_VENDOR: return Answer(new Base::StringInfo("Norvane"));
    case TL_INFO_MODEL: return Answer(new Base::StringInfo("USBTL"));
    case TL_INFO_VERSION: return Answer(new Base::StringInfo("1.4.3"));
    case TL_INFO_TLTYPE: return Answer(new Base::StringInfo("U3V"));
    case TL_INFO_DISPLAYNAME: return Answer(new Base::StringInfo("KPX USB Transport Layer"));
    case TL_INFO_CHAR_ENCODING: return Answer(new Base::Int32Info(1));
    case TL_INFO_GENTL_VER_MAJOR: return Answer(new Base::UInt32Info(1));
    case TL_INFO_GENTL_VER_MINOR: return Answer(new Base::UInt32Info(5));
    default: throw Base::Exception("Unsupported info requested.", GC_ERR_NOT_IMPLEMENTED);
    }
}

} // namespace USB
} // namespace TransportLayer
} // namespace KPX
