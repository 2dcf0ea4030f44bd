#include "Producer.h"

#include "HandleRecords.h"
#include "ProducerSettings.h"

#include <cstdlib>
#include <llk/AutoreleasePool.h>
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

llk::gige::Ref<llk::cLogFile> Producer::Trace() const
{
    std::lock_guard<std::mutex> l(traceMutex_);
    return trace_;
}

void Producer::OpenTraceLog()
{
    if (!settings)
        return;
    llk::cAutoreleasePool pool;
    std::string path;
    bool append = false;
    if (GetText(settings.get(), "Settings/LogFileName", path)) {
        settings->GetBool("Settings/AppendLog", &append);
    } else {
        bool enable = false;
        if (!settings->HasKey("Settings/Log", nullptr) ||
            !settings->GetBool("Settings/Log/Enable", &enable) || !enable)
            return;
        settings->GetBool("Settings/Log/Append", &append);
        if (!GetText(settings.get(), "Settings/Log/FileName", path))
            return;
    }
    auto log = llk::gige::Ref<llk::cLogFile>::Share(llk::cLogFile::New(path.c_str(), append));
    if (!log)
        return;
    std::lock_guard<std::mutex> l(traceMutex_);
    trace_ = std::move(log);
}

void Producer::SetUp()
{
    if (loaded)
        return;
    llk::cAutoreleasePool pool;
    const std::string path = ModulePath();
    if (!path.empty())
        settings = llk::gige::Ref<llk::cXMLBundle>::Share(
            llk::cXMLBundle::New(SettingsPathFor(path).c_str(), nullptr));
    gate = llk::gige::Ref<llk::cJunction>::Share(llk::cJunction::New());
    global = llk::gige::Ref<cGlobal>::Share(cGlobal::New());
    modules = llk::gige::cRecordBinder::New(sizeof(ModuleRecord), 128, kFirstCounter, kLastCounter);
    events = llk::gige::cRecordBinder::New(sizeof(EventRecord), 32, kFirstCounter, kLastCounter);
    unions = llk::gige::cRecordBinder::New(sizeof(UnionRecord), 16, kFirstCounter, kLastCounter);
    if (!gate || !global || !modules || !events || !unions)
        loadStatus = 2;
    loaded = loadStatus == 0;
}

void Producer::CleanUp()
{
    if (!loaded)
        return;
    {
        std::lock_guard<std::mutex> l(traceMutex_);
        trace_ = {};
    }
    llk::cAutoreleasePool pool;
    settings = {};
    gate = {};
    global = {};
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
