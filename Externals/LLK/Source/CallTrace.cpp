/*
 * Writes a readable trace of one function call to a log file: its name, input parameters, result
 * and output parameters. The In methods write only when a log was given, the Out methods only when
 * Outputs agrees, and both hand their text to Line for the common layout. Typed pointers are
 * logged together with the value behind them; a null one is logged with a zero or placeholder
 * value and is not followed.
 */
#include "llk/CallTrace.h"

#include "llk/LogFile.h"

#include <cstdarg>
#include <cstdio>

namespace llk {

namespace {

// Three characters of a text, never past its terminator; '?' for the missing ones.
struct tFirstThree
{
    explicit tFirstThree(const char* text)
    {
        for (int i = 0; text && i < 3 && text[i] != '\0'; ++i)
            c[i] = text[i];
    }
    char c[3] = {'?', '?', '?'};
};

} // namespace

cCallTrace::cCallTrace(cLogFile* log, const char* name, bool callLine) : mLog(log), mName(name)
{
    if (mLog && callLine)
        mLog->Print("%s called", mName);
}

// Expands the value first, then puts it into the line layout. mLog is used here without a test, so
// a caller has to make sure beforehand that there is something to write to.
void cCallTrace::Line(const char* kind, const char* param, const char* format, ...)
{
    char value[512];
    va_list args;
    va_start(args, format);
    // A value longer than 511 characters is cut; the buffer is terminated either way.
    std::vsnprintf(value, sizeof value, format, args);
    va_end(args);
    mLog->Print("  %s: %s Parameter %s = %s", mName, kind, param, value);
}

void cCallTrace::InHandle(const char* param, const void* value)
{
    if (mLog)
        Line("Input", param, "Handle 0x%p", value);
}

void cCallTrace::InText(const char* param, const char* text)
{
    if (!mLog)
        return;
    const tFirstThree t(text);
    Line("Input", param, "Pointer 0x%p to Char (%c%c%c...)", static_cast<const void*>(text), t.c[0], t.c[1], t.c[2]);
}

void cCallTrace::InPointer(const char* param, const void* pointer)
{
    if (mLog)
        Line("Input", param, "Pointer 0x%p", pointer);
}

void cCallTrace::InUInt32(const char* param, uint32_t value)
{
    if (mLog)
        Line("Input", param, "UInt32 %u (0x%08X)", value, value);
}

void cCallTrace::InUInt64(const char* param, uint64_t value)
{
    // The width of 8 is a minimum: 5 prints as 0x00000005, while a value above 32 bits takes as
    // many digits as it needs. The casts match the ll modifier whichever type uint64_t is on the
    // platform.
    if (mLog)
        Line("Input", param, "UInt64 %llu (0x%08llX)", (unsigned long long)value, (unsigned long long)value);
}

void cCallTrace::InInt64(const char* param, int64_t value)
{
    // The hexadecimal part shows the two's complement bits: -1 prints as -1 (0xFFFFFFFFFFFFFFFF).
    if (mLog)
        Line("Input", param, "Int64 %lld (0x%08llX)", (long long)value, (unsigned long long)value);
}

void cCallTrace::InDouble(const char* param, double value)
{
    if (mLog)
        Line("Input", param, "Double %lg ", value);
}

void cCallTrace::InBool(const char* param, int value)
{
    if (mLog)
        Line("Input", param, "Bool %d", value);
}

void cCallTrace::InUInt32Pointer(const char* param, const uint32_t* pointer)
{
    if (!mLog)
        return;
    // A null pointer is logged as a plain UInt32 0 without an address, which tells it apart from a
    // pointer to a zero.
    if (pointer)
        Line("Input", param, "Pointer 0x%p to UInt32 %u (0x%08X)", static_cast<const void*>(pointer), *pointer, *pointer);
    else
        Line("Input", param, "UInt32 %u (0x%08X)", 0u, 0u);
}

void cCallTrace::Result(int32_t result)
{
    // Stored before the log is tested, so the result is kept even when nothing is written.
    mResult = result;
    if (mLog)
        mLog->Print("  %s returned Int32 %d (0x%08X)", mName, result, static_cast<uint32_t>(result));
}

// The handle comes in through value and is not read from pointer. With a null pointer, value is
// ignored and a null handle is logged.
void cCallTrace::OutHandle(const char* param, const void* pointer, const void* value, bool force)
{
    if (!Outputs(force))
        return;
    if (pointer)
        Line("Output", param, "Pointer 0x%p to Handle 0x%p", pointer, value);
    else
        Line("Output", param, "Handle 0x%p", static_cast<const void*>(nullptr));
}

void cCallTrace::OutText(const char* param, const char* text)
{
    if (!Outputs())
        return;
    const tFirstThree t(text);
    Line("Output", param, "Pointer 0x%p to Char (%c%c%c...)", static_cast<const void*>(text), t.c[0], t.c[1], t.c[2]);
}

void cCallTrace::OutTextPointer(const char* param, const char* const* p)
{
    if (!Outputs())
        return;
    if (!p) {
        Line("Output", param, "Pointer 0x%p to Char* ", static_cast<const void*>(nullptr));
        return;
    }
    // p is not null here, but *p still may be; the placeholder characters cover that case.
    const tFirstThree t(*p);
    Line("Output", param, "Pointer 0x%p to Pointer 0x%p to Char (%c%c%c...)", static_cast<const void*>(p),
         static_cast<const void*>(*p), t.c[0], t.c[1], t.c[2]);
}

void cCallTrace::OutPointer(const char* param, const void* pointer)
{
    if (Outputs())
        Line("Output", param, "Pointer 0x%p", pointer);
}

void cCallTrace::OutUInt32(const char* param, const uint32_t* p)
{
    if (!Outputs())
        return;
    // A null p counts as 0, and the line then leaves out the address.
    const uint32_t v = p ? *p : 0;
    if (p)
        Line("Output", param, "Pointer 0x%p to UInt32 %u (0x%08X)", static_cast<const void*>(p), v, v);
    else
        Line("Output", param, "UInt32 %u (0x%08X)", v, v);
}

void cCallTrace::OutUInt64(const char* param, const uint64_t* p)
{
    if (!Outputs())
        return;
    const unsigned long long v = p ? *p : 0;
    if (p)
        Line("Output", param, "Pointer 0x%p to UInt64 %llu (0x%08llX)", static_cast<const void*>(p), v, v);
    else
        Line("Output", param, "UInt64 %llu (0x%08llX)", v, v);
}

void cCallTrace::OutInt64(const char* param, const int64_t* p)
{
    if (!Outputs())
        return;
    const long long v = p ? *p : 0;
    if (p)
        Line("Output", param, "Pointer 0x%p to Int64 %lld (0x%08llX)", static_cast<const void*>(p), v, (unsigned long long)v);
    else
        Line("Output", param, "Int64 %lld (0x%08llX)", v, (unsigned long long)v);
}

void cCallTrace::OutDouble(const char* param, const double* p)
{
    if (!Outputs())
        return;
    // A null p is logged as 0.0 without an address.
    if (p)
        Line("Output", param, "Pointer 0x%p to Double %lg ", static_cast<const void*>(p), *p);
    else
        Line("Output", param, "Double %lg ", 0.0);
}

void cCallTrace::OutBool(const char* param, const uint8_t* p)
{
    if (!Outputs())
        return;
    // The byte is printed as a number, so a value other than 0 or 1 shows up unchanged in the log.
    if (p)
        Line("Output", param, "Pointer 0x%p to Bool %d", static_cast<const void*>(p), int(*p));
    else
        Line("Output", param, "Bool %d", 0);
}

} // namespace llk
