// lrx::FeaturePersistence::SettingsXmlFileSerializer: writes a module settings document (root
// "ModuleSettings") with TinyXML. The document is built in memory and written to the file in one
// step by EndDocument, through a temporary file renamed over it; a writer destroyed before that
// writes nothing. Numbers are formatted under
// the calling thread's locale (the feature persistence switches it to POSIX).
//
// Threads: one at a time. Throws InvalidCallSequenceError, FileError, std::runtime_error
// ("invalid persist type") and std::bad_alloc.
#pragma once

#include "SettingsSerializer.h"

#include <memory>
#include <string>
#include <vector>

class TiXmlDocument;
class TiXmlElement;

namespace lrx::FeaturePersistence {

class SettingsXmlFileSerializer final : public SettingsSerializer
{
public:
    SettingsXmlFileSerializer(Logging::Logger* logger, const char* filePath);
    ~SettingsXmlFileSerializer() override;

    void BeginDocument() override;
    void EndDocument() override;
    void WriteSettings(const LrxFeaturePersistSettings& settings) override;
    void BeginTransportLayer(const LrxTransportLayerInfo& info) override;
    void EndTransportLayer() override;
    void BeginInterface(const LrxInterfaceInfo& info) override;
    void EndInterface() override;
    void BeginCameraInfo(const LrxCameraInfo& info) override;
    void EndCameraInfo() override;
    void BeginLocalDevice() override;
    void EndLocalDevice() override;
    void BeginRemoteDevice() override;
    void EndRemoteDevice() override;
    void BeginStream(const char* id) override;
    void EndStream() override;
    void BeginEnumSelectorGroup(const char* name, const char* entry) override;
    void BeginIntSelectorGroup(const char* name, int64_t value) override;
    void BeginFloatSelectorGroup(const char* name, double value) override;
    void BeginStringSelectorGroup(const char* name, const char* value) override;
    void BeginBoolSelectorGroup(const char* name, bool value) override;
    void EndSelectorGroup() override;
    void WriteIntFeature(const char* name, int64_t value) override;
    void WriteBoolFeature(const char* name, bool value) override;
    void WriteFloatFeature(const char* name, double value) override;
    void WriteEnumFeature(const char* name, const char* entry) override;
    void WriteStringFeature(const char* name, const char* value) override;
    void WriteIgnoredFeatures(const LrxFeatureInfo* const* begin, const LrxFeatureInfo* const* end) override;

private:
    // Checks that a document exists and the stack holds exactly the root and `inner` (outermost
    // first), throwing `failure` otherwise.
    void RequireOpen(std::initializer_list<const char*> inner, const std::string& failure) const;
    bool TopIsContent() const;
    TiXmlElement* Open(const char* name);
    void Close(std::initializer_list<const char*> inner, const char* name);
    void BeginModule(const char* name);
    void BeginSelectorGroup(const char* name, const char* type, const std::string& value);
    void WriteFeature(const char* name, const std::string& value, const char* type);

    std::string mPath;
    std::unique_ptr<TiXmlDocument> mDocument;
    std::vector<TiXmlElement*> mStack;
    bool mSettingsWritten = false;
};

} // namespace lrx::FeaturePersistence
