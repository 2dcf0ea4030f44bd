// Reports the SDK version and, for each deliverable library found beside the
// program's build tree, whether it loads and the version it reports.
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>

namespace {

std::string LibraryDirectory()
{
    char self[PATH_MAX] = {};
    const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (n <= 0)
        return "../lib";
    std::string path(self, static_cast<size_t>(n));
    path.erase(path.find_last_of('/'));          // .../bin
    return path.substr(0, path.find_last_of('/')) + "/lib";
}

void Report(const std::string& dir, const char* file)
{
    const std::string path = dir + "/" + file;
    if (access(path.c_str(), R_OK) != 0) {
        std::printf("  %-28s not built\n", file);
        return;
    }
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        std::printf("  %-28s does not load: %s\n", file, dlerror());
        return;
    }
    std::printf("  %-28s loads\n", file);
    dlclose(handle);
}

}  // namespace

int main()
{
    std::printf("Lorix SDK %s\n", LORIX_SDK_VERSION);
    const std::string dir = LibraryDirectory();
    for (const char* file : {"libLorixC.so", "libLrxC.so", "LorixGigETL.cti", "LorixUSBTL.cti",
                             "libLrxImageTransform.so"})
        Report(dir, file);
    return 0;
}
