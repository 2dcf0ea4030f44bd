/*
 * Answers a library size query by fetching the full answer and letting AnswerSize derive size and
 * type.
 */
#include "KPX/TransportLayer/Base/Library.h"

#include "AnswerSize.h"

namespace KPX {
namespace TransportLayer {
namespace Base {

std::size_t Library::GetInfo(TL_INFO_CMD command, INFO_DATATYPE* type)
{
    return AnswerSize(GetInfo(command), type, "Could not get library info.");
}

} // namespace Base
} // namespace TransportLayer
} // namespace KPX
