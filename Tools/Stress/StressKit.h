/* What the stress programs share: the seed and the run's length, the random numbers, failures
 * that name the seed and the rule broken, a watchdog that bounds every call the programs make,
 * and a folder holding a copy of the test producer. Options, as arguments or from the
 * environment:
 *   --seed=N       LORIX_STRESS_SEED      repeats a run (printed at start)
 *   --seconds=S    LORIX_STRESS_SECONDS   how long the threads run (default 20)
 *   --skip=A,B     LORIX_STRESS_SKIP      checks left out, by name (each program lists its own;
 *                                         shutdown-bound, common to all, bounds a shutdown as
 *                                         any call rather than at 4 s, 60 s under
 *                                         ThreadSanitizer); the names of both are
 *                                         left out
 * The rules are those the libraries promise to any application:
 *   1 an export answers from any thread at any time and never blocks without bound;
 *   2 what an export reads without a hold outlives every thread that may still call;
 *   3 no thread waits for another while it holds a lock the other needs;
 *   4 once a call that ends a capture or frame returns, none of its callbacks runs or starts;
 *   5 every waiter is ended at close, shutdown and exit.
 * Beside them a run checks answers (rule 0 in its failures): what a delivered frame holds, what a
 * feature reads. */
#ifndef LORIX_STRESS_STRESSKIT_H
#define LORIX_STRESS_STRESSKIT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Reads the options and prints the seed; starts the watchdog. First it runs the program again
 * with the exit options (ExitOptions.h) unless they are in effect: a run, and every child it
 * starts, ends the process while threads of the library run. */
void StressBegin(const char* program, int argc, char** argv);
uint64_t StressSeed(void);
/* The test producer's variant the run copies (--producer or LORIX_STRESS_PRODUCER; by default
 * TestProducerU3V, whose new buffers come through the actor; TestProducerGEV offers the union
 * functions, whose thread hands them over). */
const char* StressProducer(void);
/* Marks the run passed: once the process's exit has ended (every later exit handler run), it prints
 * GoogleTest's summary of one passed test. A failure ends the process before. */
void StressPassed(void);
/* Whether the run's time is not over yet. */
int StressRunning(void);
/* Whether the named check is switched off. */
int StressSkipped(const char* check);
/* The bound of a shutdown, in seconds: generous, yet shorter than a stop that waits for a timeout
 * of its own (under ThreadSanitizer only a hang). */
double StressShutdownBound(void);
/* The bound of any other call. */
#define STRESS_CALL_BOUND 30.0
double StressNow(void);
void StressSleepMs(long ms);

/* A stream of numbers of its own for each user (thread), from the seed and the user's index. */
typedef struct StressRandom
{
    uint64_t state;
} StressRandom;
void StressRandomInit(StressRandom* random, uint64_t stream);
uint32_t StressRandomBelow(StressRandom* random, uint32_t bound);

/* Prints "<program>: seed N: rule R broken: ..." (for rule 0 "wrong answer: ...") and ends the
 * process with status 1, once its children are killed and its temporary folder is removed. */
void StressFail(int rule, const char* format, ...) __attribute__((format(printf, 2, 3)));

/* Bounds what runs between the two calls: once it runs longer than the bound the watchdog fails
 * the run with the rule. -1 when every slot is taken (then nothing is watched). */
int StressWatchBegin(const char* what, int rule, double bound);
void StressWatchEnd(int slot);
/* From now on the process must end within the bound (rule 1): for the exit under way. */
void StressWatchExit(void);

/* A temporary folder with copies of the files named (paths, NULL-ended), removed at exit and on a
 * failure; NULL when a copy failed. With STRESS_LRXC_SETTINGS an "LrxC.xml" admitting producers of
 * every vendor goes along; with STRESS_TRACE_LOG the settings name the trace log "trace.log" of
 * the folder, and a folder "work" beside the copies holds the "LorixC.xml" that names it (a
 * program of libLorixC.so runs in "work", which holds no producer). */
enum { STRESS_LRXC_SETTINGS = 1, STRESS_TRACE_LOG = 2 };
const char* StressProducerFolder(const char* const* files, int flags);
/* Another folder inside the temporary one with the settings of the flags above, their trace log
 * inside it; removed with the temporary folder. NULL when it could not be made. */
const char* StressSettingsFolder(const char* name, int flags);
/* Names a file that a library makes inside a folder of the kit, so that a failing run removes it. */
void StressNoteFile(const char* path);

/* Starts a child process (argv NULL-ended; the environment as it stands): its id, or -1. A failing
 * run kills its children first. */
int StressSpawn(char* const* argv);
/* Waits for the child; once the bound is over it kills the child and fails the run with the rule
 * (what names the child). Answers the child's exit status, or 128 + the signal that ended it. */
int StressReap(int child, const char* what, int rule, double bound);

#ifdef __cplusplus
}
#endif

#endif
