// Copying one GenTL information value into a caller's buffer, shared by every
// info call: the type is written, a null buffer asks for the size only, a
// buffer smaller than the value answers GC_ERR_BUFFER_TOO_SMALL and leaves the
// size as it was.
#pragma once

#include <GenTL.h>
#include <cstdint>

namespace gige {

// A text with its terminating NUL (type STRING).
int32_t CopyInfoText(const char* text, INFO_DATATYPE* type, void* buffer, size_t* size);
// A fixed-size value of the given type.
int32_t CopyInfoValue(const void* value, size_t length, INFO_DATATYPE valueType, INFO_DATATYPE* type,
                      void* buffer, size_t* size);

// The producer's TL information table (GCGetInfo, TLGetInfo).
int32_t GetTLInfo(TL_INFO_CMD command, INFO_DATATYPE* type, void* buffer, size_t* size);

} // namespace gige
