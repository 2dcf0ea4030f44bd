/*
 * Adds the sanitizer settings of kOptions to the environment and, in a sanitizer build, runs the
 * program again so that they apply to it too. InEffect reads what a variable says now, and
 * ExitOptionsForChildren appends just the settings that are not in effect.
 * ExitOptionsForThisProgram compares the state before and after that to decide on the exec.
 */
#define _GNU_SOURCE
#include "ExitOptions.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define EXIT_OPTIONS_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define EXIT_OPTIONS_SANITIZED 1
#endif
#endif

typedef struct
{
    const char* variable;
    const char* name;
    const char* value;
} Option;

static const Option kOptions[] = {{"ASAN_OPTIONS", "detect_leaks", "0"}, {"TSAN_OPTIONS", "report_thread_leaks", "0"}};
enum { kOptionCount = sizeof kOptions / sizeof kOptions[0] };

/* Whether the last setting of the option in its variable (a sanitizer takes the last) is the
 * value. Settings are separated by ':', ' ' or ','. */
static int InEffect(const Option* option)
{
    const char* options = getenv(option->variable);
    const size_t length = strlen(option->name);
    int set = 0;
    for (const char* at = options; at && (at = strstr(at, option->name)) != NULL; at += length) {
        const int starts = at == options || strchr(": ,", at[-1]) != NULL;
        if (!starts || at[length] != '=')
            continue;
        const char* value = at + length + 1;
        const size_t valueLength = strcspn(value, ": ,");
        /* A later setting overwrites the result of an earlier one: "detect_leaks=0:detect_leaks=1"
           ends as 0. The length check keeps a longer value such as "01" from matching "0". */
        set = valueLength == strlen(option->value) && strncmp(value, option->value, valueLength) == 0;
    }
    return set;
}

static int AllInEffect(void)
{
    for (int i = 0; i < kOptionCount; ++i)
        if (!InEffect(&kOptions[i]))
            return 0;
    return 1;
}

void ExitOptionsForChildren(void)
{
    for (int i = 0; i < kOptionCount; ++i) {
        const Option* option = &kOptions[i];
        if (InEffect(option))
            continue;
        const char* options = getenv(option->variable);
        char merged[2048];
        const int length = snprintf(merged, sizeof merged, "%s%s%s=%s", options ? options : "",
                                    options && *options ? ":" : "", option->name, option->value);
        /* Appended last, the setting overrides an earlier one: "detect_leaks=1" becomes
           "detect_leaks=1:detect_leaks=0". A text that does not fit leaves the variable as it was. */
        if (length > 0 && (size_t)length < sizeof merged)
            setenv(option->variable, merged, 1);
    }
}

void ExitOptionsForThisProgram(char** argv)
{
    const int running = AllInEffect();
    ExitOptionsForChildren();
#ifdef EXIT_OPTIONS_SANITIZED
    /* The second check prevents an endless exec: if a setting could not be added, the new run
       would find it missing again. */
    if (!running && AllInEffect()) {
        execv("/proc/self/exe", argv);
        /* Without the exec the program runs on with the options it started with. */
        fprintf(stderr, "%s: could not run again with the exit options\n", argv[0]);
    }
#else
    (void)running;
    (void)argv;
#endif
}
