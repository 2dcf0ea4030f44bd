// Runs a shell command line and collects its output and exit status.
#pragma once

#include <array>
#include <cstdio>
#include <string>
#include <sys/wait.h>

struct ProgramOutcome
{
    // Stays -1 when the pipe cannot be opened.
    int status = -1;
    std::string output;
};

inline ProgramOutcome RunProgram(const std::string& command)
{
    ProgramOutcome outcome;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return outcome;
    std::array<char, 256> buffer{};
    // A line longer than 255 characters arrives in several pieces, which appending joins again.
    while (std::fgets(buffer.data(), static_cast<int>(buffer.size()), pipe))
        outcome.output += buffer.data();
    const int raw = ::pclose(pipe);
    // Only a normal exit has an exit code; any other end is reported as -1.
    outcome.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return outcome;
}
