// LrxStartup and LrxShutdown through libLrxC.so, each scenario in a process of its own: the
// argument, the configuration and the environment choose the producers; a failure leaves the
// library not started.
#include "LrxC.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Runs the scenario in a child process; it passes when the scenario answers the expected code.
void InOwnProcess(const std::function<int32_t()>& scenario, int32_t expected)
{
    EXPECT_EXIT(
        {
            const int32_t code = scenario();
            std::fprintf(stderr, "answered %d\n", code);
            // _exit: the sanitizers hook it (not _Exit), so what they reported fails the scenario.
            _exit(code == expected ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "")
        << "expected " << expected;
}

constexpr const char* kAllVendors = "<TlLoading><TlVendor vendor-type='*' active='true'/></TlLoading>";

class Startup : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Forked from here, so that the child sees this test's directory; nothing runs threads
        // in this process before the child starts the library.
        ::testing::FLAGS_gtest_death_test_style = "fast";
        fs::create_directories(dir / "producers");
        for (const char* variant : {"TestProducerU3V", "TestProducerNorvane", "TestProducerGenTL2"})
            fs::copy_file(std::string(TP_DIR) + "/" + variant + ".cti", dir / (std::string("producers/") + variant + ".cti"));
    }
    std::string Producer(const char* variant) const { return dir / (std::string("producers/") + variant + ".cti"); }
    std::string Configuration(const std::string& body) const
    {
        const std::string path = dir / "LrxC.xml";
        lrx::test::WriteText(path, "<Settings>" + body + "</Settings>");
        return path;
    }
    // The start-up list of the U3V test producer with a configuration that traces into `trace`,
    // appending or emptying it first.
    std::string TracedList(const std::string& trace, bool append) const
    {
        return Configuration("<LogFileName>" + trace + "</LogFileName>" +
                             (append ? "<AppendLog>true</AppendLog>" : "") + kAllVendors) +
               ":" + Producer("TestProducerU3V");
    }

    lrx::test::TempDir dir;
};

TEST_F(Startup, ArgumentErrors)
{
    InOwnProcess([] { return LrxStartup(":::"); }, -7);
    InOwnProcess([] { return LrxStartup(""); }, -7);
    InOwnProcess([] { return LrxStartup(" : "); }, -7);
    const std::string twoXml = dir / "a.xml" + ":" + dir / "b.xml";
    InOwnProcess([&] { return LrxStartup(twoXml.c_str()); }, -7);
    const std::string missingXml = dir / "missing.xml";
    InOwnProcess([&] { return LrxStartup(missingXml.c_str()); }, -29);
    const std::string noRoot = dir / "noroot.xml";
    lrx::test::WriteText(noRoot, "<Config/>");
    InOwnProcess([&] { return LrxStartup(noRoot.c_str()); }, -29);
}

TEST_F(Startup, ProducerSources)
{
    const std::string missingCti = dir / "producers/Missing.cti";
    InOwnProcess([&] { return LrxStartup(missingCti.c_str()); }, -37);
    InOwnProcess(
        [] {
            unsetenv("GENICAM_GENTL64_PATH");
            return LrxStartup(nullptr);
        },
        -3);
    const std::string typesOff =
        Configuration("<TlLoading><InterfaceType type='*' active='false'/></TlLoading>") + ":" + Producer("TestProducerU3V");
    InOwnProcess([&] { return LrxStartup(typesOff.c_str()); }, -16);
}

TEST_F(Startup, ProducersTheFiltersRefuse)
{
    // Without a configuration only the three listed vendors are used.
    const std::string otherVendor = Producer("TestProducerU3V");
    InOwnProcess([&] { return LrxStartup(otherVendor.c_str()); }, -16);
    const std::string listedVendor = Producer("TestProducerNorvane");
    InOwnProcess([&] { return LrxStartup(listedVendor.c_str()); }, 0);
    const std::string genTL2 = Configuration(kAllVendors) + ":" + Producer("TestProducerGenTL2");
    InOwnProcess([&] { return LrxStartup(genTL2.c_str()); }, -16);
}

TEST_F(Startup, OneProducerReachedTwiceLoadsOnce)
{
    // Loading it a second time would initialise it twice, which the producer refuses.
    const std::string list = Configuration(kAllVendors) + ":" + dir / "producers" + ":" + Producer("TestProducerU3V");
    InOwnProcess([&] { return LrxStartup(list.c_str()); }, 0);
}

TEST_F(Startup, StartShutdownAndStartAgainWithATrace)
{
    const std::string trace = dir / "trace.log";
    const std::string list = TracedList(trace, true);
    InOwnProcess(
        [&] {
            if (LrxStartup(list.c_str()) != 0 || LrxStartup(list.c_str()) != LrxErrorAlready)
                return -100;
            LrxShutdown();
            if (LrxFeatureIntSet(LRXC_SUPERVISOR_HANDLE, "X", 1) != LrxErrorNotStarted)
                return -101;
            const int32_t again = LrxStartup(list.c_str());
            LrxShutdown();
            return again;
        },
        0);
    const std::string text = lrx::test::ReadText(trace);
    EXPECT_EQ(text.find(" LrxStartup called\n"), 24u) << text;
    EXPECT_NE(text.find("  LrxStartup returned Int32 -33 (0xFFFFFFDF)"), std::string::npos) << text;
    EXPECT_NE(text.find("  LrxShutdown returned Int32 0 (0x00000000)"), std::string::npos) << text;
}

// Without AppendLog each start-up empties the trace; the new trace still begins with its call.
TEST_F(Startup, EmptiedTraceBeginsWithTheStartupCall)
{
    const std::string trace = dir / "trace.log";
    const std::string list = TracedList(trace, false);
    InOwnProcess(
        [&] {
            const int32_t first = LrxStartup(list.c_str());
            LrxShutdown();
            return first == 0 ? LrxStartup(list.c_str()) : first;
        },
        0);
    const std::string text = lrx::test::ReadText(trace);
    EXPECT_EQ(text.find(" LrxStartup called\n"), 24u) << text;
    EXPECT_EQ(text.find("LrxShutdown"), std::string::npos) << text;
}

// A trace file that cannot be opened fails the start-up with -20, and leaves the library not
// started.
TEST_F(Startup, ATraceFileThatCannotBeOpenedFailsTheStartup)
{
    const std::string trace = dir / "no-such-folder/trace.log";
    const std::string list = TracedList(trace, false);
    InOwnProcess(
        [&] {
            const int32_t answer = LrxStartup(list.c_str());
            uint32_t found = 0;
            if (LrxCamerasList(nullptr, 0, &found, sizeof(LrxCameraInfo)) != LrxErrorNotStarted)
                return -100;
            return answer;
        },
        LrxErrorIO);
}

size_t Occurrences(const std::string& text, const std::string& line)
{
    size_t count = 0;
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
        ++count;
    return count;
}

// A shutdown of a library that is not started is traced as any call: its call line and its
// result line with 0.
TEST_F(Startup, AShutdownWithoutAStartupIsTracedWithItsResult)
{
    const std::string trace = dir / "trace.log";
    const std::string list = TracedList(trace, true);
    InOwnProcess(
        [&] {
            const int32_t answer = LrxStartup(list.c_str());
            LrxShutdown();
            LrxShutdown(); // the trace log stays open after the first
            return answer;
        },
        0);
    const std::string text = lrx::test::ReadText(trace);
    EXPECT_EQ(Occurrences(text, " LrxShutdown called\n"), 2u) << text;
    EXPECT_EQ(Occurrences(text, "  LrxShutdown returned Int32 0 (0x00000000)\n"), 2u) << text;
}

// Restarts replace the trace log while another thread calls in: a call that began with the old
// log writes its lines there until it returns, so the old log lasts as long (the sanitizers see a
// use of a freed log otherwise).
TEST_F(Startup, RestartsWhileAnotherThreadCallsIn)
{
    const std::string trace = dir / "trace.log";
    const std::string list = TracedList(trace, true);
    InOwnProcess(
        [&] {
            if (LrxStartup(list.c_str()) != 0)
                return -100;
            std::atomic<bool> stop{false};
            std::atomic<int> calls{0};
            std::thread caller([&] {
                while (!stop) {
                    uint32_t found = 0;
                    LrxCamerasList(nullptr, 0, &found, sizeof(LrxCameraInfo));
                    ++calls;
                }
            });
            int32_t answer = 0;
            for (int round = 0; round < 5 && answer == 0; ++round) {
                LrxShutdown();
                answer = LrxStartup(list.c_str());
            }
            stop = true;
            caller.join();
            LrxShutdown();
            return answer != 0 ? answer : calls > 0 ? 0 : -101;
        },
        0);
}

std::atomic<LrxHandle> gInvalidated{0};

void NoteInvalidation(const LrxHandle handle, const char*, void*)
{
    gInvalidated = handle;
}

// After a shutdown and a new start-up the supervisor is again LRXC_SUPERVISOR_HANDLE: its
// features answer under it, and its invalidation callbacks name it so.
TEST_F(Startup, TheSupervisorHandleStaysAfterARestart)
{
    const std::string list = Configuration(kAllVendors) + ":" + Producer("TestProducerU3V") + ":" +
                             Producer("TestProducerNorvane");
    InOwnProcess(
        [&] {
            const LrxHandle h = LRXC_SUPERVISOR_HANDLE;
            if (LrxStartup(list.c_str()) != 0)
                return -100;
            LrxShutdown();
            if (LrxStartup(list.c_str()) != 0)
                return -101;
            int64_t count = 0;
            if (LrxFeatureIntGet(h, "TLSchedulerCount", &count) != 0 || count != 2)
                return -103;
            if (LrxFeatureInvalidationRegister(h, "TLSchedulerPath", &NoteInvalidation, nullptr) != 0 ||
                LrxFeatureIntSet(h, "TLSchedulerSelector", 1) != 0)
                return -104;
            for (int i = 0; i < 1000 && gInvalidated.load() == 0; ++i)
                usleep(10000);
            const LrxHandle invalidated = gInvalidated.load();
            LrxFeatureInvalidationUnregister(h, "TLSchedulerPath", &NoteInvalidation);
            LrxShutdown();
            if (invalidated != h) {
                std::fprintf(stderr, "the callback named 0x%llx\n", static_cast<unsigned long long>(invalidated));
                return -105;
            }
            return 0;
        },
        0);
}

void NoCallback(const LrxHandle, const char*, void*) {}

// The supervisor's features through the exports: the scheduler of each transport layer, the
// event selection and notification levels, and callbacks on the event features.
TEST_F(Startup, SupervisorFeaturesThroughTheApi)
{
    const std::string first = Producer("TestProducerU3V");
    const std::string second = Producer("TestProducerNorvane");
    const std::string list = Configuration(kAllVendors) + ":" + first + ":" + second;
    InOwnProcess(
        [&] {
            if (LrxStartup(list.c_str()) != 0)
                return -100;
            const LrxHandle h = LRXC_SUPERVISOR_HANDLE;
            int64_t count = 0, selected = -1;
            char path[512] = {};
            uint32_t filled = 0;
            double elapsed = 0.0;
            int32_t failures = 0;
            failures += LrxFeatureIntGet(h, "TLSchedulerCount", &count) != 0 || count != 2;
            failures += LrxFeatureStringGet(h, "TLSchedulerPath", path, sizeof path, &filled) != 0 || path != first;
            failures += LrxFeatureStringSet(h, "TLSchedulerPath", second.c_str()) != 0;
            failures += LrxFeatureIntGet(h, "TLSchedulerSelector", &selected) != 0 || selected != 1;
            failures += LrxFeatureIntSet(h, "TLSchedulerSelector", 2) == 0;
            failures += LrxFeatureFloatGet(h, "Elapsed", &elapsed) != 0 || elapsed <= 0.0;
            const char* level = nullptr;
            failures += LrxFeatureEnumSet(h, "EventSelector", "CameraDiscovery") != 0;
            failures += LrxFeatureEnumGet(h, "EventNotification", &level) != 0 || std::string(level) != "On";
            failures += LrxFeatureEnumSet(h, "EventNotification", "Once") != 0;
            failures += LrxFeatureEnumSet(h, "EventSelector", "InterfaceDiscovery") != 0;
            failures += LrxFeatureEnumGet(h, "EventNotification", &level) != 0 || std::string(level) != "On";
            failures += LrxFeatureInvalidationRegister(h, "EventCameraDiscovery", &NoCallback, nullptr) != 0;
            failures += LrxFeatureInvalidationUnregister(h, "EventCameraDiscovery", &NoCallback) != 0;
            failures += LrxFeatureInvalidationUnregister(h, "EventCameraDiscovery", &NoCallback) == 0;
            LrxShutdown();
            return failures;
        },
        0);
}

// The library finds LrxC.xml beside itself, under its plain file name and under a versioned one.
TEST_F(Startup, ConfigurationBesideTheLibrary)
{
    Dl_info info{};
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&LrxStartup), &info), 0);
    const std::string producer = Producer("TestProducerU3V");
    for (const char* name : {"libLrxC.so", "libLrxC.so.1"}) {
        fs::create_directories(dir / (std::string(name) + ".d"));
        const fs::path folder = dir / (std::string(name) + ".d");
        fs::copy_file(info.dli_fname, folder / name);
        const std::string trace = folder / "beside.log";
        lrx::test::WriteText(folder / "LrxC.xml",
                             "<Settings><LogFileName>" + trace + "</LogFileName>" + kAllVendors + "</Settings>");
        const std::string library = folder / name;
        InOwnProcess(
            [&] {
                void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
                if (!handle)
                    return -100;
                auto startup = reinterpret_cast<LrxErrorType (*)(const char*)>(dlsym(handle, "LrxStartup"));
                return startup ? startup(producer.c_str()) : -101;
            },
            0);
        EXPECT_EQ(lrx::test::ReadText(trace).find(" LrxStartup called\n"), 24u) << name;
    }
}

} // namespace
