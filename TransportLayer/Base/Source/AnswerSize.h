// The size form shared by every information query of the module classes.
#pragma once

#include "KPX/TransportLayer/Base/Exception.h"
#include "KPX/TransportLayer/Base/Info.h"

#include <boost/shared_ptr.hpp>

#include <cstddef>

namespace KPX {
namespace TransportLayer {
namespace Base {

// The answer's size, its data type written when type is not null; a null
// answer is GC_ERR_ERROR with the query's own text.
inline std::size_t AnswerSize(const boost::shared_ptr<const Info>& answer, INFO_DATATYPE* type, const char* noAnswer)
{
    if (!answer)
        throw Exception(noAnswer, GC_ERR_ERROR);
    if (type != nullptr)
        *type = answer->GetDataType();
    return answer->GetSize();
}

} // namespace Base
} // namespace TransportLayer
} // namespace KPX
