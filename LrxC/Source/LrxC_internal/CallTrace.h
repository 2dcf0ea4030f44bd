// The trace lines of one export (the kit's shared format), with LrxC's 64-bit handles.
#pragma once

#include "ApiState.h"
#include "LrxC.h"
#include "llk/CallTrace.h"
#include "llk/LogFile.h"

#include <cstdint>

namespace lrx {

// A trace log held for one call: a start-up on another thread may replace the library's log
// meanwhile, and the call goes on writing to the one it began with.
class tHeldTraceLog
{
public:
    explicit tHeldTraceLog(llk::cLogFile* retained) : mLog(retained) {}
    tHeldTraceLog(tHeldTraceLog&& other) noexcept : mLog(other.mLog) { other.mLog = nullptr; }
    tHeldTraceLog(const tHeldTraceLog&) = delete;
    tHeldTraceLog& operator=(const tHeldTraceLog&) = delete;
    ~tHeldTraceLog()
    {
        if (mLog)
            mLog->Release();
    }

    llk::cLogFile* Log() const { return mLog; }

private:
    llk::cLogFile* mLog;
};

class cCallTrace : private tHeldTraceLog, public llk::cCallTrace
{
public:
    // Into the library's trace log.
    explicit cCallTrace(const char* name) : tHeldTraceLog(HeldTraceLog()), llk::cCallTrace(Log(), name) {}
    // Into the given log.
    cCallTrace(llk::cLogFile* log, const char* name, bool callLine = true)
        : tHeldTraceLog(llk::Retained(log)), llk::cCallTrace(Log(), name, callLine)
    {
    }

    void InHandle(const char* param, LrxHandle value) { llk::cCallTrace::InHandle(param, AsPointer(value)); }
    void OutHandle(const char* param, const LrxHandle* pointer)
    {
        llk::cCallTrace::OutHandle(param, pointer, pointer ? AsPointer(*pointer) : nullptr);
    }

private:
    static const void* AsPointer(LrxHandle handle) { return reinterpret_cast<const void*>(static_cast<uintptr_t>(handle)); }
};

} // namespace lrx
