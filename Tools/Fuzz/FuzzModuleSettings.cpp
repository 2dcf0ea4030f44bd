// Module settings files through the settings reader: validation at creation, then every module
// walked twice and its content reported to a visitor that accepts every group.
#include "LrxError.h"
#include "SettingsErrors.h"
#include "SettingsLogger.h"
#include "SettingsXmlFileDomDeserializer.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

using namespace lrx::FeaturePersistence;

// Drops each message unformatted, so the errors that malformed files cause do not flood the
// output.
class tQuietLogger : public lrx::Logging::Logger
{
public:
    void Log(uint32_t, const char*, va_list) override {}
};

class tAcceptingVisitor : public SettingsDeserializer::ModuleVisitor
{
public:
    void OnTransportLayer(const char*, const char*) override {}
    void OnInterface(const char*, uint32_t) override {}
    bool OnLocalDevice(const char*, const char*) override { return true; }
    bool OnRemoteDevice(const char*, const char*) override { return true; }
    void OnStream(const char*) override {}
    bool OnBoolSelectorGroup(const char*, bool) override { return true; }
    bool OnEnumSelectorGroup(const char*, const char*) override { return true; }
    bool OnIntSelectorGroup(const char*, int64_t) override { return true; }
    void OnSelectorGroupEnd() override {}
    void OnBoolFeature(const char*, bool) override {}
    void OnEnumFeature(const char*, const char*) override {}
    void OnFloatFeature(const char*, double) override {}
    void OnIntFeature(const char*, int64_t) override {}
    void OnStringFeature(const char*, const char*) override {}
    void OnIgnoredFeature(const char*, uint32_t) override {}
    void OnModuleEnd() override {}
};

const std::string& File()
{
    // Made once per process and reused. mkstemp writes the final name over the X characters, so it
    // needs a writable array; the descriptor is closed at once because the file is later opened by
    // name.
    static const std::string path = [] {
        char name[] = "/tmp/lorix-fuzz-settings-XXXXXX";
        const int descriptor = mkstemp(name);
        if (descriptor >= 0)
            close(descriptor);
        return std::string(name);
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Opening with "wb" empties the file, so a short input keeps no tail of a longer one before
    // it.
    FILE* out = std::fopen(File().c_str(), "wb");
    if (!out)
        return 0;
    std::fwrite(data, 1, size, out);
    // Closing flushes the buffered bytes, which must be in the file before the reader opens it by
    // name.
    std::fclose(out);
    tQuietLogger logger;
    tAcceptingVisitor visitor;
    try {
        SettingsXmlFileDomDeserializer reader(&logger, File().c_str());
        // The second pass starts again from FirstModule on the same reader, so it also covers
        // rewinding after a complete walk.
        for (int pass = 0; pass < 2; ++pass) {
            // A kind of kNone marks the end. It is tested before each visit, so a file without
            // modules visits nothing.
            for (reader.FirstModule(); reader.CurrentModule().kind != SettingsDeserializer::ModuleData::kNone;
                 reader.NextModule()) {
                // An LrxError from one module skips only the rest of that module, and the walk
                // goes on to the next. A FileError, or an LrxError from creating or moving the
                // reader, reaches the outer handlers and ends both passes.
                try {
                    reader.VisitCurrentModule(&visitor);
                } catch (const lrx::LrxError&) {
                }
            }
        }
    } catch (const lrx::LrxError&) {
    } catch (const FileError&) {
    }
    return 0;
}
