/*
 * Turns a captured TraceValue into the text of a trace line. FormatTraceValue switches on the
 * kind, which decides whether ptr or value is used, and builds the text through Printf. Kinds that
 * point at a value read it at this moment, so the pointer must still be valid when the line is
 * formatted.
 */
#include "CallTrace.h"

#include <cstdarg>
#include <cstdio>

namespace gige {

namespace {

std::string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

std::string Printf(const char* format, ...)
{
    char text[256];
    va_list args;
    va_start(args, format);
    // The output is cut to 255 characters and a terminating zero.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

// "(abc...)" from the first three characters, never reading past the end of a
// shorter text.
std::string FirstChars(const char* s)
{
    if (!s)
        return "(???...)";
    std::string out = "(";
    for (int i = 0; i < 3 && s[i] != '\0'; ++i)
        out += s[i];
    return out + "...)";
}

} // namespace

std::string FormatTraceValue(const TraceValue& v)
{
    switch (v.kind) {
    case TraceValue::kHandle:
        return Printf("Handle 0x%p", v.ptr);
    case TraceValue::kUInt32:
        return Printf("UInt32 %u (0x%08X)", unsigned(v.value), unsigned(v.value));
    case TraceValue::kInt32:
        // The capture stored the 32 bits zero-extended, so the casts bring the sign back: -1
        // prints as "Int32 -1 (0xFFFFFFFF)".
        return Printf("Int32 %d (0x%08X)", int32_t(uint32_t(v.value)), unsigned(v.value));
    case TraceValue::kUInt64:
        return Printf("UInt64 %llu (0x%08llX)", (unsigned long long)v.value, (unsigned long long)v.value);
    case TraceValue::kPointer:
        return Printf("Pointer 0x%p", v.ptr);
    case TraceValue::kSizePtr: {
        auto p = static_cast<const size_t*>(v.ptr);
        unsigned long long n = p ? *p : 0;
        // A null pointer prints a plain zero without the "Pointer" part; the other kinds that read
        // a number, handle or flag do the same.
        return p ? Printf("Pointer 0x%p to UInt64 %llu (0x%08llX)", v.ptr, n, n)
                 : Printf("UInt64 %llu (0x%08llX)", n, n);
    }
    case TraceValue::kSizePtrAsUInt32: {
        auto p = static_cast<const size_t*>(v.ptr);
        // Only the low 32 bits are shown: 0x100000005 prints as 5.
        unsigned n = p ? unsigned(*p) : 0;
        return p ? Printf("Pointer 0x%p to UInt32 %u (0x%08X)", v.ptr, n, n)
                 : Printf("UInt32 %u (0x%08X)", n, n);
    }
    case TraceValue::kInt32Ptr: {
        auto p = static_cast<const int32_t*>(v.ptr);
        int32_t n = p ? *p : 0;
        return p ? Printf("Pointer 0x%p to Int32 %d (0x%08X)", v.ptr, n, unsigned(n))
                 : Printf("Int32 %d (0x%08X)", n, unsigned(n));
    }
    case TraceValue::kUInt32Ptr: {
        auto p = static_cast<const uint32_t*>(v.ptr);
        unsigned n = p ? *p : 0;
        return p ? Printf("Pointer 0x%p to UInt32 %u (0x%08X)", v.ptr, n, n)
                 : Printf("UInt32 %u (0x%08X)", n, n);
    }
    case TraceValue::kHandlePtr: {
        auto p = static_cast<void* const*>(v.ptr);
        void* h = p ? *p : nullptr;
        return p ? Printf("Pointer 0x%p to Handle 0x%p", v.ptr, h) : Printf("Handle 0x%p", h);
    }
    case TraceValue::kBoolPtr: {
        auto p = static_cast<const bool8_t*>(v.ptr);
        int b = p ? *p : 0;
        return p ? Printf("Pointer 0x%p to Bool %d", v.ptr, b) : Printf("Bool %d", b);
    }
    case TraceValue::kText:
        return Printf("Pointer 0x%p to Char ", v.ptr) + FirstChars(static_cast<const char*>(v.ptr));
    }
    // Reached only by a kind outside the enumeration, which gives an empty text.
    return {};
}

} // namespace gige
