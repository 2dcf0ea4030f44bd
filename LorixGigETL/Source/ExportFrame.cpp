/*
 * Implements the steps around an export's body and the handle lookups the bodies use. The
 * constructor writes the input lines, Enter admits the call, Finish maps the result, stores it for
 * the thread and traces it, and the destructor ends the export. The lookups and the in-use walks
 * read shared records, so their callers hold the producer's lock.
 */
#include "ExportFrame.h"

#include <llk/Runtime.h>

namespace gige {

// The last error lives in the kit's second per-thread slot.
void SetThreadError(int32_t code)
{
    llk::SetThreadValue2(reinterpret_cast<void*>(static_cast<intptr_t>(code)));
}
int32_t GetThreadError()
{
    return static_cast<int32_t>(reinterpret_cast<intptr_t>(llk::GetThreadValue2()));
}

// An inherited copy writes no trace: a thread the forked child lacks may have held the log's lock.
ExportFrame::ExportFrame(const char* name, std::initializer_list<TraceParam> inputs)
    : name_(name), log_(Producer::Get().Inherited() ? llk::gige::Ref<llk::cLogFile>() : Producer::Get().Trace())
{
    Producer::Get().DropParkedHold();
    if (!log_)
        return;
    log_->Print("%s called", name_);
    Lines("Input", inputs);
}

ExportFrame::~ExportFrame()
{
    // The log reference is dropped first, so that only an empty one is left to destroy after
    // ExportReturns.
    log_ = {};
    Producer::Get().ExportReturns();
}

void ExportFrame::Lines(const char* direction, std::initializer_list<TraceParam> params)
{
    for (const TraceParam& p : params)
        log_->Print("  %s: %s Parameter %s = %s", name_, direction, p.name,
                    FormatTraceValue(p.value).c_str());
}

int32_t ExportFrame::Enter()
{
    Producer& p = Producer::Get();
    if (p.Inherited())
        return GC_ERR_NOT_INITIALIZED;
    if (p.loadStatus != 0)
        return p.loadStatus;
    std::lock_guard<std::recursive_mutex> lock(p.lock);
    if (!p.initialised)
        return GC_ERR_NOT_INITIALIZED;
    // The gate is entered while the lock is still held, so the initialised flag cannot change
    // under that lock between the test and the entry.
    return int32_t(p.gate->Enter(0));
}

void ExportFrame::Leave()
{
    Producer& p = Producer::Get();
    std::lock_guard<std::recursive_mutex> lock(p.lock);
    p.gate->Leave();
}

void ExportFrame::TraceResult(int32_t mapped, std::initializer_list<TraceParam> outputs)
{
    if (!log_)
        return;
    log_->Print("  %s returned Int32 %d (0x%08X)", name_, mapped, unsigned(mapped));
    if (mapped == 0)
        Lines("Output", outputs);
}

int32_t ExportFrame::Finish(int32_t result, std::initializer_list<TraceParam> outputs)
{
    const int32_t mapped = MapResult(result);
    SetThreadError(mapped);
    TraceResult(mapped, outputs);
    return mapped;
}

ModuleRecord* FindModule(const void* handle, uint32_t roles)
{
    Producer& p = Producer::Get();
    if (!p.modules)
        return nullptr;
    auto* r = static_cast<ModuleRecord*>(p.modules->Find(HandleKey(handle)));
    // The range test comes before the shift, because shifting by a negative or too large role is
    // undefined.
    if (!r || r->role < 0 || r->role > kRoleBuffer || !(roles & (1u << r->role)))
        return nullptr;
    return r;
}

EventRecord* FindEvent(const void* handle)
{
    Producer& p = Producer::Get();
    return p.events ? static_cast<EventRecord*>(p.events->Find(HandleKey(handle))) : nullptr;
}

UnionRecord* FindUnion(const void* handle)
{
    Producer& p = Producer::Get();
    return p.unions ? static_cast<UnionRecord*>(p.unions->Find(HandleKey(handle))) : nullptr;
}

void RaiseWalk(ModuleRecord* record)
{
    // A buffer in use therefore also counts as a use of its stream and of each record above that.
    for (ModuleRecord* r = record; r; r = r->parent)
        ++r->inUse;
}

void LowerWalk(ModuleRecord* record)
{
    for (ModuleRecord* r = record; r; r = r->parent)
        --r->inUse;
}

} // namespace gige
