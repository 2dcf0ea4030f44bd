// Feature reads through a cached integer and through a chain of SwissKnifes over registers.
#include "../Tests/GikTestPort.h"
#include "GikNode.h"
#include "GikRuntime.h"
#include "GikValue.h"

#include <benchmark/benchmark.h>
#include <llk/AutoreleasePool.h>
#include <llk/ObjectList.h>

namespace {

using namespace gik;

// With the register values cMap sets, 640 and 480, Area is 307200 and Scaled is 102400.5, which
// Chain doubles. HeightReg is NoCache, so a read of Chain has to reach the port, while WidthReg
// may be answered from the cache.
const char* const kDescription = R"(<RegisterDescription>
  <Category Name="Root"><pFeature>Width</pFeature><pFeature>Chain</pFeature></Category>
  <Port Name="Device"/>
  <IntReg Name="WidthReg"><Address>0x100</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></IntReg>
  <Integer Name="Width"><pValue>WidthReg</pValue><Min>0</Min><Max>4096</Max></Integer>
  <IntReg Name="HeightReg"><Address>0x104</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Cachable>NoCache</Cachable></IntReg>
  <IntSwissKnife Name="Area"><pVariable Name="W">WidthReg</pVariable><pVariable Name="H">HeightReg</pVariable><Formula>W*H</Formula></IntSwissKnife>
  <SwissKnife Name="Scaled"><pVariable Name="A">Area</pVariable><Formula>A/3+0.5</Formula></SwissKnife>
  <IntSwissKnife Name="Chain"><pVariable Name="S">Scaled</pVariable><Formula>S*2</Formula></IntSwissKnife>
</RegisterDescription>)";

class cMap
{
public:
    cMap()
    {
        // Retained takes a reference that the destructor gives back. Without it, draining the pool
        // in the middle of a benchmark could free the runtime and the port while they are in use.
        mRuntime = llk::Retained(cRuntime::New(false));
        mPort = llk::Retained(test::cTestPort::New());
        mRuntime->Prepare();
        mRuntime->Load(kDescription, false, nullptr, false);
        mRuntime->AddPort("Device", mPort);
        mRuntime->Finalize();
        // Poked straight into the port, past the runtime's cache, and so done before the first
        // Read can store a copy.
        mPort->PokeU32(0x100, 640);
        mPort->PokeU32(0x104, 480);
    }
    ~cMap()
    {
        mRuntime->Release();
        mPort->Release();
    }
    // The name is looked up on each call, so the lookup is part of the measured time. The value is
    // left to the caller's autorelease pool. A read that gives no value returns 0, the same as a
    // real zero.
    int64_t Read(const char* name)
    {
        cValue* value = nullptr;
        mRuntime->FindNode(name, true)->GetValue(mRuntime, &value, nullptr);
        return value != nullptr ? value->GetInt64() : 0;
    }

    cRuntime* mRuntime = nullptr;
    test::cTestPort* mPort = nullptr;
};

void CachedIntegerRead(benchmark::State& state)
{
    llk::cAutoreleasePool pool;
    cMap map;
    for (auto _ : state)
        benchmark::DoNotOptimize(map.Read("Width"));
}
BENCHMARK(CachedIntegerRead);

void SwissKnifeChainRead(benchmark::State& state)
{
    llk::cAutoreleasePool pool;
    cMap map;
    int64_t rounds = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(map.Read("Chain"));
        // The pool takes the values each evaluation makes; drain it now and then.
        if (++rounds % 1024 == 0) {
            // Timing is paused so that freeing 1024 rounds of values does not count as read time.
            state.PauseTiming();
            pool.Drain();
            state.ResumeTiming();
        }
    }
}
BENCHMARK(SwissKnifeChainRead);

} // namespace

BENCHMARK_MAIN();
