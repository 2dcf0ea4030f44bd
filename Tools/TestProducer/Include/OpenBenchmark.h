// The benchmark of a camera opening through a C library, shared by both libraries: the test
// producer's third camera, described by its own description with nodes of LargeDescriptions.h
// added, is opened (start-up, open, features ready, close, shut-down) at the sizes of
// BenchmarkSizes.
#pragma once

#include "LargeDescriptions.h"
#include "SharedNodeGraphs.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>

namespace testproducer {

// A directory with the USB-like test producer, made the working directory (where the libraries
// look for producers), removed at the end.
class cProducerDirectory
{
public:
    explicit cProducerDirectory(const std::string& producers)
    {
        char pattern[] = "/tmp/lorix-open-benchmark-XXXXXX";
        if (mkdtemp(pattern) == nullptr)
            std::abort();
        mPath = pattern;
        std::filesystem::copy_file(producers + "/TestProducerU3V.cti", mPath / "TestProducerU3V.cti");
        mOriginal = ReadDescription(producers + "/TestCamera.xml");
        mPrevious = std::filesystem::current_path();
        std::filesystem::current_path(mPath);
    }
    ~cProducerDirectory()
    {
        std::filesystem::current_path(mPrevious);
        std::filesystem::remove_all(mPath);
    }
    cProducerDirectory(const cProducerDirectory&) = delete;
    cProducerDirectory& operator=(const cProducerDirectory&) = delete;

    // The third camera (DEV_TP0003) serves its description with the nodes added.
    void Describe(const tAddedNodes& added) const
    {
        std::ofstream(mPath / "TestCamera.xml") << WithNodes(mOriginal, added.listed, added.nodes);
    }
    const std::filesystem::path& Path() const { return mPath; }

private:
    std::filesystem::path mPath;
    std::filesystem::path mPrevious;
    std::string mOriginal;
};

// The nodes each shape the benchmarks open adds, at the benchmark's size.
inline tAddedNodes BenchmarkedNodes(const std::string& shape, uint32_t count)
{
    if (shape == "entries")
        return ManyEntries(count);
    if (shape == "chain")
        return IndexChain(count, "Device");
    return ManyFeatures(count);
}

// The calls of a library. Only the opening is timed.
struct tLibraryCalls
{
    std::function<bool(const std::filesystem::path& directory)> start; // true when started
    std::function<bool()> open;   // opens the third camera; true once its features are ready
    std::function<void()> finish; // closes the camera and shuts the library down
};

inline void BenchmarkOpening(benchmark::State& state, const std::string& producers, const std::string& shape,
                             const tLibraryCalls& calls)
{
    cProducerDirectory directory(producers);
    directory.Describe(BenchmarkedNodes(shape, uint32_t(state.range(0))));
    for (auto _ : state) {
        state.PauseTiming();
        const bool started = calls.start(directory.Path());
        state.ResumeTiming();
        const bool opened = started && calls.open();
        state.PauseTiming();
        calls.finish();
        state.ResumeTiming();
        if (!opened) {
            state.SkipWithError("the camera does not open");
            break;
        }
    }
}

// Runs the opening of each shape at each size (the body of a benchmark's main).
inline int RunOpeningBenchmarks(int argc, char** argv, const std::string& producers,
                                const tLibraryCalls& calls)
{
    for (const char* shape : {"features", "entries", "chain"}) {
        auto* registered = benchmark::RegisterBenchmark(("Open/" + std::string(shape)).c_str(),
                                                        [producers, calls, shape](benchmark::State& state) {
                                                            BenchmarkOpening(state, producers, shape, calls);
                                                        });
        for (const int64_t size : BenchmarkSizes())
            registered->Arg(size);
        registered->Unit(benchmark::kMillisecond)->UseRealTime();
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace testproducer
