// The visitor of a settings load run: sets selectors as their groups open and writes the values
// that differ from the document, counting modifications; in the check pass it counts without
// writing plain values. Lives through all passes of one run on the actor's worker.
#pragma once

#include "SelectorMap.h"
#include "SettingsDeserializer.h"

#include <set>
#include <string>
#include <unordered_map>

namespace lrx::FeaturePersistence {

class DeserializationVisitor final : public SettingsDeserializer::ModuleVisitor
{
public:
    // features, map and logger are borrowed; moduleKind is the actor's class code.
    DeserializationVisitor(IFeatures* features, const SelectorMap& map, Logging::Logger* logger, uint32_t moduleKind);

    void OnTransportLayer(const char*, const char*) override {}
    void OnInterface(const char*, uint32_t) override {}
    bool OnLocalDevice(const char* cameraId, const char* model) override;
    bool OnRemoteDevice(const char* cameraId, const char* model) override;
    void OnStream(const char*) override {}
    bool OnBoolSelectorGroup(const char* name, bool value) override;
    bool OnEnumSelectorGroup(const char* name, const char* entry) override;
    bool OnIntSelectorGroup(const char* name, int64_t value) override;
    void OnSelectorGroupEnd() override;
    void OnBoolFeature(const char* name, bool value) override;
    void OnEnumFeature(const char* name, const char* entry) override;
    void OnFloatFeature(const char* name, double value) override;
    void OnIntFeature(const char* name, int64_t value) override;
    void OnStringFeature(const char* name, const char* value) override;
    void OnIgnoredFeature(const char*, uint32_t) override {}
    void OnModuleEnd() override {}

    // Writing pass (true) or check pass.
    bool apply = true;
    uint32_t modifications = 0;

private:
    struct Entry
    {
        SelectorNode* node;
        size_t unsetSelectors;
    };
    template <class Set> bool OpenGroup(const char* name, uint32_t type, Set set);
    // The entry of a value element that may be compared, or null after logging why not.
    Entry* ValueEntry(const char* name, uint32_t type);
    template <class Set> void WriteSelector(const char* name, Set set);
    template <class Differs, class Set> void Compare(const char* name, Differs differs, Set set);
    template <class Differs, class Set> void OnValue(const char* name, uint32_t type, Differs differs, Set set);
    void Problem(const char* format, const char* name);

    IFeatures* mFeatures;
    Logging::Logger* mLogger;
    uint32_t mModuleKind;
    std::unordered_map<std::string_view, Entry> mNames;
    std::vector<Entry*> mScopes;
    std::set<std::string> mReportedSelectors;
    std::set<std::string> mReportedMissing;
    std::string mBuffer;
};

} // namespace lrx::FeaturePersistence
