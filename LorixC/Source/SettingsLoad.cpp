// The worker's load operations: a settings document becomes feature and selector objects.
// Nothing here writes to the camera.
#include "LoadSaveSettings.h"
#include "SettingsCamera.h"
#include "SettingsFormat.h"
#include "llk/ObjectList.h"

#include <cstring>
#include <tinyxml.h>

namespace lrx {

namespace {

constexpr uint32_t kCombinationReserve = 10;

bool Named(const char* name, const char* wanted)
{
    return name != nullptr && std::strcmp(name, wanted) == 0;
}

} // namespace

int32_t cLoadSaveSettings::CreateObjectLists(TiXmlDocument* document, llk::cObjectList* features,
                                             llk::cObjectList* selectors)
{
    mLog.Call("CreateObjectLists( TiXmlDocument )");
    if (document == nullptr) {
        mLog.Error("Bad parameter. Invalid value for xml document...[error: %i]", LrxErrorInvalidParameter);
        return LrxErrorInvalidParameter;
    }
    if (features == nullptr) {
        mLog.Error("Bad parameter. Invalid value for feature object list...[error: %i]",
                   LrxErrorInvalidParameter);
        return LrxErrorInvalidParameter;
    }
    if (selectors == nullptr) {
        mLog.Error("Bad Parameter. Invalid value for selector object list...[error: %i]",
                   LrxErrorInvalidParameter);
        return LrxErrorInvalidParameter;
    }
    TiXmlElement* root = document->FirstChildElement("CameraSettings");
    if (root == nullptr) {
        mLog.Error(
            "Could not retrieve <CameraSettings> node from xml document. Function failed...[error: %i]",
            LrxErrorOther);
        return LrxErrorOther;
    }
    mLog.Debug("<CameraSettings> node found in given xml...");
    if (root->FirstChild() == nullptr) {
        mLog.Error("Provided <CameraSettings> node is empty. Function failed...[error: %i]", LrxErrorOther);
        return LrxErrorOther;
    }
    const char* id = root->Attribute("CameraID");
    const char* model = root->Attribute("CameraModel");
    if (id == nullptr || model == nullptr) {
        mLog.Error(
            "Could not retrieve device id and model from given xml file. Function failed...[error: %i]",
            LrxErrorOther);
        return LrxErrorOther;
    }
    if (mModelName != model)
        mLog.Warning("Different device model used...[used device: %s, xml device: %s]", mModelName.c_str(),
                     model);
    mLog.Info("Iterate through xml node <CameraSettings> for device %s of model %s...", id, model);
    mLog.Rule(0, '=', 143, true);
    // The whole document is checked before any object is made, so that a damaged file is refused
    // as a whole.
    for (TiXmlNode* node = root->FirstChild(); node != nullptr; node = node->NextSibling()) {
        TiXmlElement* group = node->ToElement();
        if (group == nullptr) {
            mLog.Error("Could not retrieve xml element from node. Processing xml file will be aborted...");
            return LrxErrorOther;
        }
        const char* name = group->Value();
        if (!Named(name, "FeatureGroup") && !Named(name, "SelectorGroup") &&
            !Named(name, "IgnoredFeatures")) {
            mLog.Error("Corrupted xml file with unknown structure detected. Processing xml file will be "
                       "aborted...[%s]",
                       name != nullptr ? name : "");
            return LrxErrorOther;
        }
    }
    for (TiXmlElement* group = root->FirstChildElement(); group != nullptr;
         group = group->NextSiblingElement()) {
        const char* groupName = group->Value();
        if (Named(groupName, "IgnoredFeatures")) {
            mLog.Debug(
                "<IgnoredFeatures> group node found. No need to process it. Skip to next group node...");
            continue;
        }
        mLog.Debug("Found <%s> node. Group node will be processed...", groupName);
        mLog.Rule(0, '=', 119);
        for (TiXmlNode* node = group->FirstChild(); node != nullptr; node = node->NextSibling()) {
            TiXmlElement* element = node->ToElement();
            if (element == nullptr) {
                mLog.Warning(
                    "Could not retrieve xml element from node. Processing group node will be aborted...[%s]",
                    groupName);
                mLog.Rule(2, '-', 79);
                break;
            }
            const char* name = element->Value();
            if (Named(name, "Feature")) {
                mLog.Debug("Found <%s> node. Try to create feature object from node...", name);
                cFeatureObject* feature = cFeatureObject::New();
                const int32_t code =
                    feature != nullptr ? CreateFeatureObject(element, feature) : LrxErrorOther;
                if (code != 0) {
                    mLog.Warning(
                        "A failure occurred during feature object creation from xml node. Node will be "
                        "skipped...[error: %i, %s]",
                        code, name);
                    mLog.Rule(0, '-', 79);
                    continue;
                }
                if (features->Add(feature) != 0)
                    mLog.Warning(
                        "Could not append created feature object to list. Node will be skipped...[%s]", name);
                mLog.Rule(3, '-', 79);
            } else if (Named(name, "Selector")) {
                mLog.Debug("Found <%s> node. Try to create selector object from node...", name);
                cFeatureSelectorObject* selector = cFeatureSelectorObject::New();
                const int32_t code =
                    selector != nullptr ? CreateSelectorObject(element, selector) : LrxErrorOther;
                if (code != 0) {
                    mLog.Warning(
                        "A failure occurred during selector object creation from xml node. Node will be "
                        "skipped...[error: %i, %s]",
                        code, name);
                    mLog.Rule(0, '-', 79);
                    continue;
                }
                if (selectors->Add(selector) != 0)
                    mLog.Warning(
                        "Could not append created selector object to list. Node will be skipped...[%s]",
                        name);
                mLog.Rule(3, '-', 79);
            } else {
                mLog.Warning("Unknown node found in group. Node will be skipped...[%s]",
                             name != nullptr ? name : "");
                mLog.Rule(2, '-', 79);
            }
        }
        mLog.Rule(3, '=', 119);
    }
    mLog.Rule(0, '=', 143, true);
    return 0;
}

int32_t cLoadSaveSettings::MatchElement(TiXmlElement* element, bool selector, cFeatureObject** base,
                                        const char** name)
{
    const char* kind = selector ? "selector" : "feature";
    *name = element->Attribute("Name");
    if (*name == nullptr) {
        mLog.Error("Could not retrieve %s name from xml node attribute. Function failed...[error: %i]", kind,
                   LrxErrorOther);
        return LrxErrorOther;
    }
    *base = MapObject(*name);
    if (*base == nullptr) {
        mLog.Error(
            "Feature from xml node is not available for selected device. Function failed...[error: %i, %s]",
            LrxErrorOther, *name);
        return LrxErrorOther;
    }
    bool ignore = true;
    const int32_t code = ShallFeatureBeIgnored(*base, &ignore);
    if (code != 0) {
        mLog.Error("Could not check if feature shall be ignored. Function failed...[error: %i, %s]", code,
                   *name);
        return code;
    }
    if (ignore) {
        if (selector)
            mLog.Info("Selector feature will be ignored. No object for loading will be created...[%s]",
                      *name);
        else
            mLog.Info("Feature will be ignored. No object for loading will be created...[error: %i, %s]",
                      LrxErrorOther, *name);
        return LrxErrorOther;
    }
    const char* type = element->Attribute("Type");
    if (type == nullptr) {
        mLog.Error("Could not retrieve %s type from xml node attribute. Function failed...[error: %i, %s]",
                   kind, LrxErrorOther, *name);
        return LrxErrorOther;
    }
    if (std::strcmp(type, (*base)->GetTypeName()) != 0) {
        mLog.Error(
            "%s type of given xml node is different from device feature. Function failed...[error: %i, "
            "%s=%s, %s]",
            selector ? "Selector feature" : "Feature", LrxErrorOther, type, (*base)->GetTypeName(), *name);
        return LrxErrorOther;
    }
    return 0;
}

int32_t cLoadSaveSettings::CreateFeatureObject(TiXmlElement* element, cFeatureObject* feature)
{
    mLog.Call("CreateFeatureObject( TiXmlElement )");
    if (element == nullptr) {
        mLog.Error("Bad Parameter. Invalid xml element node...[error: %i]", LrxErrorInvalidParameter);
        return LrxErrorInvalidParameter;
    }
    if (feature == nullptr) {
        mLog.Error("Bad Parameter. Invalid feature object...[error: %i]", LrxErrorInvalidParameter);
        return LrxErrorInvalidParameter;
    }
    const char* name = nullptr;
    cFeatureObject* base = nullptr;
    int32_t code = MatchElement(element, false, &base, &name);
    if (code != 0)
        return code;
    const char* access = element->Attribute("Access");
    if (access == nullptr) {
        mLog.Error("Could not retrieve feature access information from xml node attribute. Function "
                   "failed...[error: %i, %s]",
                   LrxErrorOther, name);
        return LrxErrorOther;
    }
    const std::string cameraAccess = base->GetAccessText();
    if (cameraAccess != access) {
        mLog.Error("Feature access information of given xml node is different from device feature. Function "
                   "failed...[error: %i, %s=%s, %s]",
                   LrxErrorOther, access, cameraAccess.c_str(), name);
        return LrxErrorOther;
    }
    mLog.Debug("Feature of xml file is valid and matches with corresponding feature of current device...[%s]",
               name);
    TiXmlNode* child = element->FirstChild();
    if (child == nullptr) {
        mLog.Error("Could not retrieve feature value node of xml element. Function failed...[error: %i, %s]",
                   LrxErrorOther, name);
        return LrxErrorOther;
    }
    const char* value = child->ToText() != nullptr ? child->Value() : nullptr;
    if (value == nullptr) {
        mLog.Error("Could not retrieve feature value from xml node. Function failed...[error: %i, %s]",
                   LrxErrorOther, name);
        return LrxErrorOther;
    }
    feature->CopyBase(*base);
    mLog.Debug("Created feature object was initialized...[%s]", name);
    code = feature->SetValueFromText(value);
    if (code != 0) {
        mLog.Error("Could not set feature value from string. Function failed...[error: %i, %s=%s]", code,
                   name, value);
        return code;
    }
    mLog.Info("A value of type '%s' has been assigned to created feature object...[%s=%s]",
              base->GetTypeName(), name, value);
    return 0;
}

int32_t cLoadSaveSettings::CreateSelectorObject(TiXmlElement* element, cFeatureSelectorObject* selector)
{
    mLog.Call("CreateSelectorObject( TiXmlElement )");
    if (element == nullptr) {
        mLog.Error("Bad Parameter. Invalid xml element node...[error: %i]", LrxErrorInvalidParameter);
        return LrxErrorInvalidParameter;
    }
    if (selector == nullptr) {
        mLog.Error("Bad Parameter. Invalid selector object...[error: %i]", LrxErrorInvalidParameter);
        return LrxErrorInvalidParameter;
    }
    const char* name = nullptr;
    cFeatureObject* base = nullptr;
    int32_t code = MatchElement(element, true, &base, &name);
    if (code != 0)
        return code;
    mLog.Debug(
        "Selector feature of xml file is valid and matches with corresponding selector feature of current "
        "device...[%s]",
        name);
    selector->CopyBase(*base);
    llk::cObjectList* list = llk::cObjectList::New(kCombinationReserve, true);
    if (list == nullptr) {
        mLog.Error("Could not create selector combinaton list. Function failed...[error: %i, %s]",
                   LrxErrorOther, name);
        return LrxErrorOther;
    }
    mLog.Debug("Iterate through <Selector> node and create corresponding selector combination list...[%s]",
               name);
    for (TiXmlNode* node = element->FirstChild(); node != nullptr; node = node->NextSibling()) {
        TiXmlElement* child = node->ToElement();
        if (child == nullptr) {
            mLog.Warning("Could not retrieve xml node from xml element. Skip combination node...[%s]", name);
            continue;
        }
        cFeatureSelectorCombination* combination = cFeatureSelectorCombination::New();
        if (combination == nullptr) {
            mLog.Warning(
                "Could not create selector combination object. Skip combination node...[error: %i, %s]",
                LrxErrorOther, name);
            continue;
        }
        code = CreateSelectorCombination(child, selector, combination);
        if (code != 0) {
            mLog.Warning(
                "Could not create selector combination for selector. Skip combination node...[error: %i, "
                "%s]",
                code, name);
            continue;
        }
        if (list->Add(combination) != 0) {
            mLog.Error("Could not append selector combination obect to list for selector...[error: %i, %s]",
                       LrxErrorOther, name);
            return LrxErrorOther;
        }
    }
    selector->SetCombinations(list);
    mLog.Info("Created feature object was initialized with feature object from device for feature...[%s]",
              name);
    return 0;
}

int32_t cLoadSaveSettings::CreateSelectorCombination(TiXmlElement* element,
                                                     const cFeatureSelectorObject* selector,
                                                     cFeatureSelectorCombination* combination)
{
    mLog.Call("CreateSelectorCombination( TiXmlElement )");
    if (element == nullptr) {
        mLog.Error("Bad Parameter. Invalid xml element node...[error: %i]", LrxErrorInvalidParameter);
        return LrxErrorInvalidParameter;
    }
    if (selector == nullptr || combination == nullptr) {
        mLog.Error("Bad Parameter. Invalid selector combination object...[error: %i]",
                   LrxErrorInvalidParameter);
        return LrxErrorInvalidParameter;
    }
    const char* entry = element->Attribute("Entry");
    if (entry == nullptr) {
        mLog.Error("Could not retrieve selector value from <Selector> node...[error: %i]", LrxErrorOther);
        return LrxErrorOther;
    }
    const char* name = element->Attribute("Feature");
    if (name == nullptr) {
        mLog.Error("Could not retrieve affected feature name from <Selector> node...[error: %i]",
                   LrxErrorOther);
        return LrxErrorOther;
    }
    const char* type = element->Attribute("Type");
    if (type == nullptr) {
        mLog.Error("Could not retrieve feature data type of affected feature from <Selector> node. Function "
                   "failed...[error: %i, %s]",
                   LrxErrorOther, name);
        return LrxErrorOther;
    }
    TiXmlNode* child = element->FirstChild();
    if (child == nullptr) {
        mLog.Warning(
            "Could not retrieve child node from <Selector> node. Element might not have any value...[error: "
            "%i, %s]",
            LrxErrorOther, name);
        return LrxErrorOther;
    }
    const char* text = child->ToText() != nullptr ? child->Value() : nullptr;
    if (text == nullptr) {
        mLog.Error(
            "Could not retrieve feature value of affected feature from <Selector> child node. Function "
            "failed...[error: %i, %s]",
            LrxErrorOther, name);
        return LrxErrorOther;
    }
    cFeatureObject* value = cFeatureObject::New();
    cFeatureObject* affected = cFeatureObject::New();
    if (value == nullptr || affected == nullptr) {
        mLog.Warning("Could not create object for affected feature. Skip combination node...[error: %i, %s]",
                     LrxErrorOther, selector->Name().c_str());
        return LrxErrorOther;
    }
    value->CopyBase(*selector);
    int32_t code = value->SetValueFromText(entry);
    if (code != 0) {
        mLog.Error("Could not set feature value from string. Function failed...[error: %i, %s, %s]", code,
                   name, entry);
        return code;
    }
    affected->SetName(name);
    bool readable = false, writable = false;
    code = mCamera != nullptr ? mCamera->AccessQuery(name, &readable, &writable) : LrxErrorInvalidParameter;
    if (code != 0) {
        readable = writable = false;
        mLog.Warning(
            "Could not retrieve access information for feature. Will be set to false...[error: %i, %s]", code,
            name);
    }
    affected->SetAccess(readable, writable);
    affected->SetTypeFromName(type);
    code = affected->SetValueFromText(text);
    if (code != 0) {
        mLog.Error("Could not set feature value from string. Function failed...[error: %i, %s=%s]", code,
                   name, text);
        return code;
    }
    combination->Set(affected, value);
    mLog.Debug("Created selector combination: %s...", combination->GetText().c_str());
    return 0;
}

} // namespace lrx
