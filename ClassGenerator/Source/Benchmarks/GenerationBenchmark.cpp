// Generating a class for n features whose names all turn into one identifier
// ("Gain!", "Gain#", ... all become "Gain_"), next to the same for n features
// of distinct names, the reference: the time per feature should stay within a
// small factor of the reference's as n grows (the complexity fits report it);
// and one feature whose name holds a run of n combining marks.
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

// Generates the class for count features named by name(i); the complexity is fitted to the
// benchmark's argument.
template <class Name>
void Generate(benchmark::State& state, int count, Name name)
{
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
    state.SetComplexityN(state.range(0));
    // Seconds per feature.
    state.counters["per_feature"] =
        benchmark::Counter(count, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

template <class Name>
void Generate(benchmark::State& state, Name name)
{
    Generate(state, static_cast<int>(state.range(0)), name);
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

// One feature whose name holds a run of n combining marks of two classes in turn, which composing
// puts in order: the time should grow with n, not with its square.
void RunOfMarks(benchmark::State& state)
{
    const int marks = static_cast<int>(state.range(0));
    Generate(state, 1, [marks](int) {
        QString name = QStringLiteral("Gain");
        for (int i = 0; i < marks; ++i)
            name += QChar(i % 2 ? 0x0316 : 0x0301);
        return name;
    });
}

} // namespace

BENCHMARK(DistinctNames)->Arg(500)->Arg(1000)->Arg(2000)->Arg(4000)->Arg(10270)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(CollidingNames)->Arg(500)->Arg(1000)->Arg(2000)->Arg(4000)->Arg(10270)->Unit(benchmark::kMillisecond)->Complexity();

BENCHMARK(RunOfMarks)->Arg(4000)->Arg(16000)->Arg(64000)->Unit(benchmark::kMillisecond)->Complexity();

BENCHMARK_MAIN();
