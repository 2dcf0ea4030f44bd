// lrx::FeaturePersistence::SettingsXmlFileDomDeserializer: reads, parses and validates a whole
// module settings document at creation, then hands out its modules in document order. Numbers
// are parsed under the calling thread's locale (the feature persistence switches it to POSIX).
//
// Throws at creation: FileError (cannot be opened, read or parsed), lrx::LrxError 103 (structure,
// "SettingsStruct" or module attributes), std::bad_alloc. Threads: one at a time.
#pragma once

#include "SettingsDeserializer.h"

#include <memory>

class TiXmlDocument;
class TiXmlElement;

namespace lrx::Logging {
class Logger;
}

namespace lrx::FeaturePersistence {

class SettingsXmlFileDomDeserializer final : public SettingsDeserializer
{
public:
    // logger: borrowed, outlives the reader.
    SettingsXmlFileDomDeserializer(Logging::Logger* logger, const char* filePath);
    ~SettingsXmlFileDomDeserializer() override;

    const ModuleData& CurrentModule() const override { return mModule; }
    void VisitCurrentModule(ModuleVisitor* visitor) override;
    void NextModule() override;
    void FirstModule() override;
    uint32_t MaxIterations() const override { return mMaxIterations; }

    // Module kind bits found in the document (the module persist flags' values).
    uint32_t ModuleKinds() const { return mModuleKinds; }

private:
    void Validate();
    void ValidateSettings(const TiXmlElement* settings);
    void ValidateModules();
    void VisitContent(const TiXmlElement* parent, ModuleVisitor* visitor);
    void VisitChildren(const TiXmlElement* parent, ModuleVisitor* visitor);

    Logging::Logger* mLogger;
    uint32_t mPersistType = 0;
    uint32_t mMaxIterations = 0;
    uint32_t mLoggingLevel = 0;
    uint32_t mModuleKinds = 0;
    std::unique_ptr<TiXmlDocument> mDocument;
    const TiXmlElement* mSettings = nullptr;
    const TiXmlElement* mCurrent = nullptr;
    ModuleData mModule;
};

} // namespace lrx::FeaturePersistence
