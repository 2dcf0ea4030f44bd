// Library load with a "./LorixC.xml" in the working directory. The configuration and the
// library context are process-wide, so every scenario runs in a process of its own, in a
// fresh directory.
#include "Aggregate.h"
#include "Global.h"
#include "Helper.h"
#include "LibraryGlobals.h"
#include "Listener.h"
#include "Startup.h"
#include "llk/AutoreleasePool.h"
#include "llk/LogFile.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace lrx::test {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const fs::path& path, const std::string& text)
{
    std::ofstream(path) << text;
}

std::string Settings(const std::string& body)
{
    return "<?xml version=\"1.0\" ?>\n<Settings>" + body + "</Settings>\n";
}

using tScenario = std::function<std::string(const fs::path&)>;

// Runs the scenario in a child process inside a new directory holding the configuration (none
// when empty) and whatever `prepare` puts there before the library loads. The scenario returns
// "" or a failure text.
void InOwnProcess(const std::string& configuration, const tScenario& scenario,
                  const std::function<void()>& prepare = {})
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            char pattern[] = "/tmp/lorixc-load-XXXXXX";
            const char* made = mkdtemp(pattern);
            if (!made || chdir(made) != 0)
                _exit(3);
            const fs::path dir(made);
            if (!configuration.empty())
                WriteFile(dir / "LorixC.xml", configuration);
            if (prepare)
                prepare();
            OnLibraryLoad(reinterpret_cast<const void*>(&ReadFile));
            std::string failure = LibraryGlobals().loaded ? scenario(dir) : "not loaded";
            OnLibraryUnload();
            fs::remove_all(dir);
            std::fprintf(stderr, "%s", failure.c_str());
            _exit(failure.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

std::string Check(bool condition, const char* what)
{
    return condition ? "" : what;
}

// Writes one line through the trace log, if there is one.
bool TraceLine(const char* text)
{
    llk::cLogFile* trace = LibraryGlobals().trace;
    if (trace)
        trace->Info("%s", text);
    return trace != nullptr;
}

TEST(LibraryLoad, WithoutConfigurationThereIsNoTrace)
{
    InOwnProcess("", [](const fs::path&) {
        return Check(!LibraryGlobals().trace && !cGlobal::Configuration() && cGlobal::Get(), "defaults");
    });
}

// Registration loads at once; a later load finds the globals in place and keeps them.
TEST(LibraryLoad, RegisteredCallbacksLoadAtOnce)
{
    InOwnProcess("", [](const fs::path&) {
        OnLibraryUnload();
        RegisterLibraryCallbacks(reinterpret_cast<const void*>(&ReadFile));
        cGlobal* global = cGlobal::Get();
        OnLibraryLoad(reinterpret_cast<const void*>(&ReadFile));
        return Check(LibraryGlobals().loaded && global && cGlobal::Get() == global, "loaded once");
    });
}

// At a process's exit the library is unloaded while other threads of the application may still
// call exports: what they read before they find the library stopped stays, and a start-up finds
// it unloaded. The trace file is closed (a process may load the library again and again): a line
// written through the kept object goes nowhere.
TEST(LibraryLoad, TheUnloadKeepsWhatExportsReadWithoutAHold)
{
    InOwnProcess(Settings("<LogFileName>trace.log</LogFileName>"), [](const fs::path& dir) {
        const tLibraryGlobals& g = LibraryGlobals();
        llk::cLogFile* trace = g.trace;
        llk::cMutex* gate = g.apiMutex;
        OnLibraryUnload();
        if (g.trace != trace || g.apiMutex != gate || !g.calls)
            return std::string("released");
        if (!TraceLine("after the unload") ||
            ReadFile(dir / "trace.log").find("after the unload") != std::string::npos)
            return std::string("the trace file stayed open after the unload");
        if (StartLibrary() != LrxErrorNotStarted)
            return std::string("started unloaded");
        // Loaded again, the trace goes on in the file.
        OnLibraryLoad(reinterpret_cast<const void*>(&ReadFile));
        return Check(TraceLine("loaded again") &&
                         ReadFile(dir / "trace.log").find("loaded again") != std::string::npos,
                     "no trace after loading again");
    });
}

TEST(TraceLog, FirstFormCreatesTheFileAnew)
{
    InOwnProcess(Settings("<LogFileName>trace.log</LogFileName>"), [](const fs::path& dir) {
        // The file was emptied when the library loaded.
        if (!TraceLine("hello"))
            return std::string("no trace");
        const std::string text = ReadFile(dir / "trace.log");
        return Check(text.find("hello") != std::string::npos, "line written");
    });
}

TEST(TraceLog, FirstFormAppendsWhenAsked)
{
    const auto oldLog = [] { WriteFile("trace.log", "old line\n"); };
    InOwnProcess(
        Settings("<LogFileName>trace.log</LogFileName><AppendLog>true</AppendLog>"),
        [](const fs::path& dir) {
            TraceLine("new line");
            const std::string text = ReadFile(dir / "trace.log");
            return Check(text.rfind("old line\n", 0) == 0 && text.find("new line") != std::string::npos,
                         "appended");
        },
        oldLog);
    // Without the append flag the same file starts empty.
    InOwnProcess(
        Settings("<LogFileName>trace.log</LogFileName>"),
        [](const fs::path& dir) { return Check(ReadFile(dir / "trace.log").empty(), "emptied"); }, oldLog);
}

TEST(TraceLog, FirstFormWinsOverTheLogElement)
{
    InOwnProcess(Settings("<LogFileName>first.log</LogFileName>"
                          "<Log><Enable>true</Enable><FileName>second.log</FileName></Log>"),
                 [](const fs::path& dir) {
                     return Check(fs::exists(dir / "first.log") && !fs::exists(dir / "second.log"),
                                  "first form");
                 });
}

TEST(TraceLog, SecondForm)
{
    InOwnProcess(Settings("<Log><Enable>true</Enable><FileName>second.log</FileName></Log>"),
                 [](const fs::path& dir) { return Check(fs::exists(dir / "second.log"), "second form"); });
    InOwnProcess(Settings("<Log><Enable>true</Enable></Log>"),
                 [](const fs::path&) { return Check(!LibraryGlobals().trace, "no file name, no trace"); });
    InOwnProcess(Settings("<Log><Enable>false</Enable><FileName>second.log</FileName></Log>"),
                 [](const fs::path& dir) { return Check(!fs::exists(dir / "second.log"), "disabled"); });
}

// The second form appends by its own key "Settings/Log/Append", whatever the first form's
// "Settings/AppendLog" says.
TEST(TraceLog, SecondFormAppendsByItsOwnKey)
{
    struct Case
    {
        const char* firstFormFlag;
        const char* secondFormFlag;
        bool appends;
    };
    const Case cases[] = {
        {"<AppendLog>true</AppendLog>", "<Append>false</Append>", false},
        {"<AppendLog>true</AppendLog>", "", false},
        {"<AppendLog>false</AppendLog>", "<Append>true</Append>", true},
        {"", "<Append>true</Append>", true},
    };
    const auto oldLog = [] { WriteFile("second.log", "old line\n"); };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.firstFormFlag) + " " + c.secondFormFlag);
        const bool appends = c.appends;
        InOwnProcess(
            Settings(std::string(c.firstFormFlag) + "<Log><Enable>true</Enable>" + c.secondFormFlag +
                     "<FileName>second.log</FileName></Log>"),
            [appends](const fs::path& dir) {
                TraceLine("new line");
                const std::string text = ReadFile(dir / "second.log");
                if (text.find("new line") == std::string::npos)
                    return std::string("no trace");
                return Check((text.rfind("old line\n", 0) == 0) == appends, appends ? "appended" : "emptied");
            },
            oldLog);
    }
}

// A log name that is a symbolic link is not followed, and a file that is not regular (a FIFO
// without reader) neither blocks the load nor is written.
TEST(TraceLog, LinksAndSpecialFilesAreNotOpened)
{
    InOwnProcess(
        Settings("<LogFileName>link.log</LogFileName>"),
        [](const fs::path& dir) {
            TraceLine("must not land in the target");
            return Check(!LibraryGlobals().trace && ReadFile(dir / "target") == "precious\n",
                         "link not followed");
        },
        [] {
            WriteFile("target", "precious\n");
            fs::create_symlink("target", "link.log");
        });
    InOwnProcess(
        Settings("<LogFileName>fifo.log</LogFileName>"),
        [](const fs::path&) { return Check(!LibraryGlobals().trace, "fifo without reader refused"); },
        [] { mkfifo("fifo.log", 0600); });
}

std::string ListenerClassOf(const char* variant, uint32_t expected)
{
    llk::cAutoreleasePool pool;
    const std::string path = std::string(TP_DIR) + "/" + variant + ".cti";
    cAggregate* aggregate = cAggregate::New(path.c_str(), cGlobal::Get());
    if (!aggregate)
        return "not loaded";
    return Check(aggregate->Helper()->Listener()->ClassCode() == expected, "listener kind");
}

TEST(ListenerChoice, UnionListenerByDefault)
{
    InOwnProcess("", [](const fs::path&) { return ListenerClassOf("TestProducerGEV", kClassUnionListener); });
    InOwnProcess(Settings("<Producer><Union>true</Union></Producer>"),
                 [](const fs::path&) { return ListenerClassOf("TestProducerGEV", kClassUnionListener); });
}

TEST(ListenerChoice, UnionOffGivesOneThreadPerEvent)
{
    InOwnProcess(Settings("<Producer><Union>false</Union></Producer>"),
                 [](const fs::path&) { return ListenerClassOf("TestProducerGEV", kClassEventListener); });
}

TEST(SchedulerSettings, ProducerHelpersReadTheFileAndTheSupervisorsDoNot)
{
    InOwnProcess(Settings("<Scheduler><Concurrency><Min>10</Min><Max>4</Max></Concurrency><Stride>100</"
                          "Stride></Scheduler>"),
                 [](const fs::path&) {
                     llk::cAutoreleasePool pool;
                     const std::string path = std::string(TP_DIR) + "/TestProducerU3V.cti";
                     cAggregate* aggregate = cAggregate::New(path.c_str(), cGlobal::Get());
                     cAggregate* supervisor = cAggregate::NewSupervisor(cGlobal::Get());
                     if (!aggregate || !supervisor)
                         return std::string("aggregates");
                     uint32_t minimum = 0, maximum = 0, stride = 0;
                     aggregate->Helper()->GetSchedulerConcurrency(&minimum, &maximum, &stride);
                     if (minimum != 4 || maximum != 10 || stride != 32)
                         return std::string("producer helper settings");
                     supervisor->Helper()->GetSchedulerConcurrency(&minimum, &maximum, &stride);
                     if (minimum != 1 || maximum != 6 || stride != 5)
                         return std::string("supervisor helper settings");
                     return Check(supervisor->Helper()->Listener() == nullptr &&
                                      supervisor->Producer() == nullptr &&
                                      supervisor->Helper()->AddEvent(nullptr, 1, nullptr) == llk::kBusy,
                                  "supervisor has no listener");
                 });
}

} // namespace
} // namespace lrx::test
