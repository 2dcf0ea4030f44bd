// The worker's save operations: sorting the camera's features and building the file's groups.
#include "LoadSaveSettings.h"
#include "SettingsFormat.h"
#include "llk/ObjectList.h"

#include <memory>
#include <tinyxml.h>

namespace lrx {

namespace {

// Starting capacity of the name list in RemoveRedundancyFeatures. The vector grows past it when
// needed, so the number affects allocation only and limits nothing.
constexpr uint32_t kTemporaryReserve = 10;

// A new element with one text child (possibly empty); null when memory runs out.
std::unique_ptr<TiXmlElement> ElementWithText(const char* name, const std::string& text)
{
    auto element = std::make_unique<TiXmlElement>(name);
    TiXmlText child(text.c_str());
    // InsertEndChild stores a copy of the node it is given, so the text child can live on the
    // stack and end with this function.
    if (element->InsertEndChild(child) == nullptr)
        return nullptr;
    return element;
}

void SetUnsigned(TiXmlElement* element, const char* name, uint64_t value)
{
    // TinyXML's integer SetAttribute takes an int, so the 64-bit value is passed as decimal text.
    // A count such as 4294967295 would not fit an int but is written digit for digit this way.
    element->SetAttribute(name, std::to_string(value).c_str());
}

} // namespace

// Listing an ignored feature is best effort: a failed add is only logged and the caller gets no
// result, so CreateObjectLists goes on with the next feature either way.
void cLoadSaveSettings::AddToIgnored(llk::pObject* object, const std::string& name, int32_t index)
{
    const bool selector = object->ClassCode() == kClassFeatureSelectorObject;
    // The lookup gets the class code as well as the name, because the list mixes plain features
    // and selectors. A hit ends the call without a log line.
    if (IgnoredListHolds(object->ClassCode(), name))
        return;
    // The null test has to come first, since the right-hand side calls Add through the same
    // pointer.
    if (mIgnored == nullptr || mIgnored->Add(object) != 0) {
        if (selector)
            mLog.Warning("Selector feature could not be added to ignored features list. Feature will be "
                         "skipped...[error: %i, %s]",
                         LrxErrorOther, name.c_str());
        else
            mLog.Warning(
                "Feature could not be added to ignored features list. Proceed normally...[error: %i, %s]",
                LrxErrorOther, name.c_str());
        return;
    }
    if (selector)
        mLog.Info("Selector feature was added to ignored features List...[index: %i, %s]", index,
                  name.c_str());
    else
        mLog.Info("Feature was added to ignored features List...[%s]", name.c_str());
}

// Looks up each entry of mInfos in the map, screens it with ShallFeatureBeIgnored and lets
// IsFeatureSelector decide which of the two lists it belongs to. Trouble with a single feature is
// logged and that feature skipped; an error is returned only for a null list, a missing camera or
// an empty mInfos. A return of 0 therefore does not promise that anything was added; only the
// counts of the lists tell that.
int32_t cLoadSaveSettings::CreateObjectLists(llk::cObjectList* features, llk::cObjectList* selectors)
{
    mLog.Call("CreateObjectLists");
    if (features == nullptr) {
        mLog.Error("Bad Parameter. Invalid feature object list...[error: %i]", LrxErrorInvalidParameter);
        return LrxErrorInvalidParameter;
    }
    if (selectors == nullptr) {
        mLog.Error("Bad Parameter. Invalid feature selector list...[error: %i]", LrxErrorInvalidParameter);
        return LrxErrorInvalidParameter;
    }
    if (mCamera == nullptr) {
        mLog.Error("Bad Parameter. Invalid device handle...[error: %i]", LrxErrorInvalidParameter);
        return LrxErrorInvalidParameter;
    }
    if (mInfos.empty()) {
        mLog.Error("No features detected for device. Function failed...[error: %i]", LrxErrorOther);
        return LrxErrorOther;
    }
    mLog.Info("Iterate through all features and create corresponding objects...[count: %zu]", mInfos.size());
    mLog.Rule(0, '=', 143, true);
    for (size_t k = 0; k < mInfos.size(); ++k) {
        // The log formats print the index with %i, which needs an int, while the loop counter is a
        // size_t.
        const int32_t i = static_cast<int32_t>(k);
        const char* name = mInfos[k].name;
        if (name == nullptr) {
            mLog.Warning("Could not retrieve feature name. Feature will be skipped...[index: %i]", i);
            continue;
        }
        // The mapped object itself is handed to the ignored list, but a feature that is kept gets
        // a new object with the base data copied in, so reading its device value does not write
        // into the map's object.
        cFeatureObject* base = MapObject(name);
        if (base == nullptr) {
            mLog.Warning(
                "Could not retrieve base feature information from map. Feature will be skipped...[index: "
                "%i, %s]",
                i, name);
            continue;
        }
        // Starts as true, so that a feature is saved only after the check has cleared it.
        bool ignore = true;
        int32_t code = ShallFeatureBeIgnored(base, &ignore);
        if (code != 0) {
            // After a failed check the flag may hold anything, so the feature is put with the
            // ignored ones.
            ignore = true;
            mLog.Warning("Feature will be ignored due to fault during check...[error: %i, %s]", code, name);
        }
        if (ignore) {
            AddToIgnored(base, base->Name(), i);
            mLog.Rule(3, '=', 119, false, i);
            continue;
        }
        // Created before it is known whether the feature is a selector, because IsFeatureSelector
        // fills this object while it tests. For a plain feature it is not used any further.
        cFeatureSelectorObject* selector = cFeatureSelectorObject::New();
        if (selector == nullptr) {
            mLog.Warning("Could not create selector object. Feature will be skipped...[error: %i, %s]", 0,
                         name);
            continue;
        }
        bool isSelector = false;
        // More than a query: to build the combinations, the test may step the camera's selector
        // through its values. A nonzero code leaves the question open, and the feature then goes
        // into neither return list nor the ignored list.
        code = IsFeatureSelector(name, &isSelector, selector);
        if (code != 0) {
            mLog.Warning(
                "Could not determine if feature is selector. Feature will be skipped...[error: %i, %s]", code,
                name);
            continue;
        }
        if (isSelector) {
            mLog.Debug("Feature is selector. Selector object was created...[index: %i, %s]", i, name);
            // The static type of the argument picks the overload for selector objects, which
            // judges the combinations just built and not the base feature.
            code = ShallFeatureBeIgnored(selector, &ignore);
            if (code != 0) {
                // The error paths of this check return before they write the flag, which is still
                // false from the first check. Without this line a selector that could not be
                // checked would be added to the list.
                ignore = true;
                mLog.Warning("Selector feature will be ignored due to fault during check...[error: %i, %s]",
                             code, name);
            }
            // The selector object and not the base object is listed as ignored, because
            // CreateIgnoredFeatureXmlNode chooses the element name and attributes by class code.
            if (ignore)
                AddToIgnored(selector, selector->Name(), i);
            else if (selectors->Add(selector) == 0)
                mLog.Info("Created selector object was added to list...[index: %i, %s]", i, name);
            else
                mLog.Warning("Could not append created selector object to list...[error: %i, %s]",
                             LrxErrorOther, name);
        } else {
            mLog.Debug("Feature is no selector. Feature object will be created...[index: %i, %s]", i, name);
            cFeatureObject* feature = cFeatureObject::New();
            if (feature == nullptr) {
                mLog.Error("Could not create feature object. Feature will be skipped...[error: %i, %s]", 0,
                           name);
                continue;
            }
            // The base data has to be in place before the value is read, since
            // GetDeviceFeatureValue is told nothing but the object. The feature is added to the
            // list only after that read has succeeded.
            feature->CopyBase(*base);
            code = GetDeviceFeatureValue(feature);
            if (code != 0) {
                mLog.Error("Could not assign device feature value to created feature object. Feature will be "
                           "skipped...[error: %i, %s]",
                           code, name);
            } else if (features->Add(feature) == 0) {
                mLog.Info("Created feature object was added to feature object list...[index: %i, %s]", i,
                          name);
            } else {
                mLog.Warning("Could not append created feature object to object list...[error: %i, %s]",
                             LrxErrorOther, name);
            }
        }
        mLog.Rule(3, '=', 119, false, i);
    }
    mLog.Rule(3, '=', 143, true);
    mLog.Info(
        "All features were checked for validity. %u feature objects and %u selector objects were added to "
        "return list",
        features->Count(), selectors->Count());
    return 0;
}

// Features affected by a selector are saved once for each selector value, so a plain entry for
// them would hold only the value under the current selector setting. If a selector affects Gain,
// for example, Gain is taken out of the plain list. The names are gathered first and removed in a
// second pass; a selector whose names cannot be fetched is skipped and its features stay in the
// plain list.
int32_t cLoadSaveSettings::RemoveRedundancyFeatures(llk::cObjectList* selectors, llk::cObjectList* features)
{
    mLog.Call("RemoveRedundancyFeatures");
    if (selectors == nullptr) {
        mLog.Error("Bad Parameter. Invalid selector object list...[error: %i]", LrxErrorInvalidParameter);
        return LrxErrorInvalidParameter;
    }
    if (features == nullptr) {
        mLog.Error("Bad Parameter. Invalid feature object list...[error: %i]", LrxErrorInvalidParameter);
        return LrxErrorInvalidParameter;
    }
    mLog.Debug("Iterate through selector object list and collect affected features for each selector...");
    std::vector<std::string> collected;
    collected.reserve(kTemporaryReserve);
    for (uint32_t i = 0; i < selectors->Count(); ++i) {
        // The cast is not checked, so the list must hold selector objects only, as
        // CreateObjectLists fills it.
        auto* selector = static_cast<cFeatureSelectorObject*>(selectors->ObjectAt(i));
        if (selector == nullptr) {
            mLog.Warning("Could not retrieve current selector object from list. Continue with next "
                         "selector...[index: %u]",
                         i);
            continue;
        }
        std::vector<std::string> names;
        // The names are asked from the camera again and not taken from the stored combinations.
        // They therefore include affected features for which no combination was made.
        if (GetAffectedFeatureList(selector->Name().c_str(), &names) != 0) {
            mLog.Warning("Could not retrieve affected feature list for current selector. Continue with next "
                         "selector...[index: %u, %s]",
                         i, selector->Name().c_str());
            continue;
        }
        mLog.Debug("Iterate through list of affected features for current selector object...[index: %u, %s]",
                   i, selector->Name().c_str());
        for (const std::string& name : names) {
            // Two selectors may name the same feature. The duplicate does no harm, because the
            // second search finds the feature already gone.
            collected.push_back(name);
            mLog.Debug("Added affected feature from current selector to temporary list...[index: %u, %s->%s]",
                       i, selector->Name().c_str(), name.c_str());
        }
    }
    // No selector, or selectors without affected features: nothing is covered twice.
    if (collected.empty())
        return 0;
    mLog.Debug(
        "Iterate through temporary list containing collected affected feature from selectors and compare "
        "them to feature object list...");
    for (size_t k = 0; k < collected.size(); ++k) {
        mLog.Debug("Iterate through feature object list and search for affected feature...[index: %zu, %s]",
                   k, collected[k].c_str());
        for (uint32_t i = 0; i < features->Count(); ++i) {
            auto* feature = static_cast<cFeatureObject*>(features->ObjectAt(i));
            if (feature != nullptr && feature->Name() == collected[k]) {
                // Removing an entry changes the list being walked, so the loop is left right after
                // it. The search for the next name starts again at index 0 and reads the new
                // count.
                features->RemoveAt(i);
                mLog.Debug("Affected feature was removed from feature object list...[index: %zu, %s]", k,
                           collected[k].c_str());
                break;
            }
        }
    }
    return 0;
}

// The caller receives ownership of the returned element, which is never null: without settings it
// is an empty SettingsStruct. A child that cannot be added is logged and left out, and the rest is
// still written.
TiXmlElement* cLoadSaveSettings::WriteSettingsNode()
{
    auto node = std::make_unique<TiXmlElement>("SettingsStruct");
    if (!mHasSettings) {
        mLog.Warning("Internal settings struct was not set. Empty node will be returned...[error: %i]",
                     LrxErrorOther);
        return node.release();
    }
    // Numbers and description texts are both taken from this one normalized record, so each
    // Description matches the Value beside it.
    const LrxFeaturePersistSettings record = settings::Normalized(&mSettings);
    TiXmlElement persist("PersistType");
    SetUnsigned(&persist, "Value", record.persistType);
    persist.SetAttribute("Description", settings::PersistTypeText(record.persistType));
    // The child is copied into the node here, so its attributes must be complete before this call;
    // later changes to the local element would not reach the file.
    if (node->InsertEndChild(persist) == nullptr)
        mLog.Warning("Could not add persist node to return node...");
    TiXmlElement iterations("MaxIterations");
    iterations.SetAttribute("Value", record.maxIterations);
    iterations.SetAttribute("Description", settings::kMaxIterationsText);
    if (node->InsertEndChild(iterations) == nullptr)
        mLog.Warning("Could not add max iteration node to return node...");
    TiXmlElement logging("Logging");
    logging.SetAttribute("Status", "On");
    TiXmlElement file("LoggingFile");
    // The file name comes from the running log and not from the settings record.
    file.SetAttribute("Value", mLog.FileName().c_str());
    file.SetAttribute("Description", "Name and/or path for logging file");
    TiXmlElement level("LoggingLevel");
    level.SetAttribute("Value", record.loggingLevel);
    level.SetAttribute("Description", settings::LoggingLevelText(record.loggingLevel));
    // The order matters because each insert takes a copy: the file and level nodes must be inside
    // the logging node before that node is copied into the result. The || operators keep this
    // order and stop at the first failure.
    if (logging.InsertEndChild(file) == nullptr || logging.InsertEndChild(level) == nullptr ||
        node->InsertEndChild(logging) == nullptr)
        mLog.Warning("Could not add logging node to return node...");
    return node.release();
}

// Builds one Feature element for each usable object, with the value as text child and name, type
// and access as attributes. The caller owns the result, and a null list still yields an element,
// but without a Count attribute.
TiXmlElement* cLoadSaveSettings::CreateFeatureObjectXmlNode(llk::cObjectList* features)
{
    mLog.Call("CreateFeatureObjectXmlNode");
    auto group = std::make_unique<TiXmlElement>("FeatureGroup");
    if (features == nullptr) {
        mLog.Error("Bad Parameter. Invalid list of feature objects...[error: %i]", LrxErrorInvalidParameter);
        return group.release();
    }
    // An empty group is written too, so that a camera without plain features can be saved.
    SetUnsigned(group.get(), "Count", features->Count());
    mLog.Debug("Iterate through provided feature object list and create xml node [count: %u]",
               features->Count());
    for (uint32_t i = 0; i < features->Count(); ++i) {
        auto* feature = static_cast<cFeatureObject*>(features->ObjectAt(i));
        // The name is what identifies an entry in the file, so an object without one is skipped
        // like a missing one.
        if (feature == nullptr || feature->Name().empty()) {
            mLog.Warning("Could not retrieve current feature object. Feature will be skipped...[index: %u]",
                         i);
            continue;
        }
        std::unique_ptr<TiXmlElement> element = ElementWithText("Feature", feature->GetValueText());
        if (!element) {
            mLog.Warning(
                "Could not add feature value to created <Feature> node. Feature will be skipped...[index: "
                "%u, %s]",
                i, feature->Name().c_str());
            continue;
        }
        element->SetAttribute("Name", feature->Name().c_str());
        element->SetAttribute("Type", feature->GetTypeName());
        element->SetAttribute("Access", feature->GetAccessText().c_str());
        // Unlike InsertEndChild, LinkEndChild takes over the node itself and makes no copy.
        if (group->LinkEndChild(element.get()) == nullptr) {
            mLog.Warning("Could not add created <Feature> node to xml overall node. Feature will be "
                         "skipped...[index: %u, %s]",
                         i, feature->Name().c_str());
            continue;
        }
        // The group owns the element now, and the smart pointer must let go of it or it would be
        // deleted twice. On the failure path above it keeps ownership and frees the element.
        element.release();
    }
    return group.release();
}

// Writes one Selector element per selector, holding a SelectorCombination child for each pair of
// selector value and affected feature. A selector goes into the group whole or not at all. The
// caller owns the returned element.
TiXmlElement* cLoadSaveSettings::CreateFeatureSelectorXmlNode(llk::cObjectList* selectors)
{
    mLog.Call("CreateFeatureSelectorXmlNode");
    auto group = std::make_unique<TiXmlElement>("SelectorGroup");
    if (selectors == nullptr) {
        mLog.Error("Bad Parameter. Invalid list of feature objects...[error: %i]", LrxErrorInvalidParameter);
        return group.release();
    }
    SetUnsigned(group.get(), "Count", selectors->Count());
    // Makes the attribute present even when no selector reaches the update in the loop, which
    // overwrites it with the running total.
    group->SetAttribute("SelectedFeatures", "0");
    mLog.Debug("Iterate through provided selector object list and create xml node [count: %u]",
               selectors->Count());
    // Running total of affected features: after selectors with 3 and 2 of them the attribute reads
    // 3 and then 5.
    uint64_t selected = 0;
    for (uint32_t i = 0; i < selectors->Count(); ++i) {
        auto* selector = static_cast<cFeatureSelectorObject*>(selectors->ObjectAt(i));
        if (selector == nullptr || selector->Name().empty()) {
            mLog.Warning("Could not retrieve current selector object from list. Selector feature will be "
                         "skipped...[index: %u]",
                         i);
            continue;
        }
        const char* name = selector->Name().c_str();
        llk::cObjectList* combinations = selector->Combinations();
        // ShallFeatureBeIgnored makes the same test before CreateObjectLists keeps a selector.
        // Here it prevents a Selector element without children.
        if (combinations == nullptr || combinations->Count() == 0) {
            mLog.Warning(
                "Current selector combination list is empty. Selector feature will be skipped...[index: %u, "
                "%s]",
                i, name);
            continue;
        }
        auto element = std::make_unique<TiXmlElement>("Selector");
        element->SetAttribute("Name", name);
        element->SetAttribute("Type", selector->GetTypeName());
        // This is the number of affected features the camera named, not the number of
        // combinations. Two features under four selector values give 2 here and up to eight
        // children.
        SetUnsigned(element.get(), "SelectedFeatures", selector->AffectedCount());
        mLog.Debug("Iterate through selector combination list...[count: %u, %s]", combinations->Count(),
                   name);
        // Set when any combination cannot be written. The element is then not linked to the group,
        // and its smart pointer frees it with the children added so far.
        bool failed = false;
        for (uint32_t j = 0; j < combinations->Count() && !failed; ++j) {
            auto* combination = static_cast<cFeatureSelectorCombination*>(combinations->ObjectAt(j));
            // The code below uses the affected feature and the selector value without testing
            // them, so an incomplete combination must stop here.
            if (combination == nullptr || !combination->IsComplete()) {
                mLog.Warning(
                    "Could not retrieve current selector combination object of. Selector feature will be "
                    "skipped...[index: %u, %s]",
                    j, name);
                failed = true;
                break;
            }
            cFeatureObject* affected = combination->Affected();
            // The text child is the value of the affected feature, while the selector value it
            // belongs to goes into the Entry attribute.
            std::unique_ptr<TiXmlElement> entry =
                ElementWithText("SelectorCombination", affected->GetValueText());
            if (!entry) {
                mLog.Warning("Could not append selector value to <Selector> node. Selector feature will be "
                             "skipped...[index: %u, %s]",
                             j, name);
                failed = true;
                break;
            }
            entry->SetAttribute("Entry", combination->SelectorValue()->GetValueText().c_str());
            entry->SetAttribute("Feature", affected->Name().c_str());
            entry->SetAttribute("Type", affected->GetTypeName());
            if (element->LinkEndChild(entry.get()) == nullptr) {
                mLog.Warning(
                    "Could not append <Selector> node to <SelectorGroup> node. Selector feature will be "
                    "skipped...[index: %u, %s]",
                    j, name);
                failed = true;
                break;
            }
            entry.release();
        }
        selected += selector->AffectedCount();
        SetUnsigned(group.get(), "SelectedFeatures", selected);
        if (failed)
            continue;
        if (group->LinkEndChild(element.get()) == nullptr) {
            mLog.Warning("Could not add <SelectorGroup> node to overall node...[index: %u, %s]", i, name);
            continue;
        }
        element.release();
    }
    return group.release();
}

// Records what was left out of the save, by name and type and without values. Plain features and
// selectors share one list, and the class code decides how each is written. The caller owns the
// returned element.
TiXmlElement* cLoadSaveSettings::CreateIgnoredFeatureXmlNode(llk::cObjectList* ignored)
{
    mLog.Call("CreateIgnoredFeatureXmlNode");
    auto group = std::make_unique<TiXmlElement>("IgnoredFeatures");
    if (ignored == nullptr) {
        mLog.Error("Bad Parameter. Invalid list of non-persited features...[error: %i]",
                   LrxErrorInvalidParameter);
        return group.release();
    }
    SetUnsigned(group.get(), "Count", ignored->Count());
    mLog.Debug("Iterate through feature object list of ignored feature...[count: %u]", ignored->Count());
    for (uint32_t i = 0; i < ignored->Count(); ++i) {
        llk::pObject* object = ignored->ObjectAt(i);
        // A null entry gets kind 0, so the one test below covers missing objects as well as
        // unsupported classes.
        const uint32_t kind = object != nullptr ? object->ClassCode() : 0;
        if (kind != kClassFeatureObject && kind != kClassFeatureSelectorObject) {
            mLog.Warning(
                "Current object in list is of non-supported class type. Feature will be skipped...[index: "
                "%u]",
                i);
            continue;
        }
        // Both accepted classes are reached through their common base for name, type and access.
        // The cast relies on the class test above.
        auto* feature = static_cast<cBaseFeatureObject*>(object);
        const bool selector = kind == kClassFeatureSelectorObject;
        // The text stays empty because no value is saved for an ignored feature.
        std::unique_ptr<TiXmlElement> element = ElementWithText(selector ? "Selector" : "Feature", "");
        if (!element) {
            mLog.Warning("Could not add node content to created xml node...[index:%u]", i);
            continue;
        }
        element->SetAttribute("Name", feature->Name().c_str());
        element->SetAttribute("Type", feature->GetTypeName());
        // The downcast for the affected count is valid only for the selector class, so the same
        // flag that chose the element name guards it.
        if (selector)
            SetUnsigned(element.get(), "SelectedFeatures",
                        static_cast<cFeatureSelectorObject*>(feature)->AffectedCount());
        else
            element->SetAttribute("Access", feature->GetAccessText().c_str());
        if (group->LinkEndChild(element.get()) == nullptr) {
            mLog.Warning("Could not add created node to xml overall node. Object was skipped...[index:%u]",
                         i);
            continue;
        }
        element.release();
    }
    return group.release();
}

} // namespace lrx
