// Opening a node map (load and finalize) of descriptions that grow: many features, an
// enumeration with many entries, a long chain of indexed registers, a long chain of values. Each
// shape runs at 4,000 and at 40,000 nodes side by side (LargeDescriptions.h): a linear opening
// takes about ten times as long at the larger size, a quadratic one a hundred times.
#include "../Tests/GikTestPort.h"
#include "GikRuntime.h"

#include <LargeDescriptions.h>
#include <benchmark/benchmark.h>
#include <llk/AutoreleasePool.h>
#include <utility>

namespace {

using namespace gik;

void Open(benchmark::State& state, const std::string& description)
{
    llk::cAutoreleasePool pool;
    test::cTestPort* port = llk::Retained(test::cTestPort::New());
    for (auto _ : state) {
        cRuntime* runtime = llk::Retained(cRuntime::New(false));
        uint32_t result = runtime->Prepare();
        if (result == kOK)
            result = runtime->Load(description.c_str(), false, nullptr, false);
        if (result == kOK)
            result = runtime->AddPort("Device", port);
        if (result == kOK)
            result = runtime->Finalize();
        if (result != kOK)
            state.SkipWithError("the description does not open");
        state.PauseTiming();
        runtime->Release();
        pool.Drain();
        state.ResumeTiming();
    }
    port->Release();
    state.SetComplexityN(state.range(0));
}

// Registered at the sizes of BenchmarkSizes.
const bool kRegistered = [] {
    using tMake = testproducer::tAddedNodes (*)(uint32_t count);
    const std::pair<const char*, tMake> shapes[] = {
        {"OpenManyFeatures", testproducer::ManyFeatures},
        {"OpenManyEntries", testproducer::ManyEntries},
        {"OpenIndexChain", [](uint32_t count) { return testproducer::IndexChain(count, "Device"); }},
        {"OpenValueChain", testproducer::ValueChain},
    };
    for (const auto& [name, make] : shapes) {
        auto* registered = benchmark::RegisterBenchmark(name, [make = make](benchmark::State& state) {
            Open(state, testproducer::WithPort(make(uint32_t(state.range(0))), "Device"));
        });
        for (const int64_t size : testproducer::BenchmarkSizes())
            registered->Arg(size);
        registered->Unit(benchmark::kMillisecond);
    }
    return true;
}();

} // namespace
