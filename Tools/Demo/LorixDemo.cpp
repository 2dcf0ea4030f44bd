// Reports the SDK version and, for each deliverable library found beside the
// program's build tree, whether it loads and the version it reports through
// its own C interface.
#include "GenTL.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <string>

namespace {

// Derives the directory from the executable's own path, so the result doesn't depend on the
// working directory: /build/bin/LorixDemo gives /build/lib. Only the fallback is relative.
std::string LibraryDirectory()
{
    char self[PATH_MAX] = {};
    const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (n <= 0)
        return "../lib";
    // readlink adds no terminator, so the length comes from its return value.
    std::string path(self, static_cast<size_t>(n));
    path.erase(path.find_last_of('/'));  // .../bin
    return path.substr(0, path.find_last_of('/')) + "/lib";
}

template <typename F>
F Symbol(void* library, const char* name)
{
    // Gives null for a missing symbol, which each version function tests before calling.
    return reinterpret_cast<F>(dlsym(library, name));
}

// The C API libraries answer LrxVersionQuery with a 12-byte record.
std::string CApiVersion(void* library)
{
    using Query = int32_t (*)(uint32_t*, uint32_t);
    auto query = Symbol<Query>(library, "LrxVersionQuery");
    uint32_t version[3] = {};
    if (!query || query(version, sizeof(version)) != 0)
        return "no version";
    return std::to_string(version[0]) + "." + std::to_string(version[1]) + "." + std::to_string(version[2]);
}

// A GenTL producer reports its version through GCGetInfo after GCInitLib.
std::string ProducerVersion(void* library)
{
    auto init = Symbol<PGCInitLib>(library, "GCInitLib");
    auto info = Symbol<PGCGetInfo>(library, "GCGetInfo");
    auto close = Symbol<PGCCloseLib>(library, "GCCloseLib");
    // All three functions must be present before init runs, so that a producer is never
    // initialised without a way to close it.
    if (!init || !info || !close || init() != GC_ERR_SUCCESS)
        return "no version";
    char text[64] = {};
    size_t size = sizeof(text);
    INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
    const bool ok = info(TL_INFO_VERSION, &type, text, &size) == GC_ERR_SUCCESS;
    // Closes after a failed query too. The version text is in a local buffer and stays valid
    // afterwards.
    close();
    return ok ? std::string("GenTL producer ") + text : "no version";
}

std::string ImageTransformVersion(void* library)
{
    using Query = int32_t (*)(uint32_t*);
    auto query = Symbol<Query>(library, "LrxGetImageTransformVersion");
    uint32_t word = 0;
    if (!query || query(&word) != 0)
        return "no version";
    char text[32];
    // The word is shown whole in hexadecimal, not split into parts; the text takes 23 characters
    // and fits the buffer.
    std::snprintf(text, sizeof(text), "version word 0x%08X", word);
    return text;
}

// The version function receives the open library and returns a std::string of its own, so nothing
// printed points into the library once it is unloaded.
void Report(const std::string& dir, const char* file, std::string (*version)(void*))
{
    const std::string path = dir + "/" + file;
    // Tested before dlopen so that an absent library reads as not built, apart from one that
    // exists but fails to load.
    if (access(path.c_str(), R_OK) != 0) {
        std::printf("  %-26s not built\n", file);
        return;
    }
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::printf("  %-26s does not load: %s\n", file, dlerror());
        return;
    }
    std::printf("  %-26s %s\n", file, version(library).c_str());
    dlclose(library);
}

}  // namespace

int main()
{
    std::printf("Lorix SDK %s\n", LORIX_SDK_VERSION);
    const std::string dir = LibraryDirectory();
    Report(dir, "libLorixC.so", CApiVersion);
    Report(dir, "libLrxC.so", CApiVersion);
    Report(dir, "LorixGigETL.cti", ProducerVersion);
    Report(dir, "LorixUSBTL.cti", ProducerVersion);
    Report(dir, "libLrxImageTransform.so", ImageTransformVersion);
    // Missing or unloadable libraries appear only in the printed lines; the exit status is 0
    // either way.
    return 0;
}
