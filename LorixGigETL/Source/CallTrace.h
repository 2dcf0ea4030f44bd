// Parameter values of the call trace, captured cheaply and formatted only when
// a trace log is open. Pointer kinds read through the pointer when formatted,
// so output lines show the values as they leave the call.
#pragma once

#include <GenTL.h>
#include <cstdint>
#include <string>

namespace gige {

struct TraceValue
{
    enum Kind {
        kHandle,
        kUInt32,
        kInt32,
        kUInt64,
        kPointer,
        kSizePtr,
        kSizePtrAsUInt32,
        kInt32Ptr,
        kUInt32Ptr,
        kHandlePtr,
        kBoolPtr,
        kText,
    };
    Kind kind;
    const void* ptr;
    uint64_t value;
};

struct TraceParam
{
    const char* name;
    TraceValue value;
};

inline TraceValue THandle(const void* h)
{
    return {TraceValue::kHandle, h, 0};
}
inline TraceValue TUInt32(uint32_t v)
{
    return {TraceValue::kUInt32, nullptr, v};
}
inline TraceValue TInt32(int32_t v)
{
    return {TraceValue::kInt32, nullptr, uint64_t(uint32_t(v))};
}
inline TraceValue TUInt64(uint64_t v)
{
    return {TraceValue::kUInt64, nullptr, v};
}
inline TraceValue TPointer(const void* p)
{
    return {TraceValue::kPointer, p, 0};
}
inline TraceValue TSizePtr(const size_t* p)
{
    return {TraceValue::kSizePtr, p, 0};
}
inline TraceValue TSizePtrAsUInt32(const size_t* p)
{
    return {TraceValue::kSizePtrAsUInt32, p, 0};
}
inline TraceValue TInt32Ptr(const int32_t* p)
{
    return {TraceValue::kInt32Ptr, p, 0};
}
inline TraceValue TUInt32Ptr(const uint32_t* p)
{
    return {TraceValue::kUInt32Ptr, p, 0};
}
inline TraceValue THandlePtr(void* const* p)
{
    return {TraceValue::kHandlePtr, p, 0};
}
inline TraceValue TBoolPtr(const bool8_t* p)
{
    return {TraceValue::kBoolPtr, p, 0};
}
inline TraceValue TText(const char* s)
{
    return {TraceValue::kText, s, 0};
}

// The value part of a parameter line ("UInt32 5 (0x00000005)" ...).
std::string FormatTraceValue(const TraceValue& v);

} // namespace gige
