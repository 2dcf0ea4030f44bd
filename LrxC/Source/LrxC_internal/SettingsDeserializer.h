// lrx::FeaturePersistence::SettingsDeserializer: the reader of a module settings document. It
// stands on one module element at a time and reports that element's content to a ModuleVisitor;
// it applies nothing itself. Format errors are lrx::LrxError with code 103.
//
// Threads: one at a time (the caller's, or an actor's worker while the caller waits).
#pragma once

#include <cstdint>
#include <string>

namespace lrx::FeaturePersistence {

class SettingsDeserializer
{
public:
    // The module element the reader stands on.
    struct ModuleData
    {
        enum eKind { kNone, kTransportLayer, kInterface, kCamera, kStream };
        eKind kind = kNone;
        std::string id;
        std::string model;          // transport layer, camera
        uint32_t interfaceType = 0; // interface
        bool hasLocalDevice = false;  // camera: the whole document holds a "LocalDevice"
        bool hasRemoteDevice = false; // camera: the whole document holds a "RemoteDevice"
    };

    // Receives the content of one module element. Texts are valid only during the call. The
    // bool answers say whether the reader is to visit the element's content.
    class ModuleVisitor
    {
    public:
        virtual ~ModuleVisitor() = default;
        virtual void OnTransportLayer(const char* id, const char* model) = 0;
        virtual void OnInterface(const char* id, uint32_t interfaceType) = 0;
        virtual bool OnLocalDevice(const char* cameraId, const char* model) = 0;
        virtual bool OnRemoteDevice(const char* cameraId, const char* model) = 0;
        virtual void OnStream(const char* id) = 0;
        virtual bool OnBoolSelectorGroup(const char* name, bool value) = 0;
        virtual bool OnEnumSelectorGroup(const char* name, const char* entry) = 0;
        virtual bool OnIntSelectorGroup(const char* name, int64_t value) = 0;
        virtual void OnSelectorGroupEnd() = 0;
        virtual void OnBoolFeature(const char* name, bool value) = 0;
        virtual void OnEnumFeature(const char* name, const char* entry) = 0;
        virtual void OnFloatFeature(const char* name, double value) = 0;
        virtual void OnIntFeature(const char* name, int64_t value) = 0;
        virtual void OnStringFeature(const char* name, const char* value) = 0;
        virtual void OnIgnoredFeature(const char* name, uint32_t dataType) = 0;
        virtual void OnModuleEnd() = 0;
    };

    virtual ~SettingsDeserializer() = default;
    // Valid until the next NextModule or FirstModule.
    virtual const ModuleData& CurrentModule() const = 0;
    // Throws lrx::LrxError (103) at a faulty content element; the elements before it have been
    // reported already.
    virtual void VisitCurrentModule(ModuleVisitor* visitor) = 0;
    virtual void NextModule() = 0;
    virtual void FirstModule() = 0;
    // "Value" of "MaxIterations".
    virtual uint32_t MaxIterations() const = 0;
};

} // namespace lrx::FeaturePersistence
