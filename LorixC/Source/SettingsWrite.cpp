// The worker's writing of stored values to the camera: repeated passes that compare every value
// with the camera's and write those that differ, until a pass has nothing left to write.
#include "LoadSaveSettings.h"
#include "SettingsCamera.h"
#include "SettingsFormat.h"
#include "llk/ObjectList.h"

namespace lrx {

namespace {

// The type as the log lines of writing name it.
const char* TypeWord(uint32_t type)
{
    // The default covers LrxFeatureDataBool. LoadFeatureObjectToDevice returns before its log
    // lines for types it cannot write, so from there no other type reaches this branch.
    switch (type) {
    case LrxFeatureDataInt:
        return "integer";
    case LrxFeatureDataFloat:
        return "float";
    case LrxFeatureDataEnum:
        return "enumeration";
    case LrxFeatureDataString:
        return "string";
    default:
        return "boolean";
    }
}

// These are format strings with fixed arguments: the comparison text takes the error code and then
// the name, the other two take the name alone. A changed text must keep the same placeholders in
// the same order.
const tSyncTexts kFeatureTexts = {
    "Could not compare current feature value with value of device. Feature will be skipped...[error: %i, %s]",
    "Feature value was written to device...[%s].",
    "Could not load feature value to device. Feature will be skipped...[%s]"};
// LoadSelector passes the selector's name with these texts, so the log lines name the selector and
// not the affected feature.
const tSyncTexts kAffectedTexts = {
    "Could not compare current feature value with value of device. Feature was skipped...[error: %i, %s]",
    "Selector and its values were written to device...[%s].",
    "Could not load affected feature value of current selector combination to device...[%s]"};

} // namespace

// Compares one feature with the camera and writes it if it differs. The result is false when the
// comparison or the write failed, which makes the caller go on to its next entry. The two flags
// are only ever moved one way, settled to false and progressed to true, so one pair can gather the
// outcome of a whole pass.
bool cLoadSaveSettings::SyncValue(const cFeatureObject* feature, const char* name, const tSyncTexts& texts,
                                  bool* settled, bool* progressed)
{
    bool equal = false;
    const int32_t code = CompareFeatureValues(feature, &equal);
    // A failed comparison leaves both flags alone, so a feature that cannot be compared does not
    // by itself ask for another pass.
    if (code != 0) {
        mLog.Warning(texts.compareFailed, code, name);
        return false;
    }
    if (equal) {
        mLog.Info("Feature values are equal. No writing necessary...[%s]", name);
        return true;
    }
    *settled = false;
    // A differing feature without write access has already cleared settled but does not set
    // progressed. If nothing else was written in the pass, the loop in LoadListToDevice therefore
    // ends instead of retrying it.
    if (!feature->Writable())
        return true;
    // A failed write also leaves settled false, so the value is tried again in the next pass,
    // provided some other value was written in this one.
    if (LoadFeatureObjectToDevice(feature) != 0) {
        mLog.Warning(texts.writeFailed, name);
        return false;
    }
    mLog.Info(texts.written, name);
    *progressed = true;
    return true;
}

// Repeats passes because writing one value can make another one writable. Example: A is refused in
// pass 1 while B is written, A is written in pass 2, and pass 3 finds both equal and stops. Values
// that are skipped or refused only show up in the log; the result is an error only for a null list
// or a wrong kind of object.
int32_t cLoadSaveSettings::LoadListToDevice(llk::cObjectList* list, bool* written)
{
    mLog.Call("LoadListToDevice");
    if (list == nullptr) {
        mLog.Error("Bad Parameter. Invalid list of objects...[error: %i]", LrxErrorInvalidParameter);
        return LrxErrorInvalidParameter;
    }
    if (list->Count() == 0) {
        mLog.Info("Empty list of objects provided. Nothing to write...");
        return 0;
    }
    // The first entry alone decides which kind of pass runs. The passes check the class of each
    // entry again and skip those that do not fit. A null first entry gives the kind 0 instead of a
    // call through a null pointer.
    llk::pObject* first = list->First();
    const uint32_t kind = first != nullptr ? first->ClassCode() : 0;
    if (kind != kClassFeatureObject && kind != kClassFeatureSelectorObject) {
        mLog.Error("Invalid list provided. Unexpected object in list...[error: %i]",
                   LrxErrorInvalidParameter);
        return LrxErrorInvalidParameter;
    }
    mLog.Info("While loop considering max. iterations and ensuring all features have been updated to desired "
              "values...");
    mLog.Rule(0, '=', 143, true);
    // At least one pass runs: a setting of 0 or -3 becomes 1, while 5 stays 5.
    const int32_t passes = mSettings.maxIterations < 1 ? 1 : mSettings.maxIterations;
    for (int32_t pass = 0; pass < passes; ++pass) {
        mLog.Info("Iterate through given object list of type '%s'...",
                  kind == kClassFeatureObject ? "cFeatureObject" : "cFeatureSelectorObject");
        mLog.Rule(0, '=', 139);
        // Both flags start afresh in each pass, since a value that differed in the last pass may
        // be equal now.
        bool settled = true;
        bool progressed = false;
        if (kind == kClassFeatureObject)
            LoadFeaturePass(list, &settled, &progressed);
        else
            LoadSelectorPass(list, &settled, &progressed);
        mLog.Rule(3, '=', 139);
        // The flag is optional and is only ever set to true here, never cleared, so the caller has
        // to initialise it. It keeps a write from an early pass even if the last pass wrote
        // nothing.
        if (progressed && written != nullptr)
            *written = true;
        // Stops when the pass found no difference, or when it found some but could write none, as
        // another pass would then meet the same state again.
        if (settled || !progressed)
            break;
    }
    mLog.Rule(0, '=', 143, true);
    return 0;
}

void cLoadSaveSettings::LoadFeaturePass(llk::cObjectList* list, bool* settled, bool* progressed)
{
    for (uint32_t i = 0; i < list->Count(); ++i) {
        llk::pObject* object = list->ObjectAt(i);
        // The class code is what makes the static_cast below valid, so this check has to stay in
        // front of it.
        if (object == nullptr || object->ClassCode() != kClassFeatureObject) {
            mLog.Warning("Current feature object is invalid. Feature will be skipped...[index: %u]", i);
            continue;
        }
        auto* feature = static_cast<cFeatureObject*>(object);
        // The pointer is used until the end of this round, which relies on Name() handing out a
        // string that lives on in the feature.
        const char* name = feature->Name().c_str();
        if (feature->Name().empty()) {
            mLog.Warning("Could not retrieve feature name. Feature will be skipped...[index: %u]", i);
            continue;
        }
        // Must come before SyncValue. For a type outside its switch, CompareFeatureValues returns
        // 0 with equal left false and LoadFeatureObjectToDevice returns 0 as well, so a writable
        // feature of that kind would count as written in each pass and keep the loop running up to
        // its limit.
        if (settings::HasNoValue(feature->DataType())) {
            mLog.Warning(
                "Current feature object is of data type 'Command', 'Raw', 'None' or 'Unknown'. Feature will "
                "be skipped...[index: %u, %s]",
                i, name);
            continue;
        }
        // The comparison has to read the camera's value first, so a feature without read access is
        // left out even if it could be written.
        if (!feature->Readable()) {
            mLog.Warning("Current feature has no reading access. Feature will be skipped...[index: %u, %s]",
                         i, name);
            continue;
        }
        if (!SyncValue(feature, name, kFeatureTexts, settled, progressed))
            continue;
        mLog.Rule(3, '=', 119, false, static_cast<int32_t>(i));
    }
}

// Selector counterpart of LoadFeaturePass. The type is checked on the selector itself; the checks
// on access and the comparisons happen per combination in LoadSelector.
void cLoadSaveSettings::LoadSelectorPass(llk::cObjectList* list, bool* settled, bool* progressed)
{
    for (uint32_t i = 0; i < list->Count(); ++i) {
        llk::pObject* object = list->ObjectAt(i);
        if (object == nullptr || object->ClassCode() != kClassFeatureSelectorObject) {
            mLog.Warning("Current selector object is invalid. Feature will be skipped...[index: %u]", i);
            continue;
        }
        auto* selector = static_cast<cFeatureSelectorObject*>(object);
        if (settings::HasNoValue(selector->DataType())) {
            mLog.Warning(
                "Current feature object is of data type 'Command', 'Raw', 'None' or 'Unknown'. Feature will "
                "be skipped...[index: %u]",
                i);
            continue;
        }
        LoadSelector(selector, settled, progressed);
        mLog.Rule(3, '-', 119);
        mLog.Rule(3, '=', 119, false, static_cast<int32_t>(i));
    }
}

// For each combination, first sets the selector on the camera and then brings the affected feature
// to its stored value. The order matters because the camera reads and writes an affected feature
// for the entry currently selected. A combination that fails is skipped and the rest still run;
// after the loop the selector stays where the last write left it.
void cLoadSaveSettings::LoadSelector(cFeatureSelectorObject* selector, bool* settled, bool* progressed)
{
    const char* name = selector->Name().c_str();
    llk::cObjectList* combinations = selector->Combinations();
    if (combinations == nullptr) {
        mLog.Warning(
            "Selector combination list is invalid. Loading selector value to device was skipped...[%s]",
            name);
        return;
    }
    if (combinations->Count() == 0) {
        mLog.Warning(
            "Selector combination list is empty. Loading selector value to device was skipped...[%s]", name);
        return;
    }
    mLog.Debug("Iterate through selector combination list for selector...[%s, count: %u]", name,
               combinations->Count());
    mLog.Rule(3, '-', 119);
    for (uint32_t j = 0; j < combinations->Count(); ++j) {
        // The cast is made without a look at the class code, so the list must hold nothing but
        // cFeatureSelectorCombination objects or null.
        auto* combination = static_cast<cFeatureSelectorCombination*>(combinations->ObjectAt(j));
        if (combination == nullptr) {
            mLog.Warning(
                "Current selector combination object is invalid. Loading combination will be skipped...[%s]",
                name);
            continue;
        }
        cFeatureObject* value = combination->SelectorValue();
        cFeatureObject* affected = combination->Affected();
        if (value == nullptr) {
            mLog.Warning(
                "Selector value of current selector combination object is invalid. Loading combination will "
                "be skipped...[%s]",
                name);
            continue;
        }
        if (affected == nullptr) {
            mLog.Warning("Selector value of current selector combination object is invalid. Loading selector "
                         "combination will be skipped...[%s]",
                         name);
            continue;
        }
        if (!value->Readable()) {
            mLog.Warning("Selector is not readable. Loading selector combination will be skipped...[%s]",
                         name);
            continue;
        }
        // The selector's own comparison stays out of settled and progressed. With combinations for
        // entries X and Y, a pass ends on Y, so the next one must write X again; counting that as
        // a difference would keep the passes going although all affected values are equal.
        bool equal = false;
        const int32_t code = CompareFeatureValues(value, &equal);
        if (code != 0) {
            mLog.Warning(
                "Could not compare current feature value with value of device. Feature was skipped...[%s]",
                name);
            continue;
        }
        // Equal saves a write. If the write is refused, the combination is dropped, because the
        // affected value would otherwise go to whichever entry the camera still has selected.
        if (equal) {
            mLog.Info("Feature values are equal. No writing necessary...[%s]", name);
        } else if (value->Writable() && LoadFeatureObjectToDevice(value) != 0) {
            mLog.Warning("Could not load current selector value to device...[%s]", name);
            continue;
        }
        // Checked only after the selector has been set, as access to the affected feature can
        // depend on the selected entry.
        if (!affected->Readable())
            continue;
        if (!SyncValue(affected, name, kAffectedTexts, settled, progressed))
            continue;
        mLog.Rule(3, '-', 79, false, static_cast<int32_t>(j));
    }
}

// Shared entry check for comparing and writing. The null test comes first because the name is read
// from the feature afterwards. A missing feature or camera gives LrxErrorInvalidParameter, an
// empty name LrxErrorOther; the two texts let each caller word its own log line.
int32_t cLoadSaveSettings::CheckFeatureArgument(const cFeatureObject* feature, const char* nullText,
                                                const char* nameText)
{
    if (feature == nullptr) {
        mLog.Error("%s...[error: %i]", nullText, LrxErrorInvalidParameter);
        return LrxErrorInvalidParameter;
    }
    if (mCamera == nullptr) {
        mLog.Error("Bad Parameter. Invalid device handle...[error: %i]", LrxErrorInvalidParameter);
        return LrxErrorInvalidParameter;
    }
    if (feature->Name().empty()) {
        mLog.Error("%s...[error: %i]", nameText, LrxErrorOther);
        return LrxErrorOther;
    }
    return 0;
}

// Reads the camera's value by the feature's type and lets the feature object decide on equality.
// The content of equal counts only when the result is 0; after a failed argument check it has not
// been written at all.
int32_t cLoadSaveSettings::CompareFeatureValues(const cFeatureObject* feature, bool* equal)
{
    mLog.Call("CompareFeatureValues");
    // A null equal is passed on as a null feature, so one check covers both pointers and both give
    // the same error.
    const int32_t checked = CheckFeatureArgument(feature != nullptr && equal != nullptr ? feature : nullptr,
                                                 "Bad Parameter. Invalid feature object provided",
                                                 "Could not retrieve feature name or type. Function failed");
    if (checked != 0)
        return checked;
    const char* name = feature->Name().c_str();
    // This text only serves the debug lines; the comparison itself works on the typed value held
    // by the feature.
    const std::string stored = feature->GetValueText();
    mLog.Debug("Provided feature type will be compared to device feature...[%s, %s]", name,
               feature->GetTypeName());
    *equal = false;
    int32_t code = 0;
    switch (feature->DataType()) {
    case LrxFeatureDataInt: {
        int64_t value = 0;
        if ((code = mCamera->IntGet(name, &value)) != 0) {
            mLog.Error(
                "Could not retrieve feature value of type integer from device. Function failed...[error: %i, "
                "%s]",
                code, name);
            return code;
        }
        // The cast matches %lld, since int64_t is plain long on some platforms.
        mLog.Debug("Compare given feature value with device value...[%s, %s == %lld]", name, stored.c_str(),
                   static_cast<long long>(value));
        return feature->EqualsInteger(value, equal);
    }
    case LrxFeatureDataFloat: {
        double value = 0.0;
        if ((code = mCamera->FloatGet(name, &value)) != 0) {
            mLog.Error("Could not retrieve feature value of type float from device. Function "
                       "failed...[error: %i, %s]",
                       code, name);
            return code;
        }
        mLog.Debug("Compare given feature value with device value...[%s, %s == %s]", name, stored.c_str(),
                   settings::FloatText(value).c_str());
        return feature->EqualsFloat(value, equal);
    }
    case LrxFeatureDataEnum: {
        const char* value = nullptr;
        if ((code = mCamera->EnumGet(name, &value)) != 0) {
            mLog.Error(
                "Could not retrieve feature value of type enumeration from device. Function failed...[error: "
                "%i, %s]",
                code, name);
            return code;
        }
        // A null text is replaced for the log line only, because %s must not receive a null
        // pointer; EqualsEnumText gets the pointer as it came.
        mLog.Debug("Compare given feature value with device value...[%s, %s == %s]", name, stored.c_str(),
                   value != nullptr ? value : "");
        if ((code = feature->EqualsEnumText(value, equal)) != 0)
            mLog.Error(
                "Could not compare feature object value of type enumeration with device feature value. "
                "Function failed...[error: %i, %s]",
                code, name);
        return code;
    }
    case LrxFeatureDataString: {
        std::string value;
        if ((code = GetDeviceStringValue(name, &value)) != 0) {
            mLog.Error(
                "Could not retrieve feature value of type string from device. Function failed...[error: %i, "
                "%s]",
                code, name);
            return code;
        }
        mLog.Debug("Compare given feature value with device value...[%s, %s == %s]", name, stored.c_str(),
                   value.c_str());
        // As with enumerations, the comparison of texts can fail with a code that is logged here,
        // while the integer, float and boolean cases return theirs without a line of their own.
        if ((code = feature->EqualsStringText(value.c_str(), equal)) != 0)
            mLog.Error(
                "Could not compare feature object value of type string with device feature value. Function "
                "failed...[error: %i, %s]",
                code, name);
        return code;
    }
    case LrxFeatureDataBool: {
        bool value = false;
        if ((code = mCamera->BoolGet(name, &value)) != 0) {
            mLog.Error(
                "Could not retrieve feature value of type boolean from device. Function failed...[error: %i, "
                "%s]",
                code, name);
            return code;
        }
        mLog.Debug("Compare given feature value with device value...[%s, %s == %s]", name, stored.c_str(),
                   settings::BoolText(value));
        return feature->EqualsBoolean(value, equal);
    }
    // Other types count as compared without error but not equal, which is why callers sort them
    // out beforehand.
    default:
        return 0;
    }
}

// Writes the stored value to the camera without comparing first; SyncValue and LoadSelector do
// that before the call and also test for write access.
int32_t cLoadSaveSettings::LoadFeatureObjectToDevice(const cFeatureObject* feature)
{
    mLog.Call("LoadFeatureObjectToDevice");
    const int32_t checked = CheckFeatureArgument(feature, "Bad Parameter. Invalid feature object",
                                                 "Could not retrieve feature name. Function failed");
    if (checked != 0)
        return checked;
    const char* name = feature->Name().c_str();
    // The text must outlive the switch, because value points into it. For enumerations and strings
    // it is the very value that is written; for the other types it only appears in the log.
    const std::string text = feature->GetValueText();
    const char* value = text.c_str();
    int32_t code = 0;
    switch (feature->DataType()) {
    case LrxFeatureDataInt:
        mLog.Debug("Retrieved value of type integer from feature object...[%s, %s]", name, value);
        code = mCamera->IntSet(name, feature->IntValue());
        break;
    case LrxFeatureDataFloat:
        mLog.Debug("Retrieved value of type float from feature object...[%s, %s]", name, value);
        code = mCamera->FloatSet(name, feature->FloatValue());
        break;
    case LrxFeatureDataEnum: {
        mLog.Debug("Retrieved value of type enumeration from feature object...[%s, %s]", name, value);
        bool available = false;
        code = mCamera->EnumIsAvailable(name, value, &available);
        if (code != 0) {
            mLog.Error("Desired enum value is not available at device. Function failed...[%s, %s]", name,
                       value);
            return code;
        }
        mLog.Debug("Enumeration feature is available...[%s]", name);
        // A refused entry (-11) is a failure like any other: the value did not reach the camera.
        code = mCamera->EnumSet(name, value);
        break;
    }
    case LrxFeatureDataString:
        mLog.Debug("Retrieved value of type string from feature object [%s, %s]", name, value);
        code = mCamera->StringSet(name, value);
        break;
    case LrxFeatureDataBool:
        mLog.Debug("Retrieved value of type boolean from feature object...[%s, %s]", name, value);
        code = mCamera->BoolSet(name, feature->BoolValue());
        break;
    // Nothing is sent for other types, yet the result is 0, which SyncValue would take as a
    // completed write.
    default:
        return 0;
    }
    // All types that attempted a set call meet here, so failure and success are logged in one
    // place; only the failed availability query returns earlier with its own line.
    if (code != 0) {
        mLog.Error("Could not load feature value of type %s to device. Function failed...[error: %i, %s=%s]",
                   TypeWord(feature->DataType()), code, name, value);
        return code;
    }
    mLog.Debug("Feature value of type %s has been updated...[%s=%s]", TypeWord(feature->DataType()), name,
               value);
    return 0;
}

} // namespace lrx
