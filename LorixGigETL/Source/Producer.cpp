#include "Producer.h"

#include "HandleRecords.h"

#include <cstdlib>
#include <llk/Runtime.h>

namespace gige {

Producer& Producer::Get()
{
    static Producer producer;
    return producer;
}

std::string Producer::ModulePath()
{
    char* path = llk::ModulePath(reinterpret_cast<const void*>(&Producer::ModulePath));
    if (!path)
        return {};
    std::string copy = path;
    std::free(path);
    return copy;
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

void SetUpProducer(void*)
{
    Producer::Get().SetUp();
}
void CleanUpProducer(void*)
{
    Producer::Get().CleanUp();
}

// Runs the set-up when the library is loaded; the kit runs the clean-up when
// it is unloaded or the process ends.
llk::tStaticRecord loadRecord;
const bool loadDone = (llk::StaticInit(&loadRecord, SetUpProducer, CleanUpProducer, nullptr), true);

} // namespace

} // namespace gige
