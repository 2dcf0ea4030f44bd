/* The sanitizers' options of a process that ends while threads of the library still run: the
 * exit stops the library without waiting for them, by design, and leaves them and the objects
 * they hold alive (an unload leaves the objects it keeps unreachable the same way). A leak
 * checker there reports what such a thread holds (a thread that is ending just then has left the
 * checker's list of threads with its dlerror buffer not yet freed), and the thread sanitizer
 * reports threads that were neither joined nor detached: neither is a fault of the exit, and the
 * leak checker's tracer, which stops every thread, may itself fail there on a loaded machine.
 * These options turn the leak checker (ASAN_OPTIONS detect_leaks=0) and the thread sanitizer's
 * report of threads left (TSAN_OPTIONS report_thread_leaks=0) off; every other check stays (use
 * after free, overflows, races, undefined behaviour). Every program of the tests that ends the
 * process so, and every such child, takes them from here. A sanitizer reads its options once, as
 * the process starts. */
#ifndef LORIX_EXITOPTIONS_EXITOPTIONS_H
#define LORIX_EXITOPTIONS_EXITOPTIONS_H

#ifdef __cplusplus
extern "C" {
#endif

/* Into this process's environment: the programs it starts from now on run with them. */
void ExitOptionsForChildren(void);

/* For this program and the programs it starts: unless its sanitizer already runs with them, it
 * runs itself again with them (argv as main got it). Call it first in main. Returns when the
 * program runs with them, in a build without a sanitizer, or when it could not run itself again. */
void ExitOptionsForThisProgram(char** argv);

#ifdef __cplusplus
}

#include <cstdlib>
#include <optional>
#include <string>

// The options in this process's environment while it lives, for a child that ends the process so:
// a death test's child in GoogleTest's "threadsafe" style, which runs the program anew.
class ExitOptionsScope
{
public:
    ExitOptionsScope()
    {
        ExitOptionsForChildren();
    }
    ~ExitOptionsScope()
    {
        Restore("ASAN_OPTIONS", mAddress);
        Restore("TSAN_OPTIONS", mThread);
    }
    ExitOptionsScope(const ExitOptionsScope&) = delete;
    ExitOptionsScope& operator=(const ExitOptionsScope&) = delete;

private:
    static std::optional<std::string> Saved(const char* variable)
    {
        const char* value = std::getenv(variable);
        return value ? std::optional<std::string>(value) : std::nullopt;
    }
    static void Restore(const char* variable, const std::optional<std::string>& value)
    {
        if (value)
            ::setenv(variable, value->c_str(), 1);
        else
            ::unsetenv(variable);
    }

    std::optional<std::string> mAddress = Saved("ASAN_OPTIONS");
    std::optional<std::string> mThread = Saved("TSAN_OPTIONS");
};
#endif

#endif
