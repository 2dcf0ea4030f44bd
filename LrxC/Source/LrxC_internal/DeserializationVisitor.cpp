/*
 * Applies the values of a parsed settings input to a module's features, or only counts the
 * differences when `apply` is false. The constructor gives each feature a count of selectors not
 * yet set; opening a selector group sets the selector and lowers the count of the features below
 * it, and ending the group raises it again. A value is accepted only at count zero and with a
 * matching type. Most problems are logged as warnings and skipped, so one bad entry does not stop
 * the rest.
 */
#include "DeserializationVisitor.h"

#include "Features.h"
#include <algorithm>
#include "SettingsLogger.h"

#include <cmath>
#include <cstring>

namespace lrx::FeaturePersistence {

using Logging::Logger;

namespace {

// Actor class codes of the camera's devices.
constexpr uint32_t kLocalDeviceActor = 0x2000000B;
constexpr uint32_t kRemoteDeviceActor = 0x20000016;
// 2^-124: the smallest difference of floats that counts.
constexpr double kFloatFloor = 4.70197740328915e-38;

} // namespace

DeserializationVisitor::DeserializationVisitor(IFeatures* features, const SelectorMap& map, Logger* logger,
                                               uint32_t moduleKind)
    : mFeatures(features), mLogger(logger), mModuleKind(moduleKind)
{
    // The entries point at nodes owned by the map, so the map must outlive the visitor. A feature
    // with two selectors starts at 2: opening the group of the first makes it 1, a nested group of
    // the second makes it 0, and only then are its values taken.
    for (const auto& node : map.Nodes())
        mNames.emplace(node->info->name ? node->info->name : "", Entry{node.get(), node->selectors.size()});
}

bool DeserializationVisitor::OnLocalDevice(const char*, const char*)
{
    return mModuleKind == kLocalDeviceActor;
}

bool DeserializationVisitor::OnRemoteDevice(const char*, const char*)
{
    return mModuleKind == kRemoteDeviceActor;
}

// Reports once per selector name, whatever the message: a second, different problem with the same
// selector stays silent. The name is recorded even when warnings are switched off.
void DeserializationVisitor::Problem(const char* format, const char* name)
{
    if (mReportedSelectors.insert(name).second && mLogger->Enabled(Logger::kWarning))
        mLogger->Write(Logger::kWarning, format, name);
}

// All checks come before `set`, so a refused group leaves the device and the counts untouched. On
// false no scope is pushed; an OnSelectorGroupEnd for such a group would close the enclosing one
// instead.
template <class Set> bool DeserializationVisitor::OpenGroup(const char* name, uint32_t type, Set set)
{
    const auto it = mNames.find(name);
    if (it == mNames.end()) {
        Problem("selector \"%s\" not available in target module", name);
        return false;
    }
    Entry& entry = it->second;
    if (entry.unsetSelectors > 0) {
        Problem("selector \"%s\" is selected by selectors that haven't been set based on the input file", name);
        return false;
    }
    if (entry.node->info->dataType != type) {
        Problem("type of selector \"%s\" differs in input and target module", name);
        return false;
    }
    if (!entry.node->info->hasSelectedFeatures) {
        Problem("selector \"%s\" has no non-ignored selected features in target module", name);
        return false;
    }
    // Selectors are set in check passes too: the values below them depend on it.
    if (const int32_t code = set()) {
        if (mLogger->Enabled(Logger::kWarning))
            mLogger->Write(Logger::kWarning, "error setting feature \"%s\": %d", name, int(code));
        return false;
    }
    // Lowered only after the selector was really set, since values below would otherwise land
    // under the wrong selector value.
    for (SelectorNode* below : entry.node->selected)
        --mNames.at(below->info->name ? below->info->name : "").unsetSelectors;
    // The pointer stays valid because mNames gets no new entries after construction.
    mScopes.push_back(&entry);
    return true;
}

bool DeserializationVisitor::OnBoolSelectorGroup(const char* name, bool value)
{
    return OpenGroup(name, LrxFeatureDataBool, [&] { return mFeatures->BoolSet(name, value ? 1 : 0); });
}

bool DeserializationVisitor::OnEnumSelectorGroup(const char* name, const char* entry)
{
    return OpenGroup(name, LrxFeatureDataEnum, [&] { return mFeatures->EnumSet(name, entry); });
}

bool DeserializationVisitor::OnIntSelectorGroup(const char* name, int64_t value)
{
    return OpenGroup(name, LrxFeatureDataInt, [&] { return mFeatures->IntSet(name, value); });
}

void DeserializationVisitor::OnSelectorGroupEnd()
{
    // An end without an open group is ignored.
    if (mScopes.empty())
        return;
    Entry* entry = mScopes.back();
    mScopes.pop_back();
    // Mirrors the lowering in OpenGroup for the innermost group, so features below are refused
    // again until their selector is set anew. The selector on the device keeps its last value.
    for (SelectorNode* below : entry->node->selected)
        ++mNames.at(below->info->name ? below->info->name : "").unsetSelectors;
}

DeserializationVisitor::Entry* DeserializationVisitor::ValueEntry(const char* name, uint32_t type)
{
    const auto it = mNames.find(name);
    if (it == mNames.end()) {
        // A missing feature is reported once per name, as it may recur under many selector values;
        // the two problems below are logged at each occurrence.
        if (mReportedMissing.insert(name).second && mLogger->Enabled(Logger::kWarning))
            mLogger->Write(Logger::kWarning, "feature \"%s\" not present in module", name);
        return nullptr;
    }
    if (it->second.unsetSelectors > 0) {
        if (mLogger->Enabled(Logger::kWarning))
            mLogger->Write(Logger::kWarning, "not all selectors of feature \"%s\" have been set", name);
        return nullptr;
    }
    if (it->second.node->info->dataType != type) {
        if (mLogger->Enabled(Logger::kWarning))
            mLogger->Write(Logger::kWarning, "feature \"%s\" has different types in module and input", name);
        return nullptr;
    }
    return &it->second;
}

// Writes without comparing, whatever `apply` says, and leaves `modifications` alone.
template <class Set> void DeserializationVisitor::WriteSelector(const char* name, Set set)
{
    if (const int32_t code = set()) {
        if (mLogger->Enabled(Logger::kWarning))
            mLogger->Write(Logger::kWarning, "error writing feature \"%s\": %d", name, int(code));
    }
}

// differs: reads the current value; answers the read's code and sets *different.
template <class Differs, class Set> void DeserializationVisitor::Compare(const char* name, Differs differs, Set set)
{
    bool different = false;
    // A value that cannot be read is neither written nor counted, as it is unknown whether it
    // differs.
    if (const int32_t code = differs(&different)) {
        if (mLogger->Enabled(Logger::kWarning))
            mLogger->Write(Logger::kWarning, "error reading feature \"%s\": %d", name, int(code));
        return;
    }
    if (!different)
        return;
    // A check pass counts what would be written; an applying pass counts only writes that
    // succeeded, so the two totals can differ.
    if (!apply) {
        ++modifications;
        return;
    }
    if (const int32_t code = set()) {
        if (mLogger->Enabled(Logger::kWarning))
            mLogger->Write(Logger::kWarning, "error writing feature \"%s\": %d", name, int(code));
        return;
    }
    ++modifications;
}

template <class Differs, class Set>
void DeserializationVisitor::OnValue(const char* name, uint32_t type, Differs differs, Set set)
{
    Entry* entry = ValueEntry(name, type);
    if (!entry)
        return;
    // A selector's plain value is set as it stands; only other features count modifications.
    if (entry->node->info->hasSelectedFeatures)
        return WriteSelector(name, set);
    Compare(name, differs, set);
}

void DeserializationVisitor::OnBoolFeature(const char* name, bool value)
{
    OnValue(
        name, LrxFeatureDataBool,
        [&](bool* different) {
            uint8_t current = 0;
            const int32_t code = mFeatures->BoolGet(name, &current);
            *different = (current != 0) != value;
            return code;
        },
        [&] { return mFeatures->BoolSet(name, value ? 1 : 0); });
}

void DeserializationVisitor::OnEnumFeature(const char* name, const char* value)
{
    OnValue(
        name, LrxFeatureDataEnum,
        [&](bool* different) {
            const char* current = nullptr;
            // A null current entry counts as different, which also keeps strcmp from reading it.
            const int32_t code = mFeatures->EnumGet(name, &current);
            *different = !current || std::strcmp(current, value) != 0;
            return code;
        },
        [&] { return mFeatures->EnumSet(name, value); });
}

void DeserializationVisitor::OnFloatFeature(const char* name, double value)
{
    OnValue(
        name, LrxFeatureDataFloat,
        [&](bool* different) {
            // The tolerance is a hundred-thousandth of the input value: for 1000 it is 0.01, so
            // 1000.005 counts as equal and 1000.02 as different. For an input of 0 only
            // kFloatFloor remains. The comparison is negated so that a NaN on either side counts
            // as different.
            double current = 0;
            const int32_t code = mFeatures->FloatGet(name, &current);
            *different = !(std::fabs(current - value) <= std::max(std::fabs(value) * 0.00001, kFloatFloor));
            return code;
        },
        [&] { return mFeatures->FloatSet(name, value); });
}

void DeserializationVisitor::OnIntFeature(const char* name, int64_t value)
{
    OnValue(
        name, LrxFeatureDataInt,
        [&](bool* different) {
            int64_t current = 0;
            const int32_t code = mFeatures->IntGet(name, &current);
            *different = current != value;
            return code;
        },
        [&] { return mFeatures->IntSet(name, value); });
}

void DeserializationVisitor::OnStringFeature(const char* name, const char* value)
{
    OnValue(
        name, LrxFeatureDataString,
        [&](bool* different) {
            // Room for the input value and its terminator is enough: "abc" asks with size 4, and a
            // longer current value must differ anyway. The buffer is kept between calls and only
            // grows, so the size passed is the one needed here, not the buffer's.
            const size_t length = std::strlen(value);
            if (mBuffer.size() < length + 1)
                mBuffer.resize(length + 1);
            uint32_t size = uint32_t(length + 1);
            const int32_t code = mFeatures->StringGet(name, mBuffer.data(), &size);
            if (code == 18) { // the current value is longer
                *different = true;
                // Answers 0 so that Compare goes on to the write instead of reporting a read
                // error.
                return int32_t(0);
            }
            *different = code != 0 || std::strcmp(mBuffer.c_str(), value) != 0;
            return code;
        },
        [&] { return mFeatures->StringSet(name, value); });
}

} // namespace lrx::FeaturePersistence
