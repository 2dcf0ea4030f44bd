#include "ProcessWatch.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/wait.h>

namespace lorix::exitcheck {

namespace fs = std::filesystem;

namespace {

// A bound on each process's stack print, and on how many are printed.
constexpr int kStackPrintSeconds = 30;
constexpr size_t kStackPrintsMost = 4;

// The process and every process below it.
std::vector<pid_t> ProcessTree(pid_t root)
{
    std::vector<pid_t> tree{root};
    for (size_t next = 0; next < tree.size(); ++next) {
        std::error_code failed;
        for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(tree[next]) + "/task", failed)) {
            std::ifstream children(task.path() / "children");
            for (pid_t child = 0; children >> child;)
                tree.push_back(child);
        }
    }
    return tree;
}

// The process's state and tracer (a process stopped under another tracer shows no stacks).
std::string StatusLines(pid_t process)
{
    std::ifstream status("/proc/" + std::to_string(process) + "/status");
    std::string line;
    std::string lines;
    while (std::getline(status, line))
        if (line.rfind("State:", 0) == 0 || line.rfind("TracerPid:", 0) == 0)
            lines += "  " + line + "\n";
    return lines;
}

// Prints the thread stacks of a program that did not end, and of the processes it started, so that
// a failure says where it waited. Each print is bounded; without gdb it says so and prints none.
void PrintStacks(pid_t program)
{
    const bool debugger = std::system("command -v gdb >/dev/null 2>&1") == 0;
    const std::vector<pid_t> tree = ProcessTree(program);
    for (size_t i = 0; i < tree.size() && i < kStackPrintsMost; ++i) {
        std::cerr << "== process " << tree[i] << (i == 0 ? " (the program)" : " (started by it)") << ":\n"
                  << StatusLines(tree[i]) << std::flush;
        if (!debugger) {
            std::cerr << "  no gdb on this machine: no stacks\n";
            continue;
        }
        std::ostringstream command;
        command << "timeout -k 5 " << kStackPrintSeconds << " gdb -nx -batch -p " << tree[i]
                << " -ex 'thread apply all bt' </dev/null 1>&2 2>/dev/null";
        if (std::system(command.str().c_str()) != 0)
            std::cerr << "  gdb showed no stacks within " << kStackPrintSeconds << " s\n";
    }
}

} // namespace

bool AwaitEnd(pid_t process, std::chrono::milliseconds limit, int* status)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    pid_t ended = 0;
    while ((ended = ::waitpid(process, status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (ended != 0)
        return ended == process;
    PrintStacks(process);
    for (const pid_t member : ProcessTree(process))
        ::kill(member, SIGKILL);
    ::waitpid(process, status, 0);
    return false;
}

} // namespace lorix::exitcheck
