// A process that loads and unloads a C library again and again (a plug-in host) with a call trace
// configured keeps no descriptor per load: each unload closes the trace file; and a started library
// stays loaded until its shutdown, whatever the application's dlclose. The libraries are
// loaded from their files with dlopen, never linked, so that each dlclose really unmaps them and
// the next load starts from fresh static state.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <dirent.h>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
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

// One load: start-up and shutdown where the trace opens at start-up, then the unload. Empty, or
// what failed.
std::string LoadAndUnload(const tLibrary& library, const std::string& startupArgument)
{
    void* handle = dlopen(library.path, RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return std::string("dlopen: ") + dlerror();
    if (library.startupOpensTrace) {
        using tStartup = int32_t (*)(const char*);
        using tShutdown = void (*)();
        auto startup = reinterpret_cast<tStartup>(dlsym(handle, "LrxStartup"));
        auto shutdown = reinterpret_cast<tShutdown>(dlsym(handle, "LrxShutdown"));
        if (!startup || !shutdown)
            return "no LrxStartup or LrxShutdown";
        const int32_t started = startup(startupArgument.c_str());
        if (started != 0)
            return "LrxStartup answered " + std::to_string(started);
        shutdown();
    }
    if (dlclose(handle) != 0)
        return std::string("dlclose: ") + dlerror();
    if (void* still = dlopen(library.path, RTLD_NOW | RTLD_NOLOAD)) {
        dlclose(still);
        return "the library stays mapped after dlclose";
    }
    return std::string();
}

class LibraryUnload : public ::testing::TestWithParam<tLibrary>
{
};

TEST_P(LibraryUnload, LeavesNoTraceDescriptorBehind)
{
    const tLibrary& library = GetParam();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            char pattern[] = "/tmp/lorix-unload-XXXXXX";
            const char* made = mkdtemp(pattern);
            if (!made || chdir(made) != 0)
                _exit(3);
            const fs::path dir(made);
            std::ofstream(dir / library.configurationFile)
                << "<?xml version=\"1.0\" ?>\n<Settings><LogFileName>" << (dir / "trace.log").string()
                << "</LogFileName><TlLoading><TlVendor vendor-type='*' active='true'/></TlLoading></Settings>\n";
            const fs::path producer = dir / "TestProducerU3V.cti";
            fs::copy_file(fs::path(TEST_PRODUCER_DIR) / "TestProducerU3V.cti", producer);
            const std::string argument = (dir / library.configurationFile).string() + ":" + producer.string();
            std::string failure = LoadAndUnload(library, argument);
            const int first = OpenDescriptors();
            for (int cycle = 1; failure.empty() && cycle < kCycles; ++cycle)
                failure = LoadAndUnload(library, argument);
            const int last = OpenDescriptors();
            if (failure.empty() && last != first)
                failure = std::to_string(first) + " descriptors open after the first cycle, " + std::to_string(last) +
                          " after " + std::to_string(kCycles);
            if (failure.empty() && !fs::exists(dir / "trace.log"))
                failure = "no trace was written";
            fs::remove_all(dir);
            std::fprintf(stderr, "%s\n", failure.c_str());
            _exit(failure.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

bool Mapped(const char* path)
{
    void* handle = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
    if (handle)
        dlclose(handle);
    return handle != nullptr;
}

// An application's dlclose of a started library leaves it loaded and started: no unload waits for
// its threads under the loader's lock. LrxShutdown through a pointer kept from before, with the
// library's own reference the last, ends it and unloads it on the way out, and returns.
TEST_P(LibraryUnload, KeepsAStartedLibraryUntilItsShutdown)
{
    const tLibrary& library = GetParam();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            char pattern[] = "/tmp/lorix-unload-XXXXXX";
            const char* made = mkdtemp(pattern);
            if (!made || chdir(made) != 0)
                _exit(3);
            const fs::path dir(made);
            std::ofstream(dir / library.configurationFile)
                << "<?xml version=\"1.0\" ?>\n<Settings><TlLoading><TlVendor vendor-type='*' "
                   "active='true'/></TlLoading></Settings>\n";
            // libLorixC.so loads the producers of the working directory, and only those here.
            unsetenv("GENICAM_GENTL64_PATH");
            const fs::path producer = dir / "TestProducerU3V.cti";
            fs::copy_file(fs::path(TEST_PRODUCER_DIR) / "TestProducerU3V.cti", producer);
            const std::string argument = (dir / library.configurationFile).string() + ":" + producer.string();
            std::string failure;
            void* handle = dlopen(library.path, RTLD_NOW | RTLD_LOCAL);
            auto shutdown = handle ? reinterpret_cast<void (*)()>(dlsym(handle, "LrxShutdown")) : nullptr;
            void* startup = handle ? dlsym(handle, "LrxStartup") : nullptr;
            if (!shutdown || !startup)
                failure = "no LrxStartup or LrxShutdown";
            int32_t started = -1;
            if (failure.empty())
                started = library.startupOpensTrace ? reinterpret_cast<int32_t (*)(const char*)>(startup)(argument.c_str())
                                                    : reinterpret_cast<int32_t (*)()>(startup)();
            if (failure.empty() && started != 0)
                failure = "LrxStartup answered " + std::to_string(started);
            if (failure.empty() && dlclose(handle) != 0)
                failure = std::string("dlclose: ") + dlerror();
            if (failure.empty() && !Mapped(library.path))
                failure = "the started library was unloaded by dlclose";
            if (failure.empty()) {
                shutdown();
                if (Mapped(library.path))
                    failure = "the library stays mapped after its shutdown";
            }
            fs::remove_all(dir);
            std::fprintf(stderr, "%s\n", failure.c_str());
            _exit(failure.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

std::string Name(const ::testing::TestParamInfo<tLibrary>& info)
{
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(CLibraries, LibraryUnload,
                         ::testing::Values(tLibrary{"LrxC", LRXC_LIBRARY, "LrxC.xml", true},
                                           tLibrary{"LorixC", LORIXC_LIBRARY, "LorixC.xml", false}),
                         Name);

} // namespace
