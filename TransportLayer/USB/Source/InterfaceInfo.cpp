/*
 * Builds the fixed texts that describe the single interface: a switch picks the answer, and the ID
 * comes from the same function that other callers use.
 */
#include "InterfaceInfo.h"

#include "KPX/TransportLayer/Base/StringInfo.h"

#include <boost/format.hpp>

namespace KPX {
namespace TransportLayer {
namespace USB {

std::string InterfaceID()
{
    return (boost::format("%1%_0x%2$X") % "LorixUSBInterface" % 0).str();
}

boost::shared_ptr<const Base::Info> InterfaceInfo(INTERFACE_INFO_CMD command)
{
    typedef boost::shared_ptr<const Base::Info> Answer;
    switch (command) {
    case INTERFACE_INFO_ID: return Answer(new Base::StringInfo(InterfaceID()));
    case INTERFACE_INFO_DISPLAYNAME: return Answer(new Base::StringInfo("KPX USB Interface"));
    case INTERFACE_INFO_TLTYPE: return Answer(new Base::StringInfo("U3V"));
    // An empty pointer, not an exception, marks an unanswered command, so test the result before
    // use.
    default: return Answer();
    }
}

} // namespace USB
} // namespace TransportLayer
} // namespace KPX
