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
#include <llk/AutoreleasePool.h>
#include <memory>

namespace gige {

// The calling thread's last error (0 on a thread that never stored one).
void SetThreadError(int32_t code);
int32_t GetThreadError();

class ExportFrame
{
public:
    ExportFrame(const char* name, std::initializer_list<TraceParam> inputs);
    // The export's last step (Producer::ExportReturns).
    ~ExportFrame();
    ExportFrame(const ExportFrame&) = delete;
    ExportFrame& operator=(const ExportFrame&) = delete;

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
            llk::cAutoreleasePool pool;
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

    bool Tracing() const { return bool(log_); }

    // Load status, initialised flag and call gate: 0 when the call may go on.
    // GC_ERR_NOT_INITIALIZED at once, without a lock, in a forked child whose
    // parent had the library initialised.
    static int32_t Enter();
    static void Leave();

    // The library's one seam between exceptions and codes.
    template <class F, class... A> static int32_t Guarded(F&& f, A&... args)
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
    llk::gige::Ref<llk::cLogFile> log_;
};

// Handle lookup under the global lock; each answers null for an unknown handle
// or a record of another role.
ModuleRecord* FindModule(const void* handle, uint32_t roles);
EventRecord* FindEvent(const void* handle);
UnionRecord* FindUnion(const void* handle);

// The in-use walk: the record and every record above it. Under the global lock.
void RaiseWalk(ModuleRecord* record);
void LowerWalk(ModuleRecord* record);

// Marking a record in use: a module record raises its whole walk.
inline void MarkInUse(ModuleRecord* record, bool raise)
{
    raise ? RaiseWalk(record) : LowerWalk(record);
}
inline void MarkInUse(EventRecord* record, bool raise)
{
    record->inUse += raise ? 1 : -1;
}
inline void MarkInUse(UnionRecord* record, bool raise)
{
    record->inUse += raise ? 1 : -1;
}

// Runs op(record) with the global lock released and the record in use; find
// runs under the lock and answers the record, or null for
// GC_ERR_INVALID_HANDLE.
template <class Find, class Op> int32_t WithRecord(Find&& find, Op&& op)
{
    Producer& p = Producer::Get();
    decltype(find()) record;
    {
        std::lock_guard<std::recursive_mutex> lock(p.lock);
        record = find();
        if (!record)
            return GC_ERR_INVALID_HANDLE;
        MarkInUse(record, true);
    }
    int32_t result = ExportFrame::Guarded(op, *record);
    std::lock_guard<std::recursive_mutex> lock(p.lock);
    MarkInUse(record, false);
    return result;
}

// A module of one of the roles.
template <class Op> int32_t WithModule(const void* handle, uint32_t roles, Op&& op)
{
    return WithRecord([&] { return FindModule(handle, roles); }, op);
}

// A data stream's buffer (a buffer of another stream is an invalid handle).
template <class Op> int32_t WithStreamBuffer(const void* stream, const void* buffer, Op&& op)
{
    return WithRecord(
        [&]() -> ModuleRecord* {
            ModuleRecord* streamRecord = FindModule(stream, RoleBit(kRoleStream));
            ModuleRecord* bufferRecord = FindModule(buffer, RoleBit(kRoleBuffer));
            return streamRecord && bufferRecord && bufferRecord->parent == streamRecord ? bufferRecord
                                                                                        : nullptr;
        },
        op);
}

template <class Op> int32_t WithEvent(const void* handle, Op&& op)
{
    return WithRecord([&] { return FindEvent(handle); }, op);
}

template <class Op> int32_t WithUnion(const void* handle, Op&& op)
{
    return WithRecord([&] { return FindUnion(handle); }, op);
}

} // namespace gige
