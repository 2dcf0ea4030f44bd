// llk::cCallTrace: the trace lines of one exported call, in the one format the C API libraries
// share: the call line, one line per input, the result line and, after a result of 0 or above,
// one line per output ("  <name>: Input Parameter <param> = <value>"). Nothing is formatted when
// no log is given.
//
// Ownership: the log is not retained; it must outlive the trace. Threads: one trace per call on
// the calling thread; the log keeps each line whole.
#pragma once

#include <cstdint>

namespace llk {

class cLogFile;

class cCallTrace
{
public:
    // The call line ("<name> called") is left out when callLine is false.
    cCallTrace(cLogFile* log, const char* name, bool callLine = true);

    bool On() const { return mLog != nullptr; }

    void InHandle(const char* param, const void* value);
    void InText(const char* param, const char* text);
    void InPointer(const char* param, const void* pointer);
    void InUInt32(const char* param, uint32_t value);
    void InUInt64(const char* param, uint64_t value);
    void InInt64(const char* param, int64_t value);
    void InDouble(const char* param, double value);
    void InBool(const char* param, int value);
    // An in-out count: the value before the call, or the bare form with 0 for a null pointer.
    void InUInt32Pointer(const char* param, const uint32_t* pointer);

    void Result(int32_t result);

    // Output lines; a null pointer prints the bare form with zero values. `force` writes the
    // line whatever the result.
    void OutHandle(const char* param, const void* pointer, const void* value, bool force = false);
    void OutText(const char* param, const char* text);
    void OutTextPointer(const char* param, const char* const* pointer);
    void OutPointer(const char* param, const void* pointer);
    void OutUInt32(const char* param, const uint32_t* pointer);
    void OutUInt64(const char* param, const uint64_t* pointer);
    void OutInt64(const char* param, const int64_t* pointer);
    void OutDouble(const char* param, const double* pointer);
    void OutBool(const char* param, const uint8_t* pointer);

private:
    void Line(const char* kind, const char* param, const char* format, ...) __attribute__((format(printf, 4, 5)));
    bool Outputs(bool force = false) const { return mLog && (force || mResult >= 0); }

    cLogFile* mLog;
    const char* mName;
    int32_t mResult = 0;
};

} // namespace llk
