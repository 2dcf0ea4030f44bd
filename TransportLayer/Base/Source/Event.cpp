/*
 * Answers size and type queries for events by way of the matching value queries, and supplies the
 * handle type.
 */
#include "KPX/TransportLayer/Base/Event.h"

#include "AnswerSize.h"

namespace KPX {
namespace TransportLayer {
namespace Base {

std::size_t Event::GetDataInfo(const void* data, std::size_t size, EVENT_DATA_INFO_CMD command,
                              INFO_DATATYPE* type)
{
    // The full answer is built even when only its size is wanted, so errors match.
    return AnswerSize(GetDataInfo(data, size, command), type, "Could not get event data info.");
}

std::size_t Event::GetInfo(EVENT_INFO_CMD command, INFO_DATATYPE* type)
{
    return AnswerSize(GetInfo(command), type, "Could not get event info.");
}

std::uint8_t Event::GetHandleType() const { return 7; }

} // namespace Base
} // namespace TransportLayer
} // namespace KPX
