// lrx::cLoadSaveSettings: the worker of one settings save or load. It holds the camera (reached
// only through pSettingsCamera), the camera's identity, the settings record, the camera's
// feature list, a map of its features by name, the features left out and the settings log.
//
// Save: CreateObjectLists(features, selectors) sorts the camera's features into plain features,
// selectors (with the values of their affected features under every selector value) and the
// ignored list; RemoveRedundancyFeatures drops plain features that selectors cover; the
// Create...XmlNode operations build the groups of the file.
// Load: CreateObjectLists(document, ...) turns a file into feature and selector objects (nothing
// is written to the camera); LoadListToDevice writes them in repeated passes.
//
// Ownership: New returns an autoreleased worker; lists, maps and objects it makes are
// autoreleased into the caller's pool; XML elements it builds are owned by the caller.
// Threads: bound to the one settings call that made it; takes no lock.
// Codes: 0; -7 a missing argument or prerequisite; -13 a failed creation or a malformed file;
// the codes of the camera's feature functions otherwise.
#pragma once

#include "LorixC.h"
#include "SettingsLog.h"
#include "SettingsObjects.h"
#include "llk/Object.h"

#include <cstdint>
#include <string>
#include <vector>

class TiXmlDocument;
class TiXmlElement;

namespace llk {
class cLogFile;
class cObjectList;
class cObjectMap;
} // namespace llk

namespace lrx {

class pSettingsCamera;

// The log texts of cLoadSaveSettings::SyncValue: compare failure (code, name), written (name),
// write failure (name).
struct tSyncTexts
{
    const char* compareFailed;
    const char* written;
    const char* writeFailed;
};

class cLoadSaveSettings : public llk::pObject
{
    friend struct llk::tFactory;

public:
    // Integer selectors with more values than this are saved for their first values only.
    static constexpr uint64_t kMaxSelectorValues = 4096;

    static cLoadSaveSettings* New();
    uint32_t ClassCode() const override { return kClassLoadSaveSettings; }
    const char* ClassName() const override { return "cLoadSaveSettings"; }

    // Shared by save and load.
    void SetSettings(const LrxFeaturePersistSettings& record);
    const LrxFeaturePersistSettings& GetSettings() const { return mSettings; }
    void SetLog(llk::cLogFile* file, int32_t level, const char* name) { mLog.Set(file, level, name); }
    tSettingsLog& Log() { return mLog; }
    int32_t SetDeviceInformation(pSettingsCamera* camera, const char* id, const char* model);
    int32_t GetDeviceFeatureList();
    uint32_t GetFeatureCount() const { return static_cast<uint32_t>(mInfos.size()); }
    int32_t CreateFeatureBlackList();
    int32_t CreateFeatureObjectMap();
    int32_t CreateIgnoredFeatureList();
    llk::cObjectList* GetIgnoredFeatureList() const { return mIgnored; }
    int32_t HasFileExtension(const char* path, const char* extension, bool* flag);
    int32_t ShallFeatureBeIgnored(const cBaseFeatureObject* feature, bool* ignore);
    int32_t GetDeviceFeatureValue(cFeatureObject* feature);
    int32_t GetDeviceStringValue(const char* name, std::string* value);
    void PrintSummary() { mLog.Summary(); }
    // The map's object of a camera feature (borrowed), or null.
    cFeatureObject* MapObject(const char* name) const;
    // The camera the worker reaches (borrowed), or null before SetDeviceInformation.
    pSettingsCamera* GetCameraHandle() const { return mCamera; }
    void SetCameraHandle(pSettingsCamera* camera) { mCamera = camera; }

    // Helpers (SettingsHelpers.cpp). A failed access query is no failure: both flags are false.
    int32_t GetFeatureAccess(const char* name, bool* readable, bool* writable);
    // The record's description and the camera's access rights in the object.
    int32_t CreateFeatureObject(const LrxFeatureInfo* info, cFeatureObject* feature);
    int32_t CreateSelectorObject(const LrxFeatureInfo* info, cFeatureSelectorObject* selector);
    int32_t IsOnBlackList(const char* name, bool* listed) const;
    int32_t AddToBlackList(const char* name);
    // Whether the list holds a string (llk::cString) equal to the text.
    int32_t ListContainsText(llk::cObjectList* list, const char* text, bool* contains) const;
    int32_t ContainsText(const char* text, const char* pattern, bool* contains) const;
    // The text without any occurrence of the pattern.
    int32_t RemoveText(const char* text, const char* pattern, std::string* result);
    // Append the object unless one of its class and name is there already: 0, -7, -13.
    int32_t AddFeatureToIgnoredList(cFeatureObject* feature);
    int32_t AddSelectorToIgnoredList(cFeatureSelectorObject* selector);
    int32_t AddNameToIgnoredList(cBaseFeatureObject* object);
    // The list's objects, with every selector's combinations, into the log: 0; -7 for an empty
    // or null list; -13 without a log file.
    int32_t PrintList(llk::cObjectList* list);

    // Save.
    TiXmlElement* WriteSettingsNode();
    int32_t CreateObjectLists(llk::cObjectList* features, llk::cObjectList* selectors);
    int32_t RemoveRedundancyFeatures(llk::cObjectList* selectors, llk::cObjectList* features);
    TiXmlElement* CreateFeatureObjectXmlNode(llk::cObjectList* features);
    TiXmlElement* CreateFeatureSelectorXmlNode(llk::cObjectList* selectors);
    TiXmlElement* CreateIgnoredFeatureXmlNode(llk::cObjectList* ignored);

    // Selector discovery (save).
    int32_t IsFeatureSelector(const char* name, bool* isSelector, cFeatureSelectorObject* selector);
    int32_t GetAffectedFeatureList(const char* name, std::vector<std::string>* names);
    int32_t GetEnumFeatureValueList(const char* name, std::vector<std::string>* entries);
    int32_t ShallFeatureBeIgnored(const cFeatureSelectorObject* selector, bool* ignore);
    // Integer selector: every value from minimum to maximum by the increment, at most
    // kMaxSelectorValues of them. Enumeration selector: every available entry.
    int32_t CreateSelectorObject(const std::vector<std::string>& affected, cFeatureSelectorObject* selector);
    int32_t CreateSelectorObject(const std::vector<std::string>& affected,
                                 const std::vector<std::string>& entries, cFeatureSelectorObject* selector);
    // Sets the selector value on the camera and reads the affected feature under it.
    int32_t CreateSelectorCombination(const cFeatureSelectorObject* selector, int64_t value,
                                      const std::string& affected, cFeatureSelectorCombination* combination);
    int32_t CreateSelectorCombination(const cFeatureSelectorObject* selector, const char* entry,
                                      const std::string& affected, cFeatureSelectorCombination* combination);

    // Load.
    int32_t CreateObjectLists(TiXmlDocument* document, llk::cObjectList* features,
                              llk::cObjectList* selectors);
    int32_t CreateFeatureObject(TiXmlElement* element, cFeatureObject* feature);
    int32_t CreateSelectorObject(TiXmlElement* element, cFeatureSelectorObject* selector);
    int32_t CreateSelectorCombination(TiXmlElement* element, const cFeatureSelectorObject* selector,
                                      cFeatureSelectorCombination* combination);
    // Writes a list of feature objects or of selector objects in passes: 0, or -7 for a null
    // list or one of other objects (an empty list is nothing to write: 0). `written` (may be
    // null) tells whether any value reached the camera.
    int32_t LoadListToDevice(llk::cObjectList* list, bool* written);
    int32_t CompareFeatureValues(const cFeatureObject* feature, bool* equal);
    int32_t LoadFeatureObjectToDevice(const cFeatureObject* feature);

private:
    cLoadSaveSettings() = default;

    bool IsOnBlackList(const std::string& name) const;
    int32_t AddObjectToIgnoredList(cBaseFeatureObject* object);
    int32_t FillFromInfo(const LrxFeatureInfo* info, cBaseFeatureObject* object, bool selector);
    bool IgnoredListHolds(uint32_t classCode, const std::string& name) const;
    void AddToIgnored(llk::pObject* object, const std::string& name, int32_t index);
    // The combination of one affected feature under the selector value now set on the camera;
    // `value` is the selector value object (its value already set). -13 when the affected
    // feature is unknown or read-only.
    int32_t FillCombination(const cFeatureSelectorObject* selector, cFeatureObject* value,
                            const std::string& affected, cFeatureSelectorCombination* combination);
    // The camera's feature named by a Feature or Selector element of a file, when it is to be
    // loaded and the element's type matches: 0; -13 otherwise (or the ignore check's code).
    int32_t MatchElement(TiXmlElement* element, bool selector, cFeatureObject** base, const char** name);
    // Compares the stored value with the camera's and writes it when it differs and is writable;
    // a difference clears `settled`, a write sets `progressed`. False when it ended with a warning.
    bool SyncValue(const cFeatureObject* feature, const char* name, const tSyncTexts& texts, bool* settled,
                   bool* progressed);
    // -7 with the first text for a null object or without camera, -13 with the second for a
    // feature without name; 0 otherwise.
    int32_t CheckFeatureArgument(const cFeatureObject* feature, const char* nullText, const char* nameText);
    // The checks both selector forms begin with (`entries` null for an integer selector).
    int32_t CheckSelectorArguments(const std::vector<std::string>& affected,
                                   const std::vector<std::string>* entries,
                                   const cFeatureSelectorObject* selector);
    // One combination of the selector value (`entry`, or `value` when it is null) with one affected
    // feature, appended to the list when it can be made: 0; -13 when the list cannot take it.
    int32_t AddCombination(llk::cObjectList* list, const cFeatureSelectorObject* selector, const char* entry,
                           int64_t value, const std::string& affected);
    // A new object for a selector value with the selector's description: 0, -7 or -13.
    int32_t NewSelectorValue(const cFeatureSelectorObject* selector,
                             const cFeatureSelectorCombination* combination, cFeatureObject** value);
    // Whether the affected feature can take part in a combination (known, valued, writable).
    bool AffectedUsable(const std::string& selector, const std::string& affected);
    // One pass over a list; progressed and settled as the passes need them.
    void LoadFeaturePass(llk::cObjectList* list, bool* settled, bool* progressed);
    void LoadSelectorPass(llk::cObjectList* list, bool* settled, bool* progressed);
    void LoadSelector(cFeatureSelectorObject* selector, bool* settled, bool* progressed);

    pSettingsCamera* mCamera = nullptr;
    std::string mCameraId;
    std::string mModelName;
    bool mHasSettings = false;
    LrxFeaturePersistSettings mSettings{2, 5, 4};
    std::vector<LrxFeatureInfo> mInfos;
    bool mHasInfos = false;
    std::vector<std::string> mBlackList;
    llk::cObjectMap* mMap = nullptr;      // retained
    llk::cObjectList* mIgnored = nullptr; // retained
    tSettingsLog mLog;

public:
    ~cLoadSaveSettings() override;
};

} // namespace lrx
