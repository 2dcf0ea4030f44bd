#include "Producer.h"

#include "HandleRecords.h"

#include <dlfcn.h>

namespace gige {

Producer& Producer::Get()
{
    static Producer producer;
    return producer;
}

std::string Producer::ModulePath()
{
    Dl_info info{};
    if (!::dladdr(reinterpret_cast<void*>(&Producer::ModulePath), &info) || !info.dli_fname)
        return {};
    return info.dli_fname;
}

std::shared_ptr<TraceLog> Producer::Trace() const
{
    std::lock_guard<std::mutex> l(traceMutex_);
    return trace_;
}

void Producer::OpenTraceLog()
{
    if (!settings)
        return;
    std::shared_ptr<TraceLog> log;
    std::string path;
    if (settings->GetString("Settings/LogFileName", path)) {
        bool append = false;
        settings->GetBool("Settings/AppendLog", append);
        log = TraceLog::Open(path, append);
    } else {
        bool enable = false;
        if (!settings->HasKey("Settings/Log") || !settings->GetBool("Settings/Log/Enable", enable) || !enable)
            return;
        bool append = false;
        settings->GetBool("Settings/Log/Append", append);
        if (!settings->GetString("Settings/Log/FileName", path))
            return;
        log = TraceLog::Open(path, append);
    }
    if (!log)
        return;
    std::lock_guard<std::mutex> l(traceMutex_);
    trace_ = std::move(log);
}

void Producer::SetUp()
{
    if (loaded)
        return;
    const std::string path = ModulePath();
    if (!path.empty())
        settings = ProducerSettings::Load(SettingsPathFor(path));
    global = std::make_unique<cGlobal>();
    modules = llk::gige::cRecordBinder::New(sizeof(ModuleRecord), 128, kFirstCounter, kLastCounter);
    events = llk::gige::cRecordBinder::New(sizeof(EventRecord), 32, kFirstCounter, kLastCounter);
    unions = llk::gige::cRecordBinder::New(sizeof(UnionRecord), 16, kFirstCounter, kLastCounter);
    if (!global || !modules || !events || !unions)
        loadStatus = 2;
    loaded = loadStatus == 0;
}

void Producer::CleanUp()
{
    if (!loaded)
        return;
    {
        std::lock_guard<std::mutex> l(traceMutex_);
        trace_.reset();
    }
    settings.reset();
    global.reset();
    modules.reset();
    events.reset();
    unions.reset();
    loaded = false;
}

namespace {

// Runs the set-up when the library is loaded and the clean-up when it is
// unloaded or the process ends.
struct LoadHook
{
    LoadHook() { Producer::Get().SetUp(); }
    ~LoadHook() { Producer::Get().CleanUp(); }
} loadHook;

} // namespace

} // namespace gige
