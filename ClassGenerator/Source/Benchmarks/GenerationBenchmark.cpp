// Generating a class for n features whose names all turn into one identifier
// ("Gain!", "Gain#", ... all become "Gain_"), next to the same for n features
// of distinct names, the reference: the time per feature should stay within a
// small factor of the reference's as n grows (the complexity fits report it).
#include "ClassApiSimulator/SimulatedSystem.h"
#include "CppTemplateProcessor.h"
#include "FeatureInfos.h"
#include "LorixCPP/LorixCPP.h"

#include <QString>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using KPX::LrxAPI::LorixSystem;
using KPX::LrxAPI::Simulator::SimulatedSystem;

// The features of a simulated camera with count integers named by name(i).
template <class Name>
FeatureInfos ReadFeatures(int count, Name name)
{
    auto system = std::make_shared<SimulatedSystem>();
    auto camera = SimulatedSystem::MakeCamera("BENCH-1");
    for (int i = 0; i < count; ++i)
        camera->AddInteger(name(i).toStdString(), 0, 0, 1, 1, "Gains");
    system->Plug(camera);
    FeatureInfos infos;
    KPX::LrxAPI::CameraPtr opened;
    if (LorixSystem::GetInstance().Startup(system) != LrxErrorSuccess ||
        LorixSystem::GetInstance().OpenCameraByID("BENCH-1", LrxAccessModeFull, opened) != LrxErrorSuccess ||
        infos.Create(opened) != LrxErrorSuccess)
        infos = FeatureInfos();
    if (opened)
        opened->Close();
    LorixSystem::GetInstance().Shutdown();
    return infos;
}

template <class Name>
void Generate(benchmark::State& state, Name name)
{
    const int count = static_cast<int>(state.range(0));
    const FeatureInfos infos = ReadFeatures(count, name);
    if (infos.m_featuresByCategory.empty()) {
        state.SkipWithError("the simulated camera's features could not be read");
        return;
    }
    QTemporaryDir dir;
    CppOptions options;
    options.className = QStringLiteral("Bench");
    options.headerFileName = QStringLiteral("Bench.h");
    options.sourceFileName = QStringLiteral("Bench.cpp");
    options.headerTemplatePath = QStringLiteral(TEMPLATE_DIR "/CppTemplate.h");
    options.sourceTemplatePath = QStringLiteral(TEMPLATE_DIR "/CppTemplate.cpp");
    for (auto _ : state)
        CppTemplateProcessor(options, {}).Run(dir.path(), true, infos);
    state.SetComplexityN(count);
    // Seconds per feature.
    state.counters["per_feature"] =
        benchmark::Counter(count, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void CollidingNames(benchmark::State& state)
{
    static const QString punctuation = QStringLiteral(" !\"#$%&'()*+,-./:;<=>?@[\\]^`{|}~");
    Generate(state, [](int i) {
        return QStringLiteral("Gain") + punctuation[i % 32] + punctuation[i / 32 % 32] + punctuation[i / 1024 % 32];
    });
}

void DistinctNames(benchmark::State& state)
{
    Generate(state, [](int i) { return QStringLiteral("Gain") + QString::number(i) + QStringLiteral("x"); });
}

} // namespace

BENCHMARK(DistinctNames)->Arg(500)->Arg(1000)->Arg(2000)->Arg(4000)->Arg(10270)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(CollidingNames)->Arg(500)->Arg(1000)->Arg(2000)->Arg(4000)->Arg(10270)->Unit(benchmark::kMillisecond)->Complexity();

BENCHMARK_MAIN();
