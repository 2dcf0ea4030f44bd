#include "ExitCheck.h"

#include "ExitOptions.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace lorix::exitcheck {

namespace fs = std::filesystem;

namespace {

constexpr int kNoNamespace = 97;
constexpr int kNoLink = 98;
constexpr int kNoProgram = 99;
constexpr auto kEndLimit = std::chrono::seconds(120);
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

ProducerFolder::ProducerFolder()
{
    if (!Fill({GIGETL_PRODUCER, USBTL_PRODUCER}))
        return;
    for (const char* producer : {GIGETL_PRODUCER, USBTL_PRODUCER})
        std::ofstream(fs::path(mPath) / fs::path(producer).filename().replace_extension(".xml"))
            << "<Settings></Settings>\n";
}

ProducerFolder::ProducerFolder(const std::string& testProducer)
{
    const std::string folder = TEST_PRODUCER_DIR;
    if (!Fill({folder + "/" + testProducer + ".cti", folder + "/TestCamera.xml"}))
        return;
    std::ofstream(fs::path(mPath) / "LrxC.xml")
        << "<Settings><TlLoading><TlVendor vendor-type='*' active='true'/></TlLoading></Settings>\n";
}

bool ProducerFolder::Fill(const std::vector<std::string>& files)
{
    char name[] = "/tmp/lorix-exitcheck-XXXXXX";
    if (!::mkdtemp(name))
        return false;
    std::error_code failed;
    for (const std::string& file : files) {
        const fs::path source(file);
        fs::copy_file(source, fs::path(name) / source.filename(), failed);
        if (failed) {
            fs::remove_all(name, failed);
            return false;
        }
    }
    mPath = name;
    return true;
}

ProducerFolder::~ProducerFolder()
{
    std::error_code ignored;
    if (ok())
        fs::remove_all(mPath, ignored);
}

bool CanMakeNamespaces()
{
    return ::geteuid() == 0;
}

std::string RunInOwnNetwork(const std::vector<std::string>& command, const ProducerFolder& folder)
{
    if (command.empty() || !folder.ok())
        return "nothing to run";
    const pid_t child = ::fork();
    if (child < 0)
        return "no process";
    if (child == 0) {
        if (::unshare(CLONE_NEWNET) != 0)
            _exit(kNoNamespace);
        if (std::system("ip link add v0 type veth peer name v1 && ip addr add 10.231.7.1/24 dev v0 && "
                        "ip link set v0 up && ip link set v1 up") != 0)
            _exit(kNoLink);
        ::setenv("GENICAM_GENTL64_PATH", folder.path().c_str(), 1);
        // The test producer then fails the exit that finds a library thread waiting inside it.
        ::setenv("TEST_PRODUCER_CHECK_FINALISE", "1", 1);
        ExitOptionsForChildren();
        std::vector<char*> arguments;
        for (const std::string& argument : command)
            arguments.push_back(const_cast<char*>(argument.c_str()));
        arguments.push_back(nullptr);
        ::execv(arguments[0], arguments.data());
        _exit(kNoProgram);
    }
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + kEndLimit;
    pid_t ended = 0;
    while ((ended = ::waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (ended == 0) {
        PrintStacks(child);
        for (const pid_t process : ProcessTree(child))
            ::kill(process, SIGKILL);
        ::waitpid(child, &status, 0);
        return "no end within 120 s";
    }
    if (ended < 0)
        return "lost the process";
    if (WIFSIGNALED(status))
        return "signal " + std::to_string(WTERMSIG(status));
    switch (WEXITSTATUS(status)) {
    case kNoNamespace:
        return "no network namespace";
    case kNoLink:
        return "no veth pair in the namespace";
    case kNoProgram:
        return "program not started";
    default:
        return "exit status " + std::to_string(WEXITSTATUS(status));
    }
}

} // namespace lorix::exitcheck
