/*
 * Answers size-and-type queries for port and port URL information by passing the result of the
 * overload without a type argument to AnswerSize, along with an error message.
 */
#include "KPX/TransportLayer/Base/Port.h"

#include "AnswerSize.h"

namespace KPX {
namespace TransportLayer {
namespace Base {

std::size_t Port::GetPortInfo(PORT_INFO_CMD command, INFO_DATATYPE* type)
{
    return AnswerSize(GetPortInfo(command), type, "Could not get port info.");
}

std::size_t Port::GetPortURLInfo(std::uint32_t urlIndex, URL_INFO_CMD command, INFO_DATATYPE* type)
{
    return AnswerSize(GetPortURLInfo(urlIndex, command), type, "Could not get port url info.");
}

} // namespace Base
} // namespace TransportLayer
} // namespace KPX
