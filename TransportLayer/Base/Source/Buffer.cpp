/*
 * Gives buffer modules their fixed identity and derives the size form of the information query
 * from the value form, whose answer it fetches in full and measures.
 */
#include "KPX/TransportLayer/Base/Buffer.h"

#include "AnswerSize.h"

namespace KPX {
namespace TransportLayer {
namespace Base {

std::size_t Buffer::GetInfo(BUFFER_INFO_CMD command, INFO_DATATYPE* type)
{
    return AnswerSize(GetInfo(command), type, "Could not get buffer info.");
}

std::uint8_t Buffer::GetHandleType() const { return 6; }
std::int32_t Buffer::GetModuleType() const { return 6; }
std::string Buffer::GetModuleName() const { return "TLBuffer"; }

} // namespace Base
} // namespace TransportLayer
} // namespace KPX
