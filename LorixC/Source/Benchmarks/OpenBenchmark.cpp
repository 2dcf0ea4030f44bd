// Opening a camera whose description grows (OpenBenchmark.h): libLorixC.so, with the test
// producer found in the working directory. The feature map is built on a worker after the open;
// the opening ends when the feature list answers.
#include "LorixC.h"

#include <OpenBenchmark.h>
#include <chrono>
#include <thread>

namespace {

LrxHandle gCamera = nullptr;

bool FeaturesReady()
{
    // Bounded: a description that does not load never gives features.
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(30);
    while (std::chrono::steady_clock::now() < end) {
        uint32_t count = 0;
        if (LrxFeaturesList(gCamera, nullptr, 0, &count, sizeof(LrxFeatureInfo)) == 0 && count > 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

const testproducer::tLibraryCalls kCalls = {
    [](const std::filesystem::path&) { return LrxStartup() == 0; },
    [] { return LrxCameraOpen("DEV_TP0003", LrxAccessModeFull, &gCamera) == 0 && FeaturesReady(); },
    [] {
        if (gCamera != nullptr)
            LrxCameraClose(gCamera);
        gCamera = nullptr;
        LrxShutdown();
    },
};

} // namespace

int main(int argc, char** argv)
{
    return testproducer::RunOpeningBenchmarks(argc, argv, TP_DIR, kCalls);
}
