// The fork stress driver (ForkStress.h): the parent's threads, the forks and the bounded wait for
// each child.
#include "ForkStress.h"

#include "MockUsbBus.h"
#include "ProcessWatch.h"

#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <dlfcn.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// umockdev's preload library runs every path call (stat, open, ...) and every read or ioctl of the
// files it emulates under locks of its own, which no fork handler takes: a child forked while a
// parent thread held one waits for it for ever in its first such call (a child's fresh start of
// libusb, the producer's reading of its settings). The test peer's fault, not the producer's: the
// program takes both locks across each of its forks, in the order the library nests them.
pthread_mutex_t* gMockPathLock = nullptr;
pthread_mutex_t* gMockIoctlLock = nullptr;

void HoldMockLocksAcrossForks()
{
    gMockPathLock = static_cast<pthread_mutex_t*>(dlsym(RTLD_DEFAULT, "trap_path_lock"));
    gMockIoctlLock = static_cast<pthread_mutex_t*>(dlsym(RTLD_DEFAULT, "ioctl_lock"));
    if (!gMockPathLock || !gMockIoctlLock)
        return;
    const auto release = [] {
        pthread_mutex_unlock(gMockIoctlLock);
        pthread_mutex_unlock(gMockPathLock);
    };
    pthread_atfork(
        [] {
            pthread_mutex_lock(gMockPathLock);
            pthread_mutex_lock(gMockIoctlLock);
        },
        release, release);
}

// A child's calls answer at once; a restart discovers and opens a camera. Both within the bound of a
// run of the program (120 s), so that a child that does not end is the one shown.
constexpr auto kChildLimit = 30s;
constexpr auto kRestartLimit = 60s;
// The parent's threads each finish a round before the first fork.
constexpr auto kFirstRoundLimit = 60s;
// The longest pause between two forks, in milliseconds.
constexpr int kLongestPause = 15;

struct tOptions
{
    std::string producer;
    unsigned forks = 100;
    uint64_t seed = 0;
    bool seeded = false;
    bool usbCamera = false;
    bool restart = false;
    bool busy = false;
    bool exitHandlers = false;
};

bool Parse(int argc, char** argv, tOptions* options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const auto value = [&](const char* name) -> const char* {
            const size_t length = std::strlen(name);
            return argument.compare(0, length, name) == 0 ? argv[i] + length : nullptr;
        };
        if (const char* producer = value("--producer=")) {
            options->producer = producer;
        } else if (const char* forks = value("--forks=")) {
            options->forks = unsigned(std::strtoul(forks, nullptr, 10));
        } else if (const char* seed = value("--seed=")) {
            options->seed = std::strtoull(seed, nullptr, 10);
            options->seeded = true;
        } else if (argument == "--usb-camera") {
            options->usbCamera = true;
        } else if (argument == "--restart") {
            options->restart = true;
        } else if (argument == "--busy") {
            options->busy = true;
        } else if (argument == "--exit") {
            options->exitHandlers = true;
        } else {
            return false;
        }
    }
    return true;
}

// Forks a child that runs `child` (none: it only ends) and ends with its answer, through the exit
// handlers with --exit; 0 once it has ended with status 0 within the limit.
int ForkChild(const tOptions& options, int (*child)(void), std::chrono::milliseconds limit, unsigned index,
              const char* kind)
{
    std::fflush(nullptr);
    const pid_t process = fork();
    if (process < 0)
        return kForkStressNoChild;
    if (process == 0) {
        const int answer = child ? child() : 0;
        if (options.exitHandlers)
            std::exit(answer);
        _exit(answer);
    }
    int status = 0;
    if (!lorix::exitcheck::AwaitEnd(process, limit, &status)) {
        std::fprintf(stderr, "child %u (%s) did not end within %lld s\n", index, kind,
                     static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(limit).count()));
        return kForkStressChildHung;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "child %u (%s) ended with %s %d\n", index, kind, WIFEXITED(status) ? "status" : "signal",
                     WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status));
        return kForkStressChildFailed;
    }
    return 0;
}

// The parent's threads: each runs rounds of its work until stopped; the first failure stops it.
class Workers
{
public:
    // From firstWorker on: 1 leaves the camera to the children.
    Workers(const ForkFrontEnd& frontEnd, int firstWorker) : rounds_(size_t(frontEnd.workers - firstWorker))
    {
        for (int worker = firstWorker; worker < frontEnd.workers; ++worker)
            threads_.emplace_back([this, &frontEnd, worker, firstWorker] {
                while (!stop_) {
                    if (const int failed = frontEnd.work(worker)) {
                        std::fprintf(stderr, "%s: round %u of thread %d failed with %d\n", frontEnd.name,
                                     rounds_[size_t(worker - firstWorker)].load(), worker, failed);
                        failed_ = true;
                        return;
                    }
                    ++rounds_[size_t(worker - firstWorker)];
                }
            });
    }
    ~Workers() { Stop(); }

    // Whether every thread has finished a round within the limit.
    bool Busy() const
    {
        const auto deadline = std::chrono::steady_clock::now() + kFirstRoundLimit;
        for (const auto& done : rounds_)
            while (done == 0 && !failed_ && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(10ms);
        for (const auto& done : rounds_)
            if (done == 0)
                return false;
        return !failed_;
    }
    // Stops and joins them: whether none failed.
    bool Stop()
    {
        stop_ = true;
        for (std::thread& thread : threads_)
            if (thread.joinable())
                thread.join();
        return !failed_;
    }

private:
    std::atomic<bool> stop_{false};
    std::atomic<bool> failed_{false};
    std::vector<std::atomic<unsigned>> rounds_;
    std::vector<std::thread> threads_;
};

int ForkBesideWorkers(const ForkFrontEnd& frontEnd, const tOptions& options)
{
    std::mt19937_64 random(options.seed);
    // Children that start anew open the camera: the parent's threads leave it free.
    Workers workers(frontEnd, options.restart ? 1 : 0);
    if (!workers.Busy())
        return kForkStressWorkerFailed;
    int result = 0;
    for (unsigned i = 0; i < options.forks && result == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(random() % (kLongestPause + 1)));
        if (options.restart) {
            result = ForkChild(options, frontEnd.childRestarts, kRestartLimit, i, "restarts");
            continue;
        }
        const bool calls = random() % 2 == 1;
        result = ForkChild(options, calls ? frontEnd.childCalls : nullptr, kChildLimit, i, calls ? "calls" : "exits");
    }
    if (!workers.Stop() && result == 0)
        result = kForkStressWorkerFailed;
    return result;
}

int RunOver(const ForkFrontEnd& frontEnd, const tOptions& options)
{
    if (const int failed = frontEnd.start(options.producer.c_str())) {
        std::fprintf(stderr, "%s: the start failed with %d\n", frontEnd.name, failed);
        frontEnd.end();
        return kForkStressNoStart;
    }
    int result = 0;
    if (options.restart && !options.busy) {
        for (unsigned i = 0; i < options.forks && result == 0; ++i)
            result = ForkChild(options, frontEnd.childRestarts, kRestartLimit, i, "restarts");
    } else {
        result = ForkBesideWorkers(frontEnd, options);
    }
    if (options.restart && result == kForkStressChildFailed)
        result = kForkStressNoRestart;
    frontEnd.end();
    return result;
}

} // namespace

extern "C" void ForkStressPause(long milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

extern "C" int RunForkStress(int argc, char** argv, const ForkFrontEnd* frontEnd)
{
    tOptions options;
    if (!Parse(argc, argv, &options) || (options.restart && !frontEnd->childRestarts) ||
        (options.busy && !options.restart)) {
        std::fprintf(stderr,
                     "usage: %s --producer=FILE [--forks=N] [--seed=S] [--usb-camera] [--restart [--busy]] [--exit]\n",
                     argv[0]);
        return kForkStressUsage;
    }
    if (!options.seeded)
        options.seed = std::random_device()();
    std::printf("%s: seed %" PRIu64 ", %u forks%s%s\n", frontEnd->name, options.seed, options.forks,
                options.restart ? ", each child starts anew" : "", options.busy ? " beside the parent's threads" : "");
    // The bus outlives every libusb context of the run (the front end's end closes them).
    std::unique_ptr<u3vsim::MockUsbBus> bus;
    std::shared_ptr<u3vsim::SimulatedCamera> camera;
    if (options.usbCamera) {
        bus = std::make_unique<u3vsim::MockUsbBus>();
        if (!bus->IsActive()) {
            std::fprintf(stderr, "--usb-camera needs libumockdev-preload.so.0\n");
            return kForkStressUsage;
        }
        camera = bus->Plug(u3vsim::CameraConfig());
        HoldMockLocksAcrossForks();
    }
    return RunOver(*frontEnd, options);
}
