/*
 * Settles the size question before an answer is copied: a null buffer receives the needed size and
 * false, a large enough one yields true, and a short one throws.
 */
#include "KPX/TransportLayer/Base/Info.h"

#include "KPX/TransportLayer/Base/Exception.h"

namespace KPX {
namespace TransportLayer {
namespace Base {

bool Info::PrepareCopy(void* buffer, std::size_t* size) const
{
    if (size == nullptr)
        throw Exception("No size passed.", GC_ERR_INVALID_PARAMETER);
    if (buffer == nullptr) {
        *size = GetSize();
        return false;
    }
    if (*size < GetSize())
        throw Exception("Buffer too small.", GC_ERR_BUFFER_TOO_SMALL);
    return true;
}

} // namespace Base
} // namespace TransportLayer
} // namespace KPX
