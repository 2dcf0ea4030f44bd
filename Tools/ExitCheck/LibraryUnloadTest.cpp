// A process that loads and unloads a C library again and again (a plug-in host) with a call trace
// configured keeps no descriptor per load: each unload closes the trace file; and a started library
// stays loaded until its shutdown, whatever the application's dlclose. The libraries are
// loaded from their files with dlopen, never linked, so that each dlclose really unmaps them and
// the next load starts from fresh static state.
#include "ExitOptions.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr int kCycles = 30;

int OpenDescriptors()
{
    DIR* directory = opendir("/proc/self/fd");
    if (!directory)
        return -1;
    int count = 0;
    while (const dirent* entry = readdir(directory))
        if (entry->d_name[0] != '.')
            ++count;
    closedir(directory);
    return count - 1; // the listing's own
}

struct tLibrary
{
    const char* name;
    const char* path;
    // The configuration beside the working directory that names the trace file, and its name.
    const char* configurationFile;
    // True: LrxStartup takes the configuration and a producer (libLrxC.so, whose trace opens
    // there); false: the library reads the configuration when it loads (libLorixC.so).
    bool startupOpensTrace;
};

bool Mapped(const char* path)
{
    void* handle = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
    if (handle)
        dlclose(handle);
    return handle != nullptr;
}

// A fresh folder, made the working directory, with the library's configuration (naming a trace file
// there when asked) and a copy of the test producer, which libLorixC.so loads from there and
// libLrxC.so from its start-up's argument. The folder goes with the object.
class UnloadFolder
{
public:
    UnloadFolder(const tLibrary& library, bool trace)
    {
        char pattern[] = "/tmp/lorix-unload-XXXXXX";
        const char* made = mkdtemp(pattern);
        if (!made || chdir(made) != 0)
            return;
        m_dir = made;
        std::ofstream(m_dir / library.configurationFile)
            << "<?xml version=\"1.0\" ?>\n<Settings>"
            << (trace ? "<LogFileName>" + (m_dir / "trace.log").string() + "</LogFileName>" : std::string())
            << "<TlLoading><TlVendor vendor-type='*' active='true'/></TlLoading></Settings>\n";
        const fs::path producer = m_dir / "TestProducerU3V.cti";
        fs::copy_file(fs::path(TEST_PRODUCER_DIR) / "TestProducerU3V.cti", producer);
        m_argument = (m_dir / library.configurationFile).string() + ":" + producer.string();
        // libLorixC.so loads only the producers here.
        unsetenv("GENICAM_GENTL64_PATH");
    }
    ~UnloadFolder()
    {
        std::error_code ignored;
        if (!m_dir.empty())
            fs::remove_all(m_dir, ignored);
    }
    UnloadFolder(const UnloadFolder&) = delete;
    UnloadFolder& operator=(const UnloadFolder&) = delete;

    bool ok() const { return !m_dir.empty(); }
    const fs::path& dir() const { return m_dir; }
    const std::string& argument() const { return m_argument; }

private:
    fs::path m_dir;
    std::string m_argument;
};

// Starts the loaded library over the folder's producer; its LrxShutdown, kept for later. Empty, or
// what failed.
std::string Start(void* handle, const tLibrary& library, const UnloadFolder& folder, void (**shutdown)())
{
    void* startup = dlsym(handle, "LrxStartup");
    *shutdown = reinterpret_cast<void (*)()>(dlsym(handle, "LrxShutdown"));
    if (!startup || !*shutdown)
        return "no LrxStartup or LrxShutdown";
    const int32_t started = library.startupOpensTrace
                                ? reinterpret_cast<int32_t (*)(const char*)>(startup)(folder.argument().c_str())
                                : reinterpret_cast<int32_t (*)()>(startup)();
    return started == 0 ? std::string() : "LrxStartup answered " + std::to_string(started);
}

// One load: start-up and shutdown where the trace opens at start-up, then the unload. Empty, or
// what failed.
std::string LoadAndUnload(const tLibrary& library, const UnloadFolder& folder)
{
    void* handle = dlopen(library.path, RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return std::string("dlopen: ") + dlerror();
    if (library.startupOpensTrace) {
        void (*shutdown)() = nullptr;
        const std::string failure = Start(handle, library, folder, &shutdown);
        if (!failure.empty())
            return failure;
        shutdown();
    }
    if (dlclose(handle) != 0)
        return std::string("dlclose: ") + dlerror();
    if (Mapped(library.path))
        return "the library stays mapped after dlclose";
    return std::string();
}

// Runs the check in a process of its own, which ends with status 0 when it answers nothing.
void InOwnProcess(const std::function<std::string()>& check)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The kept objects of every unmapped load are unreachable by design.
    const ExitOptionsScope options;
    EXPECT_EXIT(
        {
            const std::string failure = check();
            std::fprintf(stderr, "%s\n", failure.c_str());
            _exit(failure.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

class LibraryUnload : public ::testing::TestWithParam<tLibrary>
{
};

TEST_P(LibraryUnload, LeavesNoTraceDescriptorBehind)
{
    const tLibrary& library = GetParam();
    InOwnProcess([&] {
        const UnloadFolder folder(library, true);
        if (!folder.ok())
            return std::string("no folder");
        std::string failure = LoadAndUnload(library, folder);
        const int first = OpenDescriptors();
        for (int cycle = 1; failure.empty() && cycle < kCycles; ++cycle)
            failure = LoadAndUnload(library, folder);
        const int last = OpenDescriptors();
        if (failure.empty() && last != first)
            failure = std::to_string(first) + " descriptors open after the first cycle, " + std::to_string(last) +
                      " after " + std::to_string(kCycles);
        if (failure.empty() && !fs::exists(folder.dir() / "trace.log"))
            failure = "no trace was written";
        return failure;
    });
}

// An application's dlclose of a started library leaves it loaded and started: no unload waits for
// its threads under the loader's lock. LrxShutdown through a pointer kept from before, with the
// library's own reference the last, ends it and unloads it on the way out, and returns.
TEST_P(LibraryUnload, KeepsAStartedLibraryUntilItsShutdown)
{
    const tLibrary& library = GetParam();
    InOwnProcess([&] {
        const UnloadFolder folder(library, false);
        void* handle = folder.ok() ? dlopen(library.path, RTLD_NOW | RTLD_LOCAL) : nullptr;
        if (!handle)
            return std::string("no folder or no dlopen");
        void (*shutdown)() = nullptr;
        std::string failure = Start(handle, library, folder, &shutdown);
        if (failure.empty() && dlclose(handle) != 0)
            failure = std::string("dlclose: ") + dlerror();
        if (failure.empty() && !Mapped(library.path))
            failure = "the started library was unloaded by dlclose";
        if (failure.empty()) {
            shutdown();
            if (Mapped(library.path))
                failure = "the library stays mapped after its shutdown";
        }
        return failure;
    });
}

std::string Name(const ::testing::TestParamInfo<tLibrary>& info)
{
    return info.param.name;
}

const tLibrary kLorixC{"LorixC", LORIXC_LIBRARY, "LorixC.xml", false};

INSTANTIATE_TEST_SUITE_P(CLibraries, LibraryUnload,
                         ::testing::Values(tLibrary{"LrxC", LRXC_LIBRARY, "LrxC.xml", true}, kLorixC), Name);

// A plug-in that uses the class API, closed by the application while the API is started: the API's
// threads run on in libLorixCPP.so, which stays loaded, and the process's exit runs its exit handler
// there.
TEST(ClassApiUnload, KeepsAStartedApiLoaded)
{
    InOwnProcess([] {
        const UnloadFolder folder(kLorixC, false);
        void* plugin = folder.ok() ? dlopen(CLASS_API_PLUGIN, RTLD_NOW | RTLD_LOCAL) : nullptr;
        if (!plugin)
            return std::string("no folder or no dlopen");
        const auto start = reinterpret_cast<int (*)()>(dlsym(plugin, "ClassApiPluginStart"));
        const int started = start ? start() : -1;
        if (started != 0)
            return "the plug-in's start-up answered " + std::to_string(started);
        if (dlclose(plugin) != 0)
            return std::string("dlclose: ") + dlerror();
        if (!Mapped(LORIXCPP_LIBRARY))
            return std::string("the started API was unloaded with the plug-in");
        std::exit(0);
    });
}

} // namespace
