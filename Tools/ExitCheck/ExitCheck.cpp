/*
 * Runs a program in a forked child, waits for its end under a time limit and turns the wait status
 * into a text. Both public run functions go through RunBounded and differ in the step they hand
 * it; the child runs that step before execv, so its changes to network and environment stay out of
 * the calling process. A ProducerFolder reports a failed set-up only through ok(), which
 * RunInOwnNetwork checks before it forks.
 */
#include "ExitCheck.h"

#include "ExitOptions.h"
#include "ProcessWatch.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

namespace lorix::exitcheck {

namespace fs = std::filesystem;

namespace {

// The child reports its own failures with these statuses, so a program that itself ended with 97,
// 98 or 99 would be taken for one of them.
constexpr int kNoNamespace = 97;
constexpr int kNoLink = 98;
constexpr int kNoProgram = 99;
// The text RunBounded returns on a timeout spells out this number, so change both together.
constexpr auto kEndLimit = std::chrono::seconds(120);

} // namespace

ProducerFolder::ProducerFolder()
{
    if (!Fill({GIGETL_PRODUCER, USBTL_PRODUCER}))
        return;
    for (const char* producer : {GIGETL_PRODUCER, USBTL_PRODUCER})
        std::ofstream(fs::path(mPath) / fs::path(producer).filename().replace_extension(".xml"))
            << "<Settings></Settings>\n";
}

ProducerFolder::ProducerFolder(const std::string& producer, const std::string& settings)
{
    // A name that matches neither file name, extension included, copies nothing and leaves ok()
    // false.
    for (const char* file : {GIGETL_PRODUCER, USBTL_PRODUCER})
        if (fs::path(file).filename() == producer && Fill({file}))
            std::ofstream(fs::path(mPath) / fs::path(producer).replace_extension(".xml")) << settings;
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
    // mkdtemp writes the final name over the X characters, so this has to be a writable array.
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
    // Set only after the last copy, so a non-empty path means a complete folder, and the
    // destructor has nothing to remove after a failure.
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

namespace {

// Runs the command in a child process that first runs `prepare` (0, or the status it ends with);
// the end as RunInOwnNetwork tells it.
std::string RunBounded(const std::vector<std::string>& command, const std::function<int()>& prepare)
{
    if (command.empty())
        return "nothing to run";
    const pid_t child = ::fork();
    if (child < 0)
        return "no process";
    if (child == 0) {
        // _exit skips the exit handlers and stdio buffers inherited from the parent, which would
        // otherwise be run and flushed here as well.
        if (const int failed = prepare())
            _exit(failed);
        ExitOptionsForChildren();
        std::vector<char*> arguments;
        for (const std::string& argument : command)
            arguments.push_back(const_cast<char*>(argument.c_str()));
        arguments.push_back(nullptr);
        ::execv(arguments[0], arguments.data());
        _exit(kNoProgram);
    }
    int status = 0;
    if (!AwaitEnd(child, kEndLimit, &status))
        return "no end within 120 s";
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

} // namespace

std::string RunInOwnNetwork(const std::vector<std::string>& command, const ProducerFolder& folder)
{
    if (!folder.ok())
        return "nothing to run";
    return RunBounded(command, [&] {
        // Only this child moves into the new namespace, and it stays there across execv, so the
        // link and address made below cannot clash with the host's.
        if (::unshare(CLONE_NEWNET) != 0)
            return kNoNamespace;
        if (std::system("ip link add v0 type veth peer name v1 && ip addr add 10.231.7.1/24 dev v0 && "
                        "ip link set v0 up && ip link set v1 up") != 0)
            return kNoLink;
        ::setenv("GENICAM_GENTL64_PATH", folder.path().c_str(), 1);
        // The test producer then fails the exit that finds a library thread waiting inside it.
        ::setenv("TEST_PRODUCER_CHECK_FINALISE", "1", 1);
        return 0;
    });
}

std::string RunHere(const std::vector<std::string>& command, const std::vector<std::string>& environment)
{
    return RunBounded(command, [&] {
        // putenv keeps the pointer instead of copying the string; the strings outlive that use
        // because execv copies the environment.
        for (const std::string& setting : environment)
            ::putenv(const_cast<char*>(setting.c_str()));
        return 0;
    });
}

} // namespace lorix::exitcheck
