// The frame every traced export shares: trace lines, argument checks, the
// producer's load status and initialised flag, the call gate, result mapping,
// the thread's last error and the result and output lines. Exceptions never
// leave it: an escaping one becomes GC_ERR_ERROR.
//
// Use: construct with the export's name and input parameters (the called line
// and the input lines are written at once), then return Run(...).
#pragma once

#include "CallTrace.h"
#include "HandleRecords.h"
#include "Producer.h"
#include "ResultCodes.h"

#include <initializer_list>
#include <memory>

namespace gige {

// The calling thread's last error (0 on a thread that never stored one).
void SetThreadError(int32_t code);
int32_t GetThreadError();

class ExportFrame
{
public:
    ExportFrame(const char* name, std::initializer_list<TraceParam> inputs);

    // argCheck is 0 or the code of the failed argument check. The body runs
    // inside the producer (initialised, call gate entered) and answers a GenTL
    // or internal code. Output lines are written after a result of 0.
    template <class Body>
    int32_t Run(int32_t argCheck, Body&& body, std::initializer_list<TraceParam> outputs = {})
    {
        int32_t result = argCheck;
        if (result == 0)
            result = Enter();
        if (result == 0) {
            result = Guarded(body);
            Leave();
        }
        return Finish(result, outputs);
    }

    // Maps the result, stores it as the last error, writes the result line and,
    // for 0, the output lines; answers the mapped result.
    int32_t Finish(int32_t result, std::initializer_list<TraceParam> outputs = {});
    // Writes only the result line (no last error).
    void TraceResult(int32_t mapped, std::initializer_list<TraceParam> outputs);

    bool Tracing() const { return log_ != nullptr; }
    TraceLog* Log() const { return log_.get(); }

    // Load status, initialised flag and call gate: 0 when the call may go on.
    static int32_t Enter();
    static void Leave();

    // The library's one seam between exceptions and codes.
    template <class F, class... A> static int32_t Guarded(F& f, A&... args)
    {
        try {
            return f(args...);
        } catch (...) {
            return GC_ERR_ERROR;
        }
    }

private:
    void Lines(const char* direction, std::initializer_list<TraceParam> params);
    const char* name_;
    std::shared_ptr<TraceLog> log_;
};

// Handle lookup under the global lock; each answers null for an unknown handle
// or a record of another role.
ModuleRecord* FindModule(const void* handle, uint32_t roles);
EventRecord* FindEvent(const void* handle);
UnionRecord* FindUnion(const void* handle);

// The in-use walk: the record and every record above it. Under the global lock.
void RaiseWalk(ModuleRecord* record);
void LowerWalk(ModuleRecord* record);

// Runs op(record) on a module of one of the roles with the global lock
// released and the in-use walk raised; GC_ERR_INVALID_HANDLE for an unknown
// handle or another role.
template <class Op> int32_t WithModule(const void* handle, uint32_t roles, Op&& op)
{
    Producer& p = Producer::Get();
    ModuleRecord* record;
    {
        std::lock_guard<std::recursive_mutex> lock(p.lock);
        record = FindModule(handle, roles);
        if (!record)
            return GC_ERR_INVALID_HANDLE;
        RaiseWalk(record);
    }
    int32_t result = ExportFrame::Guarded(op, *record);
    std::lock_guard<std::recursive_mutex> lock(p.lock);
    LowerWalk(record);
    return result;
}

// As WithModule for a data stream and one of its buffers.
template <class Op> int32_t WithStreamBuffer(const void* stream, const void* buffer, Op&& op)
{
    Producer& p = Producer::Get();
    ModuleRecord* bufferRecord;
    {
        std::lock_guard<std::recursive_mutex> lock(p.lock);
        ModuleRecord* streamRecord = FindModule(stream, RoleBit(kRoleStream));
        bufferRecord = FindModule(buffer, RoleBit(kRoleBuffer));
        if (!streamRecord || !bufferRecord || bufferRecord->parent != streamRecord)
            return GC_ERR_INVALID_HANDLE;
        RaiseWalk(bufferRecord);
    }
    int32_t result = ExportFrame::Guarded(op, *bufferRecord);
    std::lock_guard<std::recursive_mutex> lock(p.lock);
    LowerWalk(bufferRecord);
    return result;
}

} // namespace gige
