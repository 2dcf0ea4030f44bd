// Copies one typed GenTL info value into a caller's buffer with the GenTL
// size rules: a null buffer asks for the size, a short buffer gives
// GC_ERR_BUFFER_TOO_SMALL. Faults set with TestProducerSetInfoFaults make the
// answers misbehave as a faulty producer's do.
#pragma once

#include "FinaliseCheck.h"
#include "GenTL.h"
#include "TestProducerFaults.h"

#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>

namespace testproducer {

struct tInfoFaults
{
    std::mutex lock;      // protects: everything below
    std::string function; // empty: every export
    int64_t command = -1; // -1: every command
    uint32_t faults = 0;
    uint32_t answers = 0; // answers left to spoil; 0: every one
    // The export each thread came in through and the information it asks for (-1: none). Not
    // thread_local: the producer is loaded with dlopen, and the leak checker's walk of the
    // threads' dynamic TLS at exit faults on it.
    std::unordered_map<std::thread::id, std::pair<const char*, int64_t>> exports;
};

inline tInfoFaults& InfoFaultState()
{
    static tInfoFaults state;
    return state;
}

// Records the export the calling thread came in through; an export that another calls keeps the
// outer one's.
class tExportScope
{
public:
    explicit tExportScope(const char* name, int64_t command = -1)
    {
        CheckNotFinalised(name);
        tInfoFaults& state = InfoFaultState();
        std::lock_guard<std::mutex> guard(state.lock);
        mOuter = state.exports.emplace(std::this_thread::get_id(), std::make_pair(name, command)).second;
    }
    ~tExportScope()
    {
        if (!mOuter)
            return;
        tInfoFaults& state = InfoFaultState();
        std::lock_guard<std::mutex> guard(state.lock);
        state.exports.erase(std::this_thread::get_id());
    }
    tExportScope(const tExportScope&) = delete;
    tExportScope& operator=(const tExportScope&) = delete;

private:
    bool mOuter = false;
};

// The faults aimed at the calling export and its command; an answer is spent only when the faults
// set include one of `relevant`.
inline uint32_t InfoFaults(uint32_t relevant = ~0u)
{
    tInfoFaults& state = InfoFaultState();
    std::lock_guard<std::mutex> guard(state.lock);
    if ((state.faults & relevant) == 0)
        return 0;
    const auto call = state.exports.find(std::this_thread::get_id());
    const char* name = call != state.exports.end() ? call->second.first : nullptr;
    const int64_t command = call != state.exports.end() ? call->second.second : -1;
    if (!state.function.empty() && (name == nullptr || state.function != name))
        return 0;
    if (state.command != -1 && state.command != command)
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
    if (type == INFO_DATATYPE_BUFFER && (faults & kInfoBufferShifted) && valueSize >= 4) {
        value = static_cast<const uint8_t*>(value) + 4;
        valueSize -= 4;
    }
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
        if (type == INFO_DATATYPE_SIZET && (faults & kInfoSizeValueHuge) && valueSize == sizeof(size_t)) {
            const size_t huge = SIZE_MAX;
            std::memcpy(pBuffer, &huge, sizeof huge);
        }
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
