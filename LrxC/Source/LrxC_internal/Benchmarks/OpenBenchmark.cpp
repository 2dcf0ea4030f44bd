// Opening a camera whose description grows (OpenBenchmark.h): libLrxC.so, started with the test
// producer named in its start-up list.
#include "LrxC.h"

#include <OpenBenchmark.h>
#include <fstream>

namespace {

LrxHandle gCamera = 0;

const testproducer::tLibraryCalls kCalls = {
    [](const std::filesystem::path& directory) {
        const std::filesystem::path configuration = directory / "LrxC.xml";
        std::ofstream(configuration)
            << "<Settings><TlLoading><TlVendor vendor-type='*' active='true'/></TlLoading></Settings>";
        const std::string list = configuration.string() + ":" + (directory / "TestProducerU3V.cti").string();
        return LrxStartup(list.c_str()) == 0;
    },
    [] { return LrxCameraOpen("DEV_TP0003", LrxAccessModeExclusive, &gCamera) == 0; },
    [] {
        if (gCamera != 0)
            LrxCameraClose(gCamera);
        gCamera = 0;
        LrxShutdown();
    },
};

} // namespace

int main(int argc, char** argv)
{
    return testproducer::RunOpeningBenchmarks(argc, argv, TP_DIR, kCalls);
}
