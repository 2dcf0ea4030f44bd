/* A child of the C libraries' stress programs: loads one library with dlopen, starts it with a
 * trace log set, shuts it down and unloads it with dlclose, a few times, and counts the process's
 * descriptors after each unload. A library that keeps a descriptor beyond its unload (the trace
 * log above all) grows the count by one each cycle.
 *   StressUnload <library> lorixc|lrxc <settings folder> <producer folder> <cycles>
 * The settings folder holds the library's settings (LorixC.xml, read from the working directory,
 * or LrxC.xml, named at start-up) naming "trace.log" inside it. Status 0 when every count held. */
#define _GNU_SOURCE
#include "ExitOptions.h"

#include <dirent.h>
#include <dlfcn.h>
#include <limits.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

typedef int32_t (*StartupVoid)(void);
typedef int32_t (*StartupList)(const char* list);
typedef void (*Shutdown)(void);

static int Fail(const char* format, const char* detail, int a, int b)
{
    fprintf(stderr, "StressUnload: ");
    fprintf(stderr, format, detail, a, b);
    fprintf(stderr, "\n");
    return 1;
}

/* The descriptors open now, and how many of them name the file. */
static int Descriptors(const char* file, int* onFile)
{
    DIR* folder = opendir("/proc/self/fd");
    if (!folder)
        return -1;
    int count = 0;
    *onFile = 0;
    for (struct dirent* entry; (entry = readdir(folder)) != NULL;) {
        if (entry->d_name[0] == '.' || atoi(entry->d_name) == dirfd(folder))
            continue;
        ++count;
        char link[300];
        char target[PATH_MAX];
        snprintf(link, sizeof link, "/proc/self/fd/%s", entry->d_name);
        const ssize_t length = readlink(link, target, sizeof target - 1);
        if (length > 0) {
            target[length] = 0;
            if (strcmp(target, file) == 0)
                ++*onFile;
        }
    }
    closedir(folder);
    return count;
}

static int Mapped(const char* library)
{
    FILE* maps = fopen("/proc/self/maps", "r");
    if (!maps)
        return 1;
    char line[PATH_MAX + 128];
    int found = 0;
    while (!found && fgets(line, sizeof line, maps))
        found = strstr(line, library) != NULL;
    fclose(maps);
    return found;
}

int main(int argc, char** argv)
{
    /* Each unload leaves behind the objects an export reads without a hold (they outlive the
     * library's code by design), unreachable once the code is unmapped: no leak for the leak
     * checker to report. */
    ExitOptionsForThisProgram(argv);
    if (argc != 6)
        return Fail("%s: usage: StressUnload <library> lorixc|lrxc <settings> <producers> <cycles>", "", 0, 0);
    char library[PATH_MAX];
    if (!realpath(argv[1], library))
        return Fail("no library %s", argv[1], 0, 0);
    const int lrxc = strcmp(argv[2], "lrxc") == 0;
    const char* settings = argv[3];
    const char* producers = argv[4];
    const int cycles = atoi(argv[5]);
    char trace[PATH_MAX];
    snprintf(trace, sizeof trace, "%s/trace.log", settings);
    char list[2 * PATH_MAX + 16];
    snprintf(list, sizeof list, "%s/LrxC.xml:%s", settings, producers);
    /* libLorixC.so reads its settings from the working directory. */
    if (!lrxc && chdir(settings) != 0)
        return Fail("cannot enter %s", settings, 0, 0);

    int first = -1;
    int unloaded = 0;
    for (int cycle = 1; cycle <= cycles; ++cycle) {
        void* handle = dlopen(library, RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            return Fail("dlopen: %s", dlerror(), 0, 0);
        void* startup = dlsym(handle, "LrxStartup");
        Shutdown shutdown = (Shutdown)dlsym(handle, "LrxShutdown");
        if (!startup || !shutdown)
            return Fail("%s exports no LrxStartup or LrxShutdown", library, 0, 0);
        const int32_t code = lrxc ? ((StartupList)startup)(list) : ((StartupVoid)startup)();
        if (code != 0)
            return Fail("%sLrxStartup answered %d in cycle %d", "", code, cycle);
        shutdown();
        if (dlclose(handle) != 0)
            return Fail("dlclose: %s", dlerror(), 0, 0);
        int onTrace = 0;
        const int count = Descriptors(trace, &onTrace);
        const int mapped = Mapped(library);
        unloaded = unloaded || !mapped;
        if (!mapped && onTrace)
            return Fail("%sthe trace log is still open (%d descriptors) after the library's unload in cycle %d",
                        "", onTrace, cycle);
        if (onTrace > 1)
            return Fail("%s%d descriptors are open on the trace log after cycle %d", "", onTrace, cycle);
        if (first < 0)
            first = count;
        else if (count > first)
            return Fail("%s%d descriptors are open after a dlopen/dlclose cycle, %d after the first", "", count,
                        first);
    }
    printf("StressUnload: %d cycles of %s with a trace log, %s, descriptors held at %d\n", cycles, argv[2],
           unloaded ? "unloaded" : "never unloaded (still mapped)", first);
    return 0;
}
