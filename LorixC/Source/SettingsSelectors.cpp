// Selector discovery of the save: which features are selectors, and the values of their affected
// features under every selector value.
#include "LoadSaveSettings.h"
#include "SettingsCamera.h"
#include "SettingsFormat.h"
#include "llk/ObjectList.h"

namespace lrx {

namespace {

// Initial size passed for a combination list; the loops below may add more entries than this.
constexpr uint32_t kCombinationReserve = 10;
// More affected features or entries than any selector has; a larger count is not believed.
constexpr uint32_t kMaxListed = 1u << 16;

} // namespace

// Tests run from cheap to costly: the name, then the mapped type and flag, then queries to the
// camera, and last the building of the combinations. A return of 0 with the flag false means the
// feature is no selector, while a nonzero code means that could not be settled. The selector
// object may be partly filled in both cases, so callers should use it only when the flag is true.
int32_t cLoadSaveSettings::IsFeatureSelector(const char* name, bool* isSelector,
                                             cFeatureSelectorObject* selector)
{
    mLog.Call("IsFeatureSelector");
    if (name == nullptr || isSelector == nullptr || selector == nullptr) {
        mLog.Error("Bad parameter. Invalid feature name provided...[error: %i]", LrxErrorInvalidParameter);
        return LrxErrorInvalidParameter;
    }
    *isSelector = false;
    const std::string text = name;
    // Only whether a marker was found matters below, not which one. The search is case-sensitive:
    // GainSelector and LUTIndex go on to the next tests, while Gain ends here as a plain feature.
    const char* marker = text.find("Selector") != std::string::npos ? "Selector"
                         : text.find("Index") != std::string::npos  ? "Index"
                                                                    : nullptr;
    if (marker == nullptr)
        return 0;
    mLog.Debug("Feature is potential selector. Proceed with selector check...[%s]", name);
    cFeatureObject* base = MapObject(name);
    if (base == nullptr) {
        mLog.Error("Could not retrieve base feature information from map. Function failed...[error: %i, %s]",
                   LrxErrorOther, name);
        return LrxErrorOther;
    }
    // The combinations are built by walking an integer range or a list of enumeration entries, so
    // other types cannot be handled as selectors.
    const uint32_t type = base->DataType();
    if (type != LrxFeatureDataInt && type != LrxFeatureDataEnum) {
        mLog.Debug("Feature is not of type Integer or Enumeration. Therefore no selector...[%s]", name);
        return 0;
    }
    // The flag in the mapped object settles most plain cases without a query to the camera.
    if (!base->HasAffectedFeatures()) {
        mLog.Debug("Feature has no affected features. Therefore no selector...[%s]", name);
        return 0;
    }
    std::vector<std::string> affected;
    int32_t code = GetAffectedFeatureList(name, &affected);
    if (code != 0) {
        mLog.Error("Could not retrieve affected feature list for feature. Function failed...[error: %i, %s]",
                   code, name);
        return code;
    }
    // The camera can still return no names although the flag is set. CheckSelectorArguments would
    // reject an empty list as an error, whereas here it only means that the feature is no
    // selector.
    if (affected.empty()) {
        mLog.Debug("Feature has no affected features. Therefore no selector...[%s]", name);
        return 0;
    }
    // Must come before CreateSelectorObject, which takes the selector's name from this object and
    // fails when it is empty.
    selector->CopyBase(*base);
    // Counts every name the camera gave, before AffectedUsable drops any. The XML groups write
    // this number as SelectedFeatures.
    selector->SetAffectedCount(static_cast<uint32_t>(affected.size()));
    if (type == LrxFeatureDataInt) {
        // An integer feature goes on only if Index alone let it through the name test. LUTIndex is
        // walked as a selector, while an integer named GainSelector returns as a plain feature.
        if (text.find("Selector") != std::string::npos) {
            mLog.Debug(
                "Feature is of type Integer, but does not contain 'Index'. Therefore no selector...[%s]",
                name);
            return 0;
        }
        code = CreateSelectorObject(affected, selector);
        if (code != 0) {
            mLog.Error(
                "Could not create selector object (integer) for feature. Function failed...[error: %i, %s]",
                code, name);
            return code;
        }
    } else {
        // An enumeration has no range to compute, so its possible values are fetched as texts and
        // passed to the overload that takes entries.
        std::vector<std::string> entries;
        code = GetEnumFeatureValueList(name, &entries);
        if (code != 0) {
            mLog.Error(
                "Could not retrieve enumeration feature value list for feature. Function failed...[error: "
                "%i, %s]",
                code, name);
            return code;
        }
        code = CreateSelectorObject(affected, entries, selector);
        if (code != 0) {
            mLog.Error(
                "Could not create selector object (enumeration) for feature. Function failed...[error: %i, "
                "%s]",
                code, name);
            return code;
        }
    }
    *isSelector = true;
    mLog.Debug("Selector object was created for feature...[%s]", name);
    return 0;
}

namespace {

// The log texts of one two-step list query (count, then records).
struct tListTexts
{
    // Passed to the log's Call as the name of the running operation.
    const char* operation;
    // Format for the error code and the feature name, in that order. The arguments are fixed in
    // QueryNames, so the placeholders of each text must match the call there.
    const char* countFailed;
    // Format for the unsigned count and the feature name.
    const char* counted;
    // Used when the count is above kMaxListed, before any space is allocated; takes error code and
    // name.
    const char* tooMany;
    const char* listFailed;
    // Takes the feature name only, without an error code.
    const char* nullItem;
    // Takes the feature name and then the text of the item, once for each item added.
    const char* added;
    // Logged right after nullItem, with error code and name.
    const char* emptied;
};

// Asks `query` for the count, then for the records, and gives the texts that `textOf` takes
// from them; a record without text empties the list (-13).
template <typename Record, typename Query, typename TextOf>
int32_t QueryNames(tSettingsLog& log, const tListTexts& texts, const char* name, bool haveCamera, Query query,
                   TextOf textOf, std::vector<std::string>* out)
{
    // Shared by both list queries, which differ in record type, camera call and log texts. The
    // output list is cleared only after both camera calls have succeeded, so the earlier error
    // returns leave its old content in place.
    log.Call(texts.operation);
    if (name == nullptr || out == nullptr) {
        log.Error("Bad Parameter. Invalid feature name...[error: %i]", LrxErrorInvalidParameter);
        return LrxErrorInvalidParameter;
    }
    // The query lambdas use the camera pointer without testing it, so this check has to come
    // before the first call.
    if (!haveCamera) {
        log.Error("Bad Parameter. Invalid device handle...[error: %i]", LrxErrorInvalidParameter);
        return LrxErrorInvalidParameter;
    }
    uint32_t count = 0;
    // With a null buffer and length 0, only the count is asked for.
    int32_t code = query(static_cast<Record*>(nullptr), 0u, &count);
    if (code != 0) {
        log.Error(texts.countFailed, code, name);
        return code;
    }
    log.Debug(texts.counted, count, name);
    // Checked before the vector is sized, so that an absurd count does not lead to a huge
    // allocation. The limit itself is allowed: 65536 passes and 65537 is refused.
    if (count > kMaxListed) {
        log.Error(texts.tooMany, LrxErrorOther, name);
        return LrxErrorOther;
    }
    std::vector<Record> records(count);
    uint32_t filled = count;
    // For a count of 0 the second query is left out and the result is an empty list with code 0.
    code = count == 0 ? 0 : query(records.data(), count, &filled);
    if (code != 0) {
        log.Error(texts.listFailed, code, name);
        return code;
    }
    out->clear();
    // The second call may report another number than the first. With count 5 and filled 3, three
    // records are read; with filled 7, the walk still ends at the 5 that were allocated.
    for (uint32_t i = 0; i < filled && i < count; ++i) {
        const char* text = textOf(records[i]);
        // The whole list is given up for one missing text, so a caller gets either all names or
        // none and never works on a gap it cannot see.
        if (text == nullptr) {
            log.Error(texts.nullItem, name);
            log.Error(texts.emptied, LrxErrorOther, name);
            out->clear();
            return LrxErrorOther;
        }
        // The text is copied into a string, so the result does not depend on the records, which
        // end with this function.
        out->push_back(text);
        log.Debug(texts.added, name, text);
    }
    return 0;
}

// The texts are matched to the members of tListTexts by position alone. A member added or moved
// there needs the same change in this table and in kEntryTexts.
const tListTexts kAffectedTexts = {
    "GetAffectedFeatureList",
    "Could not retrieve number of affected features from LorixC. Function failed...[error: %i, %s]",
    "Number of features for potential selector has been retrieved...[count: %u, %s]",
    "Could not allocate space for feature list. Function failed...[error: %i, %s]",
    "Could not retrieve list of affected features from LorixC. Allocated space will be freed. Function "
    "failed...[error: %i, %s]",
    "Could not retrieve affected feature name from LorixC. Function failed...[%s]",
    "Affected feature was added to object list...[%s->%s]",
    "An error occurred during processing affected features. Empty list will be returned...[error: %i, %s]"};

const tListTexts kEntryTexts = {
    "GetEnumFeatureValueList",
    "Could not retrieve number of enum values for given feature. Function failed...[error: %i, %s]",
    "Retrieved number of enumeration values for feature...[count: %u, %s]",
    "Could not allocate space for Enumeration values. Function failed...[error: %i, %s]",
    "Could not retrieve enum values from LorixC. Allocated space will be freed. Function failed...[error: "
    "%i, "
    "%s]",
    "Could not retrieve enum value from LorixC. Function failed...[%s]",
    "Enumeration value has been added to return list for feature...[%s=%s]",
    "An error occurred during enumeration value list construction. Empty list will be returned...[error: %i, "
    "%s]"};

} // namespace

// The query passes the name on unchecked; QueryNames has tested the name and the camera before it
// runs the lambda.
int32_t cLoadSaveSettings::GetAffectedFeatureList(const char* name, std::vector<std::string>* names)
{
    return QueryNames<LrxFeatureInfo>(
        mLog, kAffectedTexts, name, mCamera != nullptr,
        [&](LrxFeatureInfo* list, uint32_t length, uint32_t* count) {
            return mCamera->ListAffected(name, list, length, count);
        },
        [](const LrxFeatureInfo& info) { return info.name; }, names);
}

int32_t cLoadSaveSettings::GetEnumFeatureValueList(const char* name, std::vector<std::string>* entries)
{
    // Here a record is already the text, so the last lambda returns it unchanged.
    return QueryNames<const char*>(
        mLog, kEntryTexts, name, mCamera != nullptr,
        [&](const char** list, uint32_t length, uint32_t* count) {
            return mCamera->EnumRange(name, list, length, count);
        },
        [](const char* entry) { return entry; }, entries);
}

// Decides whether a combination with this affected feature is worth trying. A false result is no
// error: AddCombination just leaves the pair out. The camera pointer is used unchecked, which
// holds because CheckSelectorArguments has tested it before the loops start.
bool cLoadSaveSettings::AffectedUsable(const std::string& selector, const std::string& affected)
{
    cFeatureObject* base = MapObject(affected.c_str());
    if (base == nullptr) {
        mLog.Warning(
            "Could not fetch base feature object from map. Creation of combination will be skipped for "
            "selector...[%s->%s]",
            selector.c_str(), affected.c_str());
        return false;
    }
    // Features of these types have no value that could be stored for a selector setting.
    if (settings::HasNoValue(base->DataType())) {
        mLog.Debug(
            "Affected feature is of type 'Command', 'Raw', 'Unknown' or 'None'. Creation of combination "
            "will be skipped for selector...[%s->%s]",
            selector.c_str(), affected.c_str());
        return false;
    }
    bool readable = false, writable = false;
    const int32_t code = mCamera->AccessQuery(affected.c_str(), &readable, &writable);
    if (code != 0) {
        mLog.Warning(
            "Could not retrieve Access information (readable, writable) for affected Feature. Creation "
            "of combination will be skipped for selector...[error: %i, %s->%s]",
            code, selector.c_str(), affected.c_str());
        return false;
    }
    // Only write access counts, as a value that cannot be written could not be loaded back. The
    // readable flag is fetched because the query returns both, but it is not tested.
    if (!writable) {
        mLog.Debug("Affected feature is read-only. Creation of combination will be skipped for "
                   "selector...[%s->%s]",
                   selector.c_str(), affected.c_str());
        return false;
    }
    return true;
}

// Common entry check of both CreateSelectorObject overloads. What it guarantees is not tested
// again in the loops: a camera, a named selector and at least one affected feature.
int32_t cLoadSaveSettings::CheckSelectorArguments(const std::vector<std::string>& affected,
                                                  const std::vector<std::string>* entries,
                                                  const cFeatureSelectorObject* selector)
{
    mLog.Call("CreateSelectorObject");
    if (affected.empty()) {
        mLog.Error("Bad parameter. Invalid list of affected features provided...[error: %i]",
                   LrxErrorInvalidParameter);
        return LrxErrorInvalidParameter;
    }
    // A null pointer means the selector is an integer and has no entries, so only a list that was
    // passed can be wrong for being empty.
    if (entries != nullptr && entries->empty()) {
        mLog.Error("Bad parameter. Invalid list of enumeration values provided...[error: %i]",
                   LrxErrorInvalidParameter);
        return LrxErrorInvalidParameter;
    }
    if (selector == nullptr || mCamera == nullptr) {
        mLog.Error("Bad parameter. Invalid selector object provided...[error: %i]", LrxErrorInvalidParameter);
        return LrxErrorInvalidParameter;
    }
    if (selector->Name().empty()) {
        mLog.Error(
            "Could not retrieve selector name from given selector object. Function failed...[error: %i]",
            LrxErrorOther);
        return LrxErrorOther;
    }
    return 0;
}

// A non-null entry makes this an enumeration combination and value is ignored; with a null entry
// the integer value is used. The return of 0 covers both an added and a skipped pair, and only a
// failed add to the list gives an error. With three selector values and two affected features it
// is called up to six times, and one pair that fails does not cost the other five.
int32_t cLoadSaveSettings::AddCombination(llk::cObjectList* list, const cFeatureSelectorObject* selector,
                                          const char* entry, int64_t value, const std::string& affected)
{
    if (!AffectedUsable(selector->Name(), affected))
        return 0;
    // Used for the log lines only; the camera gets the entry or the number itself.
    const std::string text = entry != nullptr ? std::string(entry) : std::to_string(value);
    const char* name = selector->Name().c_str();
    cFeatureSelectorCombination* combination = cFeatureSelectorCombination::New();
    // A failed allocation is turned into an error code here, so one branch below handles it
    // together with a failed creation.
    const int32_t code = combination == nullptr ? LrxErrorOther
                         : entry != nullptr
                             ? CreateSelectorCombination(selector, entry, affected, combination)
                             : CreateSelectorCombination(selector, value, affected, combination);
    if (code != 0) {
        mLog.Warning("Could not create selector combination. Combination was skipped...[%s->%s=%s]", name,
                     affected.c_str(), text.c_str());
        return 0;
    }
    if (list->Add(combination) != 0) {
        mLog.Error("Could not add created selector combination object to list. Function failed...[error: %i, "
                   "%s->%s=%s]",
                   LrxErrorOther, name, affected.c_str(), text.c_str());
        return LrxErrorOther;
    }
    mLog.Debug("Selector combination was added to return list...[%s->%s=%s]", name, affected.c_str(),
               text.c_str());
    return 0;
}

// Computes the grid of selector values from the camera's range and increment, then builds a
// combination for each value with each affected feature. Doing so moves the selector on the
// camera, so its value is read before the walk and written back after it.
int32_t cLoadSaveSettings::CreateSelectorObject(const std::vector<std::string>& affected,
                                                cFeatureSelectorObject* selector)
{
    int32_t code = CheckSelectorArguments(affected, nullptr, selector);
    if (code != 0)
        return code;
    const char* name = selector->Name().c_str();
    int64_t minimum = 0, maximum = 0;
    code = mCamera->IntRange(name, &minimum, &maximum);
    if (code != 0) {
        mLog.Error("Could not retrieve integer range of selector. Function failed...[error: %i, %s]", code,
                   name);
        return code;
    }
    mLog.Debug("Value range for selector feature has been retrieved...[%lld...%lld, %s]",
               static_cast<long long>(minimum), static_cast<long long>(maximum), name);
    int64_t increment = 1;
    // An unknown or zero increment counts as 1, because the step is used as a divisor below.
    if (mCamera->IntIncrement(name, &increment) != 0 || increment == 0)
        increment = 1;
    // A negative step makes the grid of its magnitude, which fits 64 unsigned bits.
    const uint64_t step =
        increment < 0 ? 0 - static_cast<uint64_t>(increment) : static_cast<uint64_t>(increment);
    // Every value from minimum to maximum inclusive; the count is worked out without overflow.
    uint64_t values = 0;
    // An inverted range gives 0 values, so the combination list stays empty and
    // ShallFeatureBeIgnored has the selector ignored. As an example of a normal range, 0 to 10
    // with step 4 gives 10 / 4 = 2 steps and so 3 values: 0, 4 and 8.
    if (maximum >= minimum) {
        // Steps after the minimum; the whole signed range still fits in 64 unsigned bits.
        const uint64_t steps = (static_cast<uint64_t>(maximum) - static_cast<uint64_t>(minimum)) / step;
        // The limit is compared before 1 is added. The full 64-bit range with step 1 has 2^64 - 1
        // steps, and adding 1 would wrap to 0. One more than the limit stands for any larger
        // number and triggers the warning below.
        values = steps >= kMaxSelectorValues ? kMaxSelectorValues + 1 : steps + 1;
    }
    if (values > kMaxSelectorValues) {
        mLog.Warning("Selector has more values than can be saved. Only the first %u values will be "
                     "saved...[%lld...%lld, %s]",
                     static_cast<unsigned>(kMaxSelectorValues), static_cast<long long>(minimum),
                     static_cast<long long>(maximum), name);
        // The cut comes before the entry count is set, so the count matches the number of values
        // the loop walks.
        values = kMaxSelectorValues;
    }
    // ShallFeatureBeIgnored reads this count later: a range from 3 to 3 gives 1, and the selector
    // is then ignored for having fewer than two values.
    selector->SetEntryCount(static_cast<uint32_t>(values));
    llk::cObjectList* list = llk::cObjectList::New(kCombinationReserve, true);
    if (list == nullptr) {
        mLog.Error("Could not create combination object list. Function failed...[error: %i, %s]",
                   LrxErrorOther, name);
        return LrxErrorOther;
    }
    int64_t saved = 0;
    // Has to be read before the loop, because each combination sets the selector to another value.
    if ((code = mCamera->IntGet(name, &saved)) != 0) {
        mLog.Warning(
            "Could not save current integer value of selector feature. Proceed normally...[error: %i, %s]",
            code, name);
        saved = 0;
    }
    mLog.Debug("Iterate through all possible integer selector values from min to max...[%lld...%lld]",
               static_cast<long long>(minimum), static_cast<long long>(maximum));
    for (uint64_t i = 0; i < values; ++i) {
        // Computed unsigned, where wrapping is defined. With minimum -5, step 5 and i = 2, the sum
        // wraps around to 5. The product never exceeds maximum minus minimum, so the result stays
        // within the range.
        const auto value = static_cast<int64_t>(static_cast<uint64_t>(minimum) + i * step);
        // All affected features are handled for one selector value before the next, so the list,
        // and with it the XML, is ordered by selector value first.
        for (const std::string& name2 : affected) {
            if ((code = AddCombination(list, selector, nullptr, value, name2)) != 0)
                return code;
        }
    }
    // The walk leaves the selector at one of its other values, so the saved one is written back to
    // the camera.
    code = mCamera->IntSet(name, saved);
    if (code == 0)
        mLog.Debug("Integer value of selector was restored...[%s=%lld]", name, static_cast<long long>(saved));
    else
        mLog.Warning(
            "Could not restore integer value of selector feature. Proceed normally...[error: %i, %s=%lld]",
            code, name, static_cast<long long>(saved));
    // The finished list is attached only now; while it is being built, the combinations need just
    // the selector's name and base data.
    selector->SetCombinations(list);
    return code;
}

// The enumeration counterpart of the integer walk: the entries come ready from the caller, so
// neither a grid nor a limit on the number of values is worked out here.
int32_t cLoadSaveSettings::CreateSelectorObject(const std::vector<std::string>& affected,
                                                const std::vector<std::string>& entries,
                                                cFeatureSelectorObject* selector)
{
    int32_t code = CheckSelectorArguments(affected, &entries, selector);
    if (code != 0)
        return code;
    const char* name = selector->Name().c_str();
    mLog.Debug("Selector feature is of type enumeration...[%s]", name);
    // Counts all entries the camera listed, whether or not a combination can be built for them.
    selector->SetEntryCount(static_cast<uint32_t>(entries.size()));
    llk::cObjectList* list = llk::cObjectList::New(kCombinationReserve, true);
    if (list == nullptr) {
        mLog.Error("Could not create selector combination list. Function failed...[error: %i]",
                   LrxErrorOther);
        return LrxErrorOther;
    }
    std::string saved;
    const char* current = nullptr;
    code = mCamera->EnumGet(name, &current);
    // Success alone is not enough, since the text pointer is copied into a string next and must
    // not be null.
    const bool haveSaved = code == 0 && current != nullptr;
    // Copied because the loop changes the selector before the text is needed again, and the
    // pointer's storage is not owned here.
    if (haveSaved)
        saved = current;
    else
        mLog.Warning(
            "Could not save current Enum value of selector feature. Proceed normally...[error: %i, %s]", code,
            name);
    mLog.Debug("Iterate through all possible enumeration selector values...[count: %zu]", entries.size());
    for (const std::string& entry : entries) {
        for (const std::string& name2 : affected) {
            if ((code = AddCombination(list, selector, entry.c_str(), 0, name2)) != 0)
                return code;
        }
    }
    code = 0;
    // Without a saved value there is nothing to write back, so the camera keeps the entry it was
    // left on and 0 is returned.
    if (haveSaved) {
        bool available = false;
        code = mCamera->EnumIsAvailable(name, saved.c_str(), &available);
        if (code == 0)
            code = mCamera->EnumSet(name, saved.c_str());
        if (code == 0)
            mLog.Debug("Enumeration value of selector was restored...[%s=%s]", name, saved.c_str());
        else
            mLog.Warning(
                "Could not restore enum value of selector feature. Proceed normally...[error: %i, %s=%s]",
                code, name, saved.c_str());
    }
    selector->SetCombinations(list);
    return code;
}

// Completes a combination with the affected feature's value as the camera reports it now. The
// selector must therefore be set before the call, or the value of another setting would be stored.
// The combination is written only at the very end, so after any error it is still as it came in.
int32_t cLoadSaveSettings::FillCombination(const cFeatureSelectorObject* selector, cFeatureObject* value,
                                           const std::string& affected,
                                           cFeatureSelectorCombination* combination)
{
    const char* name = selector->Name().c_str();
    cFeatureObject* base = MapObject(affected.c_str());
    if (base == nullptr) {
        mLog.Error(
            "Invalid affected feature object fetched from feature object map. Function failed...[error: %i, "
            "%s->%s]",
            LrxErrorOther, name, affected.c_str());
        return LrxErrorOther;
    }
    cFeatureObject* feature = cFeatureObject::New();
    if (feature == nullptr) {
        mLog.Error("Could not create feature object for affected feature. Function failed...[error: %i]",
                   LrxErrorOther);
        return LrxErrorOther;
    }
    // Works on a copy of the mapped base, because the same affected feature gets a different
    // value, and maybe different access, under each selector value.
    feature->CopyBase(*base);
    bool readable = false, writable = false;
    // AffectedUsable asked this before the selector was moved. It is asked again because the
    // access may depend on the selector value.
    const int32_t access = mCamera->AccessQuery(affected.c_str(), &readable, &writable);
    if (access != 0) {
        // A failed query may have left the flags half written, so both are set to a known state.
        readable = writable = false;
        mLog.Warning(
            "Could not retrieve Access information (readable, writable) for selected Feature. Access "
            "information were set to 'LrxBoolFalse'...[error: %i, %s->%s]",
            access, name, affected.c_str());
    }
    feature->SetAccess(readable, writable);
    // Only a clear answer of read-only ends here. After a failed query the work goes on with both
    // flags false, and ShallFeatureBeIgnored later drops the whole selector when it finds that
    // feature not writable.
    if (access == 0 && !writable) {
        mLog.Debug("Affected feature is read-only. Selector combination will not be added to selector "
                   "object...[%s->%s]",
                   name, affected.c_str());
        return LrxErrorOther;
    }
    const int32_t code = GetDeviceFeatureValue(feature);
    if (code != 0) {
        mLog.Warning("Could not retrieve value of affected feature from device...[error: %i, %s->%s]", code,
                     name, affected.c_str());
        return code;
    }
    // Reached only with a value read from the camera.
    combination->Set(feature, value);
    return 0;
}

// Shared start of both CreateSelectorCombination overloads. It tests the camera and both objects
// for them, so they may use these pointers after a return of 0. The new object is a copy of the
// selector's base data and gets its value from the caller.
int32_t cLoadSaveSettings::NewSelectorValue(const cFeatureSelectorObject* selector,
                                            const cFeatureSelectorCombination* combination,
                                            cFeatureObject** value)
{
    if (mCamera == nullptr || selector == nullptr || combination == nullptr) {
        mLog.Error("Bad Parameter. Invalid selector combination object...[error: %i]",
                   LrxErrorInvalidParameter);
        return LrxErrorInvalidParameter;
    }
    *value = cFeatureObject::New();
    if (*value == nullptr) {
        mLog.Error("Could not create feature object for selector. Function failed...[error: %i]",
                   LrxErrorOther);
        return LrxErrorOther;
    }
    (*value)->CopyBase(*selector);
    return 0;
}

// Integer form: notes the selector value in its own object, moves the camera's selector to it and
// lets FillCombination read the affected feature. The selector is not put back here;
// CreateSelectorObject does that once after all values, which saves a write for each pair.
int32_t cLoadSaveSettings::CreateSelectorCombination(const cFeatureSelectorObject* selector, int64_t value,
                                                     const std::string& affected,
                                                     cFeatureSelectorCombination* combination)
{
    mLog.Call("CreateSelectorCombination");
    cFeatureObject* selected = nullptr;
    const int32_t made = NewSelectorValue(selector, combination, &selected);
    if (made != 0)
        return made;
    selected->SetIntValue(value);
    // Must come before FillCombination, which reads whatever the selector currently points at.
    const int32_t code = mCamera->IntSet(selector->Name().c_str(), value);
    if (code != 0) {
        mLog.Error("Could not set selector value to device. Function failed...[error: %i, %s=%lld]", code,
                   selector->Name().c_str(), static_cast<long long>(value));
        return code;
    }
    return FillCombination(selector, selected, affected, combination);
}

// Enumeration form of the same steps, with an entry text in place of a number. The entry is tested
// here because the shared start does not see it.
int32_t cLoadSaveSettings::CreateSelectorCombination(const cFeatureSelectorObject* selector,
                                                     const char* entry, const std::string& affected,
                                                     cFeatureSelectorCombination* combination)
{
    mLog.Call("CreateSelectorCombination");
    if (entry == nullptr) {
        mLog.Error("Bad Parameter. Invalid selector value...[error: %i]", LrxErrorInvalidParameter);
        return LrxErrorInvalidParameter;
    }
    cFeatureObject* selected = nullptr;
    const int32_t made = NewSelectorValue(selector, combination, &selected);
    if (made != 0)
        return made;
    selected->SetEnumValue(entry);
    const char* name = selector->Name().c_str();
    bool available = false;
    // Asks for availability before setting the entry, since a camera may list entries that it does
    // not accept in its present state.
    int32_t code = mCamera->EnumIsAvailable(name, entry, &available);
    if (code != 0) {
        mLog.Error("Could not check if enumeration feature value is available. Function failed...[error: %i, "
                   "%s=%s]",
                   code, name, entry);
        return code;
    }
    if (!available) {
        mLog.Debug("Selector enumeration feature value is not available and will be ignored...[%s=%s]", name,
                   entry);
    } else if ((code = mCamera->EnumSet(name, entry)) != 0) {
        mLog.Error("Could not set selector value to device. Function failed...[error: %i, %s=%s]", code, name,
                   entry);
        return code;
    }
    return FillCombination(selector, selected, affected, combination);
}

// Judges a selector by the combinations built for it. A return of 0 with the flag true is a normal
// outcome and means the selector is not worth saving or cannot be restored. The error returns
// leave the flag untouched, which is why CreateObjectLists sets it to true itself after an error.
int32_t cLoadSaveSettings::ShallFeatureBeIgnored(const cFeatureSelectorObject* selector, bool* ignore)
{
    mLog.Call("ShallFeatureBeIgnored( selector object )");
    if (selector == nullptr || ignore == nullptr) {
        mLog.Error("Bad Parameter. Invalid selector object given...[error: %i]", LrxErrorInvalidParameter);
        return LrxErrorInvalidParameter;
    }
    if (selector->Name().empty()) {
        mLog.Error(
            "Could not retrieve selector name from given selector object. Function failed...[error: %i]",
            LrxErrorOther);
        return LrxErrorOther;
    }
    const char* name = selector->Name().c_str();
    llk::cObjectList* list = selector->Combinations();
    *ignore = true;
    // The flag is already true at this point, so each early return of 0 below means ignored; it is
    // cleared only after the last test.
    if (list == nullptr) {
        mLog.Warning("Selector object combination list is NULL. Selector feature will be ignored...[%s]",
                     name);
        return 0;
    }
    if (list->Count() == 0) {
        mLog.Debug("Selector object combination list is empty. Selector feature will be ignored...[%s]",
                   name);
        return 0;
    }
    // With a single value there is nothing to select between. A range from 0 to 1 with step 1 has
    // two values and passes.
    if (selector->EntryCount() < 2) {
        mLog.Debug(
            "Selector entry count is smaller than 2. Selector feature will be ignored...[count: %u, %s]",
            selector->EntryCount(), name);
        return 0;
    }
    // One unusable combination is enough to have the whole selector ignored, so the walk ends at
    // the first one.
    for (uint32_t i = 0; i < list->Count(); ++i) {
        auto* combination = static_cast<cFeatureSelectorCombination*>(list->ObjectAt(i));
        if (combination == nullptr) {
            mLog.WarningUncounted(
                "Could not retrieve current selector combination object from list. Selector "
                "feature will be ignored...[%s]",
                name);
            return 0;
        }
        // Tested before the writable check, which goes through this pointer.
        if (combination->Affected() == nullptr) {
            mLog.WarningUncounted(
                "Could not retrieve affected feature object from combination. Selector feature "
                "will be ignored...[%s]",
                name);
            return 0;
        }
        // Uses the access stored by FillCombination and does not ask the camera again. A feature
        // whose access could not be determined was stored as not writable and is caught here too.
        if (!combination->Affected()->Writable()) {
            mLog.Debug(
                "Affected feature of selector is read-only. Selector feature will be ignored...[%s->%s]",
                name, combination->Affected()->Name().c_str());
            return 0;
        }
    }
    *ignore = false;
    // Reached only when there are at least two entries and every combination has a writable
    // affected feature.
    return 0;
}

} // namespace lrx
