// lrx::cLoadSaveSettingsProxy: what one LrxCameraSettingsSave or LrxCameraSettingsLoad call
// holds. It owns the call's worker (cLoadSaveSettings) and forwards every operation to it
// unchanged, so that the exports see one narrow front and never the worker's internals.
//
// Ownership: New returns an autoreleased proxy, or null when its worker cannot be made; the
// proxy retains the worker. Lists, objects and XML elements keep the ownership the worker's
// operations give them. Threads: bound to the settings call that made it; takes no lock.
// Codes: those of the worker's operations (LoadSaveSettings.h).
#pragma once

#include "ClassCodes.h"
#include "LoadSaveSettings.h"
#include "llk/Object.h"

namespace lrx {

class cLoadSaveSettingsProxy : public llk::pObject
{
    friend struct llk::tFactory;

public:
    static cLoadSaveSettingsProxy* New();
    ~cLoadSaveSettingsProxy() override;
    uint32_t Init() override;
    uint32_t ClassCode() const override { return kClassLoadSaveSettingsProxy; }
    const char* ClassName() const override { return "cLoadSaveSettingsProxy"; }
    // Borrowed; lives as long as the proxy.
    cLoadSaveSettings* Worker() const { return mWorker; }

    // Save and load.
    void SetSettings(const LrxFeaturePersistSettings& record) { mWorker->SetSettings(record); }
    const LrxFeaturePersistSettings& GetSettings() const { return mWorker->GetSettings(); }
    void SetLog(llk::cLogFile* file, int32_t level, const char* name) { mWorker->SetLog(file, level, name); }
    tSettingsLog& Log() { return mWorker->Log(); }
    int32_t SetDeviceInformation(pSettingsCamera* camera, const char* id, const char* model)
    {
        return mWorker->SetDeviceInformation(camera, id, model);
    }
    int32_t GetDeviceFeatureList() { return mWorker->GetDeviceFeatureList(); }
    int32_t CreateFeatureBlackList() { return mWorker->CreateFeatureBlackList(); }
    int32_t CreateFeatureObjectMap() { return mWorker->CreateFeatureObjectMap(); }
    int32_t HasFileExtension(const char* path, const char* extension, bool* flag)
    {
        return mWorker->HasFileExtension(path, extension, flag);
    }
    void PrintSummary() { mWorker->PrintSummary(); }
    int32_t PrintList(llk::cObjectList* list) { return mWorker->PrintList(list); }
    int32_t ContainsText(const char* text, const char* pattern, bool* contains) const
    {
        return mWorker->ContainsText(text, pattern, contains);
    }
    pSettingsCamera* GetCameraHandle() const { return mWorker->GetCameraHandle(); }
    void SetCameraHandle(pSettingsCamera* camera) { mWorker->SetCameraHandle(camera); }

    // Save.
    int32_t CreateIgnoredFeatureList() { return mWorker->CreateIgnoredFeatureList(); }
    uint32_t GetFeatureCount() const { return mWorker->GetFeatureCount(); }
    llk::cObjectList* GetIgnoredFeatureList() const { return mWorker->GetIgnoredFeatureList(); }
    TiXmlElement* WriteSettingsNode() { return mWorker->WriteSettingsNode(); }
    int32_t CreateObjectLists(llk::cObjectList* features, llk::cObjectList* selectors)
    {
        return mWorker->CreateObjectLists(features, selectors);
    }
    int32_t RemoveRedundancyFeatures(llk::cObjectList* selectors, llk::cObjectList* features)
    {
        return mWorker->RemoveRedundancyFeatures(selectors, features);
    }
    TiXmlElement* CreateFeatureObjectXmlNode(llk::cObjectList* features)
    {
        return mWorker->CreateFeatureObjectXmlNode(features);
    }
    TiXmlElement* CreateFeatureSelectorXmlNode(llk::cObjectList* selectors)
    {
        return mWorker->CreateFeatureSelectorXmlNode(selectors);
    }
    TiXmlElement* CreateIgnoredFeatureXmlNode(llk::cObjectList* ignored)
    {
        return mWorker->CreateIgnoredFeatureXmlNode(ignored);
    }

    // Load.
    int32_t CreateObjectLists(TiXmlDocument* document, llk::cObjectList* features, llk::cObjectList* selectors)
    {
        return mWorker->CreateObjectLists(document, features, selectors);
    }
    int32_t LoadListToDevice(llk::cObjectList* list, bool* written) { return mWorker->LoadListToDevice(list, written); }

private:
    cLoadSaveSettingsProxy() = default;

    cLoadSaveSettings* mWorker = nullptr; // retained
};

} // namespace lrx
