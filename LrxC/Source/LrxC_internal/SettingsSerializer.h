// lrx::FeaturePersistence::SettingsSerializer: the writer of a module settings document. Every
// Begin opens an element below the innermost open one and every End closes it; the value
// operations add leaf elements. A call in a wrong order throws InvalidCallSequenceError; nothing
// reaches the file before EndDocument. Knows nothing of features or GenTL.
//
// Threads: one at a time (the caller's, or an actor's worker while the caller waits).
#pragma once

#include "LrxC.h"

#include <cstddef>
#include <cstdint>

namespace lrx::Logging {
class Logger;
}

namespace lrx::FeaturePersistence {

class SettingsSerializer
{
public:
    // logger: borrowed, outlives the writer.
    explicit SettingsSerializer(Logging::Logger* logger) : mLogger(logger) {}
    virtual ~SettingsSerializer() = default;
    SettingsSerializer(const SettingsSerializer&) = delete;
    SettingsSerializer& operator=(const SettingsSerializer&) = delete;

    virtual void BeginDocument() = 0;
    // Writes the file; FileError when it cannot be opened or written.
    virtual void EndDocument() = 0;
    // Persist type, max iterations and logging level; the module flags are not written.
    virtual void WriteSettings(const LrxFeaturePersistSettings& settings) = 0;
    virtual void BeginTransportLayer(const LrxTransportLayerInfo& info) = 0;
    virtual void EndTransportLayer() = 0;
    virtual void BeginInterface(const LrxInterfaceInfo& info) = 0;
    virtual void EndInterface() = 0;
    virtual void BeginCameraInfo(const LrxCameraInfo& info) = 0;
    virtual void EndCameraInfo() = 0;
    virtual void BeginLocalDevice() = 0;
    virtual void EndLocalDevice() = 0;
    virtual void BeginRemoteDevice() = 0;
    virtual void EndRemoteDevice() = 0;
    virtual void BeginStream(const char* id) = 0;
    virtual void EndStream() = 0;
    virtual void BeginEnumSelectorGroup(const char* name, const char* entry) = 0;
    virtual void BeginIntSelectorGroup(const char* name, int64_t value) = 0;
    virtual void BeginFloatSelectorGroup(const char* name, double value) = 0;
    virtual void BeginStringSelectorGroup(const char* name, const char* value) = 0;
    virtual void BeginBoolSelectorGroup(const char* name, bool value) = 0;
    virtual void EndSelectorGroup() = 0;
    virtual void WriteIntFeature(const char* name, int64_t value) = 0;
    virtual void WriteBoolFeature(const char* name, bool value) = 0;
    virtual void WriteFloatFeature(const char* name, double value) = 0;
    virtual void WriteEnumFeature(const char* name, const char* entry) = 0;
    virtual void WriteStringFeature(const char* name, const char* value) = 0;
    // One element per record, in range order, from name and data type.
    virtual void WriteIgnoredFeatures(const LrxFeatureInfo* const* begin, const LrxFeatureInfo* const* end) = 0;

    Logging::Logger* Logger() const { return mLogger; }

private:
    Logging::Logger* mLogger;
};

} // namespace lrx::FeaturePersistence
