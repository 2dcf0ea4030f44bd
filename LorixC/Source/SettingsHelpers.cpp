// The worker's helper operations: access queries, objects from feature records, the black list,
// text tests, the ignored list and the diagnostic print of a list.
#include "LoadSaveSettings.h"

#include "SettingsCamera.h"
#include "llk/ObjectList.h"
#include "llk/String.h"

#include <cstring>

namespace lrx {

int32_t cLoadSaveSettings::GetFeatureAccess(const char* name, bool* readable, bool* writable)
{
    if (name == nullptr || readable == nullptr || writable == nullptr) {
        mLog.Error("Bad Parameter. Invalid feature name...[error: %i]", LrxErrorInvalidParameter);
        return LrxErrorInvalidParameter;
    }
    if (mCamera == nullptr) {
        mLog.Error("Bad Parameter. Invalid device handle...[error: %i]", LrxErrorInvalidParameter);
        return LrxErrorInvalidParameter;
    }
    const int32_t code = mCamera->AccessQuery(name, readable, writable);
    if (code != 0) {
        *readable = *writable = false;
        mLog.Warning("Could not retrieve feature access information. Readable and writable flags were set to "
                     "'False'...[error: %i, %s]",
                     code, name);
    }
    return 0;
}

int32_t cLoadSaveSettings::FillFromInfo(const LrxFeatureInfo* info, cBaseFeatureObject* object, bool selector)
{
    if (info == nullptr) {
        mLog.Error("Bad parameter. Feature info pointer is invalid...[error: %i]", LrxErrorInvalidParameter);
        return LrxErrorInvalidParameter;
    }
    if (object == nullptr) {
        mLog.Error(selector ? "Bad parameter. Provided selector object is invalid...[error: %i]"
                            : "Bad parameter. Provided cFeatureObject is invalid...[error: %i]",
                   LrxErrorInvalidParameter);
        return LrxErrorInvalidParameter;
    }
    if (info->name == nullptr) {
        mLog.Error(selector ? "Could not retrieve selector name from Lorix. Function failed...[error: %i]"
                            : "Could not retrieve feature name from Lorix. Function failed...[error: %i]",
                   LrxErrorOther);
        return LrxErrorOther;
    }
    object->InitFromInfo(*info);
    bool readable = false, writable = false;
    const int32_t code = mCamera != nullptr ? mCamera->AccessQuery(info->name, &readable, &writable)
                                            : LrxErrorInvalidParameter;
    if (code != 0) {
        readable = writable = false;
        mLog.Warning(selector ? "Could not retrieve Access information (readable, writable) for selector. Access "
                                "information were set to 'LrxBoolFalse'...[error: %i, %s]"
                              : "Could not retrieve Access information (readable, writable) for feature. Access "
                                "information were set to 'LrxBoolFalse'...[error: %i, %s]",
                     code, info->name);
    }
    object->SetAccess(readable, writable);
    return 0;
}

int32_t cLoadSaveSettings::CreateFeatureObject(const LrxFeatureInfo* info, cFeatureObject* feature)
{
    return FillFromInfo(info, feature, false);
}

int32_t cLoadSaveSettings::CreateSelectorObject(const LrxFeatureInfo* info, cFeatureSelectorObject* selector)
{
    return FillFromInfo(info, selector, true);
}

int32_t cLoadSaveSettings::IsOnBlackList(const char* name, bool* listed) const
{
    if (name == nullptr || listed == nullptr)
        return LrxErrorInvalidParameter;
    *listed = IsOnBlackList(std::string(name));
    return 0;
}

int32_t cLoadSaveSettings::AddToBlackList(const char* name)
{
    if (name == nullptr) {
        mLog.Error("Bad Parameter. Invalid feature name provided...[error: %i]", LrxErrorInvalidParameter);
        return LrxErrorInvalidParameter;
    }
    try {
        mBlackList.emplace_back(name);
    } catch (...) {
        mLog.Error("Could not add feature to internal Feature Black List. Function failed...[error: %i]",
                   LrxErrorOther);
        return LrxErrorOther;
    }
    return 0;
}

int32_t cLoadSaveSettings::ListContainsText(llk::cObjectList* list, const char* text, bool* contains) const
{
    if (list == nullptr || text == nullptr || contains == nullptr)
        return LrxErrorInvalidParameter;
    *contains = false;
    for (uint32_t i = 0; i < list->Count() && !*contains; ++i) {
        llk::pObject* object = list->ObjectAt(i);
        *contains = object != nullptr && object->ClassCode() == llk::kClassString &&
                    std::strcmp(static_cast<llk::cString*>(object)->Text(), text) == 0;
    }
    return 0;
}

int32_t cLoadSaveSettings::ContainsText(const char* text, const char* pattern, bool* contains) const
{
    if (text == nullptr || pattern == nullptr || contains == nullptr)
        return LrxErrorInvalidParameter;
    *contains = std::strstr(text, pattern) != nullptr;
    return 0;
}

int32_t cLoadSaveSettings::RemoveText(const char* text, const char* pattern, std::string* result)
{
    const char* missing = text == nullptr      ? "Bad Parameter. Invalid string provided...[error: %i]"
                          : pattern == nullptr ? "Bad Parameter. Invalid substring provided...[error: %i]"
                          : result == nullptr  ? "Bad Parameter. Invalid return string provided...[error: %i]"
                                               : nullptr;
    if (missing != nullptr) {
        mLog.Error(missing, LrxErrorInvalidParameter);
        return LrxErrorInvalidParameter;
    }
    try {
        std::string cut(text);
        const size_t length = std::strlen(pattern);
        // An empty pattern occurs everywhere and removes nothing.
        for (size_t at = length > 0 ? cut.find(pattern) : std::string::npos; at != std::string::npos;
             at = cut.find(pattern, at))
            cut.erase(at, length);
        result->swap(cut);
    } catch (...) {
        mLog.Error("Could not assign cutted string to return value. Function failed...[error: %i]", LrxErrorOther);
        return LrxErrorOther;
    }
    return 0;
}

int32_t cLoadSaveSettings::AddObjectToIgnoredList(cBaseFeatureObject* object)
{
    if (object == nullptr)
        return LrxErrorInvalidParameter;
    if (IgnoredListHolds(object->ClassCode(), object->Name()))
        return 0;
    return mIgnored != nullptr && mIgnored->Add(object) == 0 ? 0 : LrxErrorOther;
}

int32_t cLoadSaveSettings::AddFeatureToIgnoredList(cFeatureObject* feature)
{
    return AddObjectToIgnoredList(feature);
}

int32_t cLoadSaveSettings::AddSelectorToIgnoredList(cFeatureSelectorObject* selector)
{
    return AddObjectToIgnoredList(selector);
}

int32_t cLoadSaveSettings::AddNameToIgnoredList(cBaseFeatureObject* object)
{
    return AddObjectToIgnoredList(object);
}

int32_t cLoadSaveSettings::PrintList(llk::cObjectList* list)
{
    if (list == nullptr || list->Count() == 0)
        return LrxErrorInvalidParameter;
    if (!mLog.HasFile())
        return LrxErrorOther;
    const std::string rule(143, '=');
    mLog.Plain("%s", "");
    mLog.Plain("\t  print list:");
    mLog.Plain("%s", rule.c_str());
    for (uint32_t i = 0; i < list->Count(); ++i) {
        llk::pObject* object = list->ObjectAt(i);
        if (object == nullptr)
            continue;
        mLog.Plain("\t  [%u] %s", i, object->ClassName());
        if (object->ClassCode() != kClassFeatureSelectorObject)
            continue;
        llk::cObjectList* combinations = static_cast<cFeatureSelectorObject*>(object)->Combinations();
        for (uint32_t j = 0; combinations != nullptr && j < combinations->Count(); ++j) {
            auto* combination = static_cast<cFeatureSelectorCombination*>(combinations->ObjectAt(j));
            if (combination == nullptr || !combination->IsComplete()) {
                mLog.Plain("\t\t\t </>");
                continue;
            }
            const cFeatureObject* affected = combination->Affected();
            mLog.Plain("\t\t\t <SelectorCombination Entry='%s' Feature='%s' Type='%s'>%s</SelectorCombinaton>",
                       combination->SelectorValue()->GetValueText().c_str(), affected->Name().c_str(),
                       affected->GetTypeName(), affected->GetValueText().c_str());
        }
    }
    mLog.Plain("%s", rule.c_str());
    return 0;
}

} // namespace lrx
