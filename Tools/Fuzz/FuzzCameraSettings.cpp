// Camera settings files, loaded into a camera whose features live in memory (the settings tests'
// camera: selectors, look-up tables, every value type).
#include "CameraSettings.h"
#include "SettingsTestSupport.h"
#include "llk/AutoreleasePool.h"
#include "llk/Object.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

using namespace lrx;

namespace {

// One private file, rewritten for every input.
const std::string& SettingsPath()
{
    static const std::string path = [] {
        char directory[] = "/tmp/lorix-fuzz-settings-XXXXXX";
        const char* made = mkdtemp(directory);
        return std::string(made ? made : "/tmp") + "/settings.xml";
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    llk::cAutoreleasePool pool;
    test::MemoryDelegate memory;
    memory.description_ = test::SettingsDescription();
    int32_t code = -1;
    cFeatures* features = test::MakeFeatures(&memory, &code);
    if (features == nullptr || code != 0)
        std::abort(); // the fixed description always loads
    test::FeaturesCamera camera(features);
    tSettingsCameraIdentity identity;
    identity.cameraId = "CAM-1";
    identity.cameraName = "Camera";
    identity.modelName = "SettingsCamera";
    identity.interfaceId = "IF-1";
    identity.serialNumber = "0001";
    FILE* file = std::fopen(SettingsPath().c_str(), "wb");
    if (file == nullptr)
        return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    LrxFeaturePersistSettings record{0, 3, 1};
    LoadCameraSettings(&camera, identity, SettingsPath().c_str(), &record, nullptr);
    return 0;
}
