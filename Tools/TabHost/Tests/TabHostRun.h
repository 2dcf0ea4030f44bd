// Runs the plug-in host as a program on the offscreen platform and collects
// what it prints: for the host's tests and the plug-ins' tests.
#pragma once

#include <cstdio>
#include <string>
#include <sys/wait.h>

struct TabHostRun
{
    int exitCode = -1;
    std::string output;
};

// arguments: the host's command line after the program, already quoted.
inline TabHostRun RunTabHost(const std::string& host, const std::string& arguments)
{
    TabHostRun run;
    const std::string command = "QT_QPA_PLATFORM=offscreen '" + host + "' " + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return run;
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
        run.output.append(buffer, got);
    const int status = pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// Whether the host printed that whole line.
inline bool HasLine(const TabHostRun& run, const std::string& line)
{
    return run.output.find(line + "\n") != std::string::npos;
}
