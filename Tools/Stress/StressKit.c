/*
 * Runs the common side of a stress program: its options and seed, its repeatable random numbers,
 * its time bounds, its temporary folders and its child processes. StressBegin comes first, since
 * it sets the seed, the end time and the left-out checks that the other calls read, and starts the
 * watchdog thread. A bounded call takes a slot of a shared table and gives it back when it
 * returns; the watchdog polls that table and fails the run when a slot is overdue. A failure goes
 * through StressFail, which kills the noted children, removes the noted paths and leaves by _exit,
 * so no exit handler runs. A passing run ends through exit handlers instead, which remove the
 * folder and then print the summary.
 */
#define _GNU_SOURCE
#include "StressKit.h"

#include "ExitOptions.h"

#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <stdarg.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
/* GCC announces a sanitizer with macros, Clang through __has_feature. The inner #if stands on its
   own line because a preprocessor without __has_feature could not parse it in one condition with
   the defined test. */
#define STRESS_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define STRESS_SANITIZED 1
#endif
#endif
#ifdef STRESS_SANITIZED
#include <sanitizer/common_interface_defs.h>
#endif
#if defined(__SANITIZE_THREAD__)
#define STRESS_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define STRESS_THREAD_SANITIZER 1
#endif
#endif

enum { kSlots = 128, kChildren = 16, kPaths = 32, kPathLength = 256 };

/* One bounded call under way. The fields are atomic because the calling thread writes them while
   the watchdog reads them without a lock. A start of 0 means not armed: the watchdog passes over
   such a slot even when it is taken. */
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
/* On the StressNow clock, which is monotonic, so setting the system time neither shortens nor
   lengthens a run. */
static double gEnd;
/* Kept with a comma before and after each name, the form StressSkipped searches for. */
static char gSkip[512];
static const char* gProducer = "TestProducerU3V";
static WatchSlot gSlots[kSlots];
static pthread_t gWatchdog;
/* Process ids of children not yet reaped; 0 marks a free entry. */
static atomic_int gChildren[kChildren];
/* What the kit made in its temporary folder, in the order made: removed in the reverse order by a
 * failing run without taking any lock (the exit under way may hold the allocator's). */
static char gPaths[kPaths][kPathLength];
static int gPathIsFolder[kPaths];
static atomic_int gPathCount;

/* The atomic add gives each caller its own entry, so threads may note paths at once. A folder has
   to be noted before what is put into it, or the reverse removal would meet it while it is still
   full. */
static void NotePath(const char* path, int folder)
{
    const int at = atomic_fetch_add(&gPathCount, 1);
    if (at >= kPaths) {
        atomic_store(&gPathCount, kPaths);
        return;
    }
    snprintf(gPaths[at], kPathLength, "%s", path);
    gPathIsFolder[at] = folder;
}

void StressNoteFile(const char* path)
{
    NotePath(path, 0);
}

/* Unlinks the contents before their folder, as rmdir removes only an empty one. Results are
   ignored: a noted file may never have been made, such as a trace log that was not written. */
static void RemoveNoted(void)
{
    for (int i = atomic_load(&gPathCount) - 1; i >= 0; --i) {
        if (gPathIsFolder[i])
            rmdir(gPaths[i]);
        else
            unlink(gPaths[i]);
    }
}

/* The exchange takes each id out as it is read, so a child is signalled at most once from here. */
static void KillChildren(void)
{
    for (int i = 0; i < kChildren; ++i) {
        const int child = atomic_exchange(&gChildren[i], 0);
        if (child > 0)
            kill(child, SIGKILL);
    }
}

double StressNow(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)now.tv_sec + (double)now.tv_nsec / 1e9;
}

/* 1500 ms becomes 1 s and 500000000 ns, since nanosleep refuses a nanosecond part of a full second
   or more. A signal can end the pause early; the rest is not slept. */
void StressSleepMs(long ms)
{
    struct timespec pause = {ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&pause, NULL);
}

/* Takes only the form name=value, and the first match wins: "--seed=7" gives "7". The argument
   goes before the environment variable, even with an empty value; NULL means that neither is
   given. */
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
    /* The first fault only: its clean-up (children killed, the producer folder removed) makes
     * faults of its own on the threads still running. */
    static atomic_int failing;
    /* Later callers stay here for good, so they neither return into their checks nor print a
       second fault, until the _exit below ends them. */
    if (atomic_exchange(&failing, 1))
        for (;;)
            pause();
    char text[512];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    char line[800];
    char kind[32] = "wrong answer";
    if (rule > 0)
        snprintf(kind, sizeof kind, "rule %d broken", rule);
    const int length =
        snprintf(line, sizeof line, "%s: seed %llu: %s: %s\n[  FAILED  ] %s\n", gProgram, (unsigned long long)gSeed,
                 kind, text, gProgram);
    KillChildren();
    RemoveNoted();
    /* Not through stdio: the exit under way may hold its locks for good. */
    if (write(STDERR_FILENO, line,
              length > 0 && (size_t)length < sizeof line ? (size_t)length : strlen(line)) < 0)
        _exit(2);
    _exit(1);
}

/* Looks at the table every 50 ms, so a call that began at 10.0 with a bound of 4 is reported at
   the first look after 14.0. StressFail does not return, hence the first overdue slot ends the
   run. */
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
            /* The second read of start drops a slot whose call ended, or that was taken by another
               call, since the first read; otherwise an old start could be judged against a new
               call. */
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

static atomic_int gPassed;

/* Registered before anything else: it runs after every other exit handler (the libraries' exit-time
 * stops and the programs' exit checks, which end the process on a failure), so that the summary
 * covers the whole run, its exit included. Written as GoogleTest writes it: a sanitizer's fault
 * after it is then told from a failure of the run (scripts/sanitizer-ctest.sh). */
static void PrintSummary(void)
{
    if (atomic_load(&gPassed)) {
        printf("[  PASSED  ] 1 test.\n");
        fflush(stdout);
    }
}

void StressPassed(void)
{
    atomic_store(&gPassed, 1);
}

void StressBegin(const char* program, int argc, char** argv)
{
    /* A run ends the process while threads of its library run, and so do its children. */
    ExitOptionsForThisProgram(argv);
    atexit(PrintSummary);
    gProgram = program;
    const char* seed = Option(argc, argv, "--seed", "LORIX_STRESS_SEED");
    /* Base 0 also accepts a hexadecimal seed such as 0x1F. Without one, the process id is mixed in
       so that runs begun in the same second differ. */
    gSeed = seed ? strtoull(seed, NULL, 0) : ((uint64_t)time(NULL) ^ ((uint64_t)getpid() << 20));
    const char* seconds = Option(argc, argv, "--seconds", "LORIX_STRESS_SECONDS");
    const double length = seconds ? atof(seconds) : 20.0;
    /* The registered tests name the checks their libraries still fail as an argument, a user more
     * in the environment: both are left out. */
    const char* skipArgument = Option(argc, argv, "--skip", "LORIX_STRESS_NO_SUCH_VARIABLE");
    const char* skipVariable = getenv("LORIX_STRESS_SKIP");
    /* With "capture" as the argument and "exit-call" in the environment this becomes
       ",capture,exit-call,". */
    snprintf(gSkip, sizeof gSkip, ",%s,%s,", skipArgument ? skipArgument : "", skipVariable ? skipVariable : "");
    char skipShown[sizeof gSkip];
    snprintf(skipShown, sizeof skipShown, "%s%s%s", skipArgument ? skipArgument : "",
             skipArgument && *skipArgument && skipVariable && *skipVariable ? "," : "",
             skipVariable ? skipVariable : "");
    const char* skip = skipShown;
    const char* producer = Option(argc, argv, "--producer", "LORIX_STRESS_PRODUCER");
    if (producer && *producer)
        gProducer = producer;
    gEnd = StressNow() + length;
    printf("%s: seed %llu (repeat with --seed=%llu), %.0f s, over %s, checks left out: %s\n", program,
           (unsigned long long)gSeed, (unsigned long long)gSeed, length, gProducer, skip && *skip ? skip : "none");
    fflush(stdout);
#ifdef STRESS_SANITIZED
    __sanitizer_set_death_callback(SanitizerReported);
#endif
    /* Started after the program name, seed and options are set: these are plain variables, and
       creating the thread is what makes them visible to it. */
    if (pthread_create(&gWatchdog, NULL, Watch, NULL) != 0)
        StressFail(1, "no watchdog thread");
    pthread_detach(gWatchdog);
}

uint64_t StressSeed(void)
{
    return gSeed;
}

const char* StressProducer(void)
{
    return gProducer;
}

int StressRunning(void)
{
    return StressNow() < gEnd;
}

double StressShutdownBound(void)
{
    if (StressSkipped("shutdown-bound"))
        return STRESS_CALL_BOUND;
#ifdef STRESS_THREAD_SANITIZER
    /* Its slowdown, on a loaded machine, makes a working stop take up to half a minute. */
    return 60.0;
#else
    return 4.0;
#endif
}

/* The commas around the item make it match whole names only: "observer" is not found in
   ",observer-stop,". */
int StressSkipped(const char* check)
{
    char item[128];
    snprintf(item, sizeof item, ",%s,", check);
    return strstr(gSkip, item) != NULL;
}

/* The same seed and stream give the same sequence, so each thread can draw repeatably from a
   stream of its own, however the threads interleave. */
void StressRandomInit(StressRandom* random, uint64_t stream)
{
    random->state = gSeed * 0x9E3779B97F4A7C15ull + stream * 0xD1B54A32D192ED03ull + 1;
}

/* Gives 0 to bound - 1, and 0 for a bound of 0, which still advances the state. The state is
   updated without a lock, so a StressRandom belongs to one thread at a time. */
uint32_t StressRandomBelow(StressRandom* random, uint32_t bound)
{
    /* splitmix64 */
    uint64_t z = (random->state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    return bound ? (uint32_t)(z % bound) : 0;
}

/* Claims a free slot by swapping used from 0 to 1. The start is stored last, because it arms the
   slot: by then the bound, rule and text are those of this call. The text is kept as a pointer and
   must outlive the watch. With all slots taken it returns -1 and the call runs unwatched. */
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
    /* Disarmed before it is released; the other way round, this store could wipe the start of a
       call that had just claimed the slot. */
    atomic_store(&gSlots[slot].start, 0.0);
    atomic_store(&gSlots[slot].used, 0);
}

/* Its slot is never given back: the watch ends with the process, or the watchdog fails the run
   after 60 s. */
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
    /* Noted as soon as it exists, so that a copy broken off halfway is removed too. */
    if (out)
        NotePath(to, 0);
    int ok = in && out;
    char block[65536];
    size_t read;
    while (ok && (read = fread(block, 1, sizeof block, in)) > 0)
        ok = fwrite(block, 1, read, out) == read;
    if (in)
        fclose(in);
    /* Buffered data may only be written at the close, so a full disk can show up here first. */
    if (out && fclose(out) != 0)
        ok = 0;
    return ok;
}

static char gFolder[64];
static char gSettingsFolders[4][kPathLength];
static atomic_int gSettingsFolderCount;

static int WriteText(const char* path, const char* text)
{
    FILE* file = fopen(path, "w");
    if (!file)
        return 0;
    NotePath(path, 0);
    const int ok = fputs(text, file) >= 0;
    return fclose(file) == 0 && ok;
}

/* The library's settings in the folder: "LrxC.xml" or "LorixC.xml", with the trace log
 * "<traceFolder>/trace.log" when the flags ask for it. */
static int WriteSettings(const char* folder, const char* traceFolder, int flags)
{
    char path[kPathLength];
    char trace[kPathLength];
    char text[1024];
    trace[0] = 0;
    if (flags & STRESS_TRACE_LOG) {
        snprintf(trace, sizeof trace, "%s/trace.log", traceFolder);
        /* Noted although it is not created here: left in place, the log would keep a failing run's
           rmdir from removing the folder. */
        NotePath(trace, 0);
    }
    char logElement[kPathLength + 64] = "";
    if (trace[0])
        snprintf(logElement, sizeof logElement, "<LogFileName>%s</LogFileName>", trace);
    if (flags & STRESS_LRXC_SETTINGS) {
        snprintf(path, sizeof path, "%s/LrxC.xml", folder);
        snprintf(text, sizeof text,
                 "<Settings><TlLoading><TlVendor vendor-type='*' active='true'/></TlLoading>%s</Settings>\n",
                 logElement);
        return WriteText(path, text);
    }
    /* Without either flag there is nothing to write, and that counts as success. */
    if (!trace[0])
        return 1;
    snprintf(path, sizeof path, "%s/LorixC.xml", folder);
    snprintf(text, sizeof text, "<Settings>%s</Settings>\n", logElement);
    return WriteText(path, text);
}

/* Needs StressProducerFolder to have run, as it makes its folder inside that one. The count rises
   on failed calls as well, so there are four attempts in a run. The returned path is static
   storage that the caller must not free. */
const char* StressSettingsFolder(const char* name, int flags)
{
    const int at = atomic_fetch_add(&gSettingsFolderCount, 1);
    if (!gFolder[0] || at >= 4)
        return NULL;
    char* folder = gSettingsFolders[at];
    snprintf(folder, kPathLength, "%s/%s", gFolder, name);
    if (mkdir(folder, 0700) != 0)
        return NULL;
    NotePath(folder, 1);
    return WriteSettings(folder, folder, flags) ? folder : NULL;
}

/* Runs last at exit (registered before the libraries start): a loaded producer's file may go. */
static void RemoveFolder(void)
{
    char command[128];
    snprintf(command, sizeof command, "rm -rf '%s'", gFolder);
    if (system(command) != 0)
        fprintf(stderr, "%s: %s stays\n", gProgram, gFolder);
}

/* The list of files ends with NULL. The path returned is static storage; NULL means that a step
   failed, and what was made until then stays noted for removal. */
const char* StressProducerFolder(const char* const* files, int flags)
{
    char pattern[] = "/tmp/lorix-stress-XXXXXX";
    if (!mkdtemp(pattern))
        return NULL;
    snprintf(gFolder, sizeof gFolder, "%s", pattern);
    NotePath(gFolder, 1);
    atexit(RemoveFolder);
    for (; *files; ++files) {
        if (!CopyFile(*files, pattern))
            return NULL;
    }
    if ((flags & STRESS_LRXC_SETTINGS) && !WriteSettings(gFolder, gFolder, flags))
        return NULL;
    /* Only the trace log is asked for: the settings go into a "work" subfolder, while the log they
       name lies in the producer folder itself. */
    if ((flags & STRESS_TRACE_LOG) && !(flags & STRESS_LRXC_SETTINGS)) {
        char work[kPathLength];
        snprintf(work, sizeof work, "%s/work", gFolder);
        if (mkdir(work, 0700) != 0)
            return NULL;
        NotePath(work, 1);
        if (!WriteSettings(work, gFolder, flags))
            return NULL;
    }
    return gFolder;
}

/* The program is argv[0] taken as a path, since posix_spawn does not search PATH. Returns the
   process id for StressReap, or -1 when nothing was started. */
int StressSpawn(char* const* argv)
{
    pid_t child = -1;
    if (posix_spawn(&child, argv[0], NULL, NULL, argv, environ) != 0)
        return -1;
    for (int i = 0; i < kChildren; ++i) {
        int expected = 0;
        if (atomic_compare_exchange_strong(&gChildren[i], &expected, (int)child))
            break;
    }
    return (int)child;
}

static void Forget(int child)
{
    for (int i = 0; i < kChildren; ++i) {
        int expected = child;
        atomic_compare_exchange_strong(&gChildren[i], &expected, 0);
    }
}

/* Polls with WNOHANG so that the bound can be kept. Returns the child's exit code, or 128 plus the
   signal that ended it: 137 after SIGKILL, which is 9. */
int StressReap(int child, const char* what, int rule, double bound)
{
    const double until = StressNow() + bound;
    for (;;) {
        int status = 0;
        const pid_t ended = waitpid((pid_t)child, &status, WNOHANG);
        if (ended == (pid_t)child) {
            Forget(child);
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (ended < 0) {
            Forget(child);
            StressFail(1, "%s: no such child", what);
        }
        if (StressNow() > until) {
            kill((pid_t)child, SIGKILL);
            waitpid((pid_t)child, &status, 0);
            /* Once waited for, the id may be given to another process, so it is taken out before
               StressFail kills the noted children. */
            Forget(child);
            StressFail(rule, "%s did not end within %.0f s", what, bound);
        }
        StressSleepMs(20);
    }
}
