// The trace lines of one export: the call line, one line per input, the result line and, after
// a result of 0 or above, one line per output. Nothing is formatted when no trace log is open.
#pragma once

#include "LrxC.h"

#include <cstdint>

namespace llk {
class cLogFile;
}

namespace lrx {

class cCallTrace
{
public:
    // The log is not retained: it changes only while no call is inside the library.
    cCallTrace(llk::cLogFile* log, const char* name);
    // The call line is left out for exports that write none (LrxStartup).
    cCallTrace(llk::cLogFile* log, const char* name, bool callLine);

    void InHandle(const char* param, LrxHandle value);
    void InText(const char* param, const char* text);
    void InPointer(const char* param, const void* pointer);
    void InUInt32(const char* param, uint32_t value);
    void InUInt64(const char* param, uint64_t value);
    void InInt64(const char* param, int64_t value);
    void InDouble(const char* param, double value);
    void InBool(const char* param, LrxBool value);
    void InUInt32Pointer(const char* param, const uint32_t* pointer);

    void Result(int32_t result);

    void OutHandle(const char* param, const LrxHandle* pointer);
    void OutText(const char* param, const char* text);
    void OutTextPointer(const char* param, const char* const* pointer);
    void OutPointer(const char* param, const void* pointer);
    void OutUInt32(const char* param, const uint32_t* pointer);
    void OutUInt64(const char* param, const uint64_t* pointer);
    void OutInt64(const char* param, const int64_t* pointer);
    void OutDouble(const char* param, const double* pointer);
    void OutBool(const char* param, const LrxBool* pointer);

private:
    void Line(const char* kind, const char* param, const char* format, ...) __attribute__((format(printf, 4, 5)));
    bool Outputs() const { return mLog && mResult >= 0; }

    llk::cLogFile* mLog;
    const char* mName;
    int32_t mResult = 0;
};

} // namespace lrx
