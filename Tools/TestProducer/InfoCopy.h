// Copies one typed GenTL info value into a caller's buffer with the GenTL
// size rules: a null buffer asks for the size, a short buffer gives
// GC_ERR_BUFFER_TOO_SMALL. Faults set with TestProducerSetInfoFaults make the
// answers misbehave as a faulty producer's do.
#pragma once

#include "GenTL.h"
#include "TestProducerFaults.h"

#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>

namespace testproducer {

struct tInfoFaults
{
    std::mutex lock;      // protects: function, command, faults, answers
    std::string function; // empty: every export
    int64_t command = -1; // -1: every command
    uint32_t faults = 0;
    uint32_t answers = 0; // answers left to spoil; 0: every one
};

inline tInfoFaults& InfoFaultState()
{
    static tInfoFaults state;
    return state;
}

// The export the calling thread came in through and the information it asks for (-1: none); an
// export that another calls keeps the outer one's.
inline thread_local const char* tCurrentExport = nullptr;
inline thread_local int64_t tCurrentCommand = -1;

class tExportScope
{
public:
    explicit tExportScope(const char* name, int64_t command = -1) : mOuter(tCurrentExport == nullptr)
    {
        if (!mOuter)
            return;
        tCurrentExport = name;
        tCurrentCommand = command;
    }
    ~tExportScope()
    {
        if (!mOuter)
            return;
        tCurrentExport = nullptr;
        tCurrentCommand = -1;
    }
    tExportScope(const tExportScope&) = delete;
    tExportScope& operator=(const tExportScope&) = delete;

private:
    const bool mOuter;
};

inline uint32_t InfoFaults()
{
    tInfoFaults& state = InfoFaultState();
    std::lock_guard<std::mutex> guard(state.lock);
    if (!state.function.empty() && (tCurrentExport == nullptr || state.function != tCurrentExport))
        return 0;
    if (state.command != -1 && state.command != tCurrentCommand)
        return 0;
    const uint32_t faults = state.faults;
    if (state.answers > 0 && --state.answers == 0)
        state.faults = 0;
    return faults;
}

inline GC_ERROR CopyInfo(INFO_DATATYPE type, const void* value, size_t valueSize, INFO_DATATYPE* piType,
                         void* pBuffer, size_t* piSize)
{
    if (!piSize)
        return GC_ERR_INVALID_PARAMETER;
    const uint32_t faults = InfoFaults();
    if (piType) {
        const INFO_DATATYPE other =
            type == INFO_DATATYPE_STRING ? INFO_DATATYPE_BUFFER : INFO_DATATYPE_STRING;
        *piType = faults & kInfoTypeWrong ? other : type;
    }
    if (!pBuffer) {
        *piSize = faults & kInfoSizeHuge ? SIZE_MAX : valueSize;
        return GC_ERR_SUCCESS;
    }
    const size_t room = *piSize;
    if (type == INFO_DATATYPE_STRING && (faults & kInfoTextUnterminated) && room > 0) {
        const size_t text = valueSize - 1 < room ? valueSize - 1 : room;
        std::memcpy(pBuffer, value, text);
        std::memset(static_cast<char*>(pBuffer) + text, '#', room - text);
    } else {
        if (room < valueSize) {
            *piSize = valueSize;
            return GC_ERR_BUFFER_TOO_SMALL;
        }
        std::memcpy(pBuffer, value, valueSize);
        *piSize = valueSize;
    }
    if (faults & kInfoSizeOverstated)
        *piSize = room + 64;
    if (faults & kInfoSizeUnderstated)
        *piSize /= 2;
    return GC_ERR_SUCCESS;
}

inline GC_ERROR CopyString(const std::string& text, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize)
{
    return CopyInfo(INFO_DATATYPE_STRING, text.c_str(), text.size() + 1, piType, pBuffer, piSize);
}

template <typename T>
GC_ERROR CopyValue(INFO_DATATYPE type, T value, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize)
{
    return CopyInfo(type, &value, sizeof(value), piType, pBuffer, piSize);
}

}  // namespace testproducer
