#define _GNU_SOURCE
#include "StressKit.h"

#include <limits.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define STRESS_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define STRESS_SANITIZED 1
#endif
#endif
#ifdef STRESS_SANITIZED
#include <sanitizer/common_interface_defs.h>
#endif

enum { kSlots = 128 };

typedef struct WatchSlot
{
    atomic_int used;
    _Atomic double start;
    _Atomic double bound;
    atomic_int rule;
    const char* _Atomic what;
} WatchSlot;

static const char* gProgram = "stress";
static uint64_t gSeed;
static double gEnd;
static char gSkip[512];
static WatchSlot gSlots[kSlots];
static pthread_t gWatchdog;

double StressNow(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)now.tv_sec + (double)now.tv_nsec / 1e9;
}

void StressSleepMs(long ms)
{
    struct timespec pause = {ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&pause, NULL);
}

static const char* Option(int argc, char** argv, const char* name, const char* variable)
{
    const size_t length = strlen(name);
    for (int i = 1; i < argc; ++i) {
        if (strncmp(argv[i], name, length) == 0 && argv[i][length] == '=')
            return argv[i] + length + 1;
    }
    return getenv(variable);
}

void StressFail(int rule, const char* format, ...)
{
    char text[512];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    char line[768];
    const int length = snprintf(line, sizeof line, "%s: seed %llu: rule %d broken: %s\n", gProgram,
                                (unsigned long long)gSeed, rule, text);
    /* Not through stdio: the exit under way may hold its locks for good. */
    if (write(STDERR_FILENO, line,
              length > 0 && (size_t)length < sizeof line ? (size_t)length : strlen(line)) < 0)
        _exit(2);
    _exit(1);
}

static void* Watch(void* unused)
{
    (void)unused;
    for (;;) {
        StressSleepMs(50);
        const double now = StressNow();
        for (int i = 0; i < kSlots; ++i) {
            WatchSlot* slot = &gSlots[i];
            if (!atomic_load(&slot->used))
                continue;
            const double start = atomic_load(&slot->start);
            const double bound = atomic_load(&slot->bound);
            if (start > 0 && now - start > bound && atomic_load(&slot->start) == start)
                StressFail(atomic_load(&slot->rule), "%s did not end within %.0f s", atomic_load(&slot->what),
                           bound);
        }
    }
    return NULL;
}

#ifdef STRESS_SANITIZED
static void SanitizerReported(void)
{
    fprintf(stderr, "%s: seed %llu: a sanitizer report above (rule 1 or 2)\n", gProgram,
            (unsigned long long)gSeed);
}
#endif

void StressBegin(const char* program, int argc, char** argv)
{
    gProgram = program;
    const char* seed = Option(argc, argv, "--seed", "LORIX_STRESS_SEED");
    gSeed = seed ? strtoull(seed, NULL, 0) : ((uint64_t)time(NULL) ^ ((uint64_t)getpid() << 20));
    const char* seconds = Option(argc, argv, "--seconds", "LORIX_STRESS_SECONDS");
    const double length = seconds ? atof(seconds) : 20.0;
    const char* skip = Option(argc, argv, "--skip", "LORIX_STRESS_SKIP");
    snprintf(gSkip, sizeof gSkip, ",%s,", skip ? skip : "");
    gEnd = StressNow() + length;
    printf("%s: seed %llu (repeat with --seed=%llu), %.0f s, checks left out: %s\n", program,
           (unsigned long long)gSeed, (unsigned long long)gSeed, length, skip && *skip ? skip : "none");
    fflush(stdout);
#ifdef STRESS_SANITIZED
    __sanitizer_set_death_callback(SanitizerReported);
#endif
    if (pthread_create(&gWatchdog, NULL, Watch, NULL) != 0)
        StressFail(1, "no watchdog thread");
    pthread_detach(gWatchdog);
}

uint64_t StressSeed(void)
{
    return gSeed;
}

int StressRunning(void)
{
    return StressNow() < gEnd;
}

double StressShutdownBound(void)
{
    return StressSkipped("shutdown-bound") ? STRESS_CALL_BOUND : 4.0;
}

int StressSkipped(const char* check)
{
    char item[128];
    snprintf(item, sizeof item, ",%s,", check);
    return strstr(gSkip, item) != NULL;
}

void StressRandomInit(StressRandom* random, uint64_t stream)
{
    random->state = gSeed * 0x9E3779B97F4A7C15ull + stream * 0xD1B54A32D192ED03ull + 1;
}

uint32_t StressRandomBelow(StressRandom* random, uint32_t bound)
{
    /* splitmix64 */
    uint64_t z = (random->state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    return bound ? (uint32_t)(z % bound) : 0;
}

int StressWatchBegin(const char* what, int rule, double bound)
{
    for (int i = 0; i < kSlots; ++i) {
        int expected = 0;
        if (atomic_compare_exchange_strong(&gSlots[i].used, &expected, 1)) {
            atomic_store(&gSlots[i].bound, bound);
            atomic_store(&gSlots[i].rule, rule);
            atomic_store(&gSlots[i].what, what);
            atomic_store(&gSlots[i].start, StressNow());
            return i;
        }
    }
    return -1;
}

void StressWatchEnd(int slot)
{
    if (slot < 0)
        return;
    atomic_store(&gSlots[slot].start, 0.0);
    atomic_store(&gSlots[slot].used, 0);
}

void StressWatchExit(void)
{
    StressWatchBegin("the process's exit", 1, 60.0);
}

static int CopyFile(const char* from, const char* folder)
{
    const char* name = strrchr(from, '/');
    char to[PATH_MAX];
    snprintf(to, sizeof to, "%s/%s", folder, name ? name + 1 : from);
    FILE* in = fopen(from, "rb");
    FILE* out = in ? fopen(to, "wb") : NULL;
    int ok = in && out;
    char block[65536];
    size_t read;
    while (ok && (read = fread(block, 1, sizeof block, in)) > 0)
        ok = fwrite(block, 1, read, out) == read;
    if (in)
        fclose(in);
    if (out && fclose(out) != 0)
        ok = 0;
    return ok;
}

static char gFolder[64];

/* Runs last at exit (registered before the libraries start): a loaded producer's file may go. */
static void RemoveFolder(void)
{
    char command[128];
    snprintf(command, sizeof command, "rm -rf '%s'", gFolder);
    if (system(command) != 0)
        fprintf(stderr, "%s: %s stays\n", gProgram, gFolder);
}

const char* StressProducerFolder(const char* const* files, int lrxcSettings)
{
    char pattern[] = "/tmp/lorix-stress-XXXXXX";
    if (!mkdtemp(pattern))
        return NULL;
    snprintf(gFolder, sizeof gFolder, "%s", pattern);
    atexit(RemoveFolder);
    for (; *files; ++files) {
        if (!CopyFile(*files, pattern))
            return NULL;
    }
    if (lrxcSettings) {
        char path[PATH_MAX];
        snprintf(path, sizeof path, "%s/LrxC.xml", pattern);
        FILE* settings = fopen(path, "w");
        if (!settings)
            return NULL;
        fputs("<Settings><TlLoading><TlVendor vendor-type='*' active='true'/></TlLoading></Settings>\n",
              settings);
        fclose(settings);
    }
    return gFolder;
}
