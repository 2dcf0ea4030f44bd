/*
 * Reads feature values through IFeatures and hands them to a SettingsSerializer, with one
 * persister class per way of reading and iterating a value. CreatePersister picks the class: a
 * plain feature gets a persister without touching the device, while a selector has its present
 * value and its list or range of values queried first. A save then steps a selector with
 * SelectValue, opens a group with WriteSelectorValue, writes the features below with
 * WriteCurrentValue, and finishes with WriteStoredValue. Read failures are logged and reported as
 * false; features that cannot be persisted raise std::runtime_error.
 */
#include "FeaturePersisters.h"

#include "Features.h"
#include "SettingsLogger.h"
#include "SettingsSerializer.h"

#include <cinttypes>
#include <cstdio>
#include <stdexcept>
#include <string>

namespace lrx::FeaturePersistence {

namespace {

using Logging::Logger;

// Returns false in every case, also with warnings disabled, so that a WriteCurrentValue can log
// and fail in one return statement.
bool ReadFailure(Logger* logger, const char* kind, const char* name, int32_t code)
{
    if (logger->Enabled(Logger::kWarning))
        logger->Write(Logger::kWarning, "Error reading %s feature '%s': %s; the feature is ignored for the current "
                                        "selector value",
                      kind, name, std::to_string(code).c_str());
    return false;
}

void SelectorReadFailure(Logger* logger, const char* kind, const char* name, int32_t code)
{
    if (logger->Enabled(Logger::kWarning))
        logger->Write(Logger::kWarning, "Error getting the value of %s selector '%s': %s; the feature is ignored for "
                                        "the current selector value",
                      kind, name, std::to_string(code).c_str());
}

// The exception type matters: SaveRun::Persister catches std::runtime_error and turns it into one
// skipped feature, so another type would pass through it and end the save.
[[noreturn]] void NotPersistable(const char* what, uint32_t type)
{
    throw std::runtime_error(std::string(what) + std::to_string(type));
}

} // namespace

// Writes the value read when the persister was made, whatever SelectValue has set since.
void BoolPersister::WriteStoredValue(SettingsSerializer* writer)
{
    writer->WriteBoolFeature(name, mStored);
}

bool BoolPersister::WriteCurrentValue(SettingsSerializer* writer, IFeatures* features, Logger* logger)
{
    uint8_t value = 0;
    if (const int32_t code = features->BoolGet(name, &value))
        return ReadFailure(logger, "bool", name, code);
    writer->WriteBoolFeature(name, value != 0);
    return true;
}

// Reads the value back instead of taking the index last selected, so the group carries what the
// feature reports. On true a group is open and the caller must close it with EndSelectorGroup; on
// false none was opened.
bool BoolPersister::WriteSelectorValue(SettingsSerializer* writer, IFeatures* features, Logger* logger)
{
    uint8_t value = 0;
    if (const int32_t code = features->BoolGet(name, &value)) {
        SelectorReadFailure(logger, "bool", name, code);
        return false;
    }
    writer->BeginBoolSelectorGroup(name, value != 0);
    return true;
}

// Index 0 selects false and 1 selects true, matching the valueCount of 2 given to a bool selector.
bool BoolPersister::SelectValue(uint64_t index, IFeatures* features)
{
    return index <= 1 && features->BoolSet(name, uint8_t(index)) == 0;
}

void EnumPersister::WriteStoredValue(SettingsSerializer* writer)
{
    writer->WriteEnumFeature(name, mStored.c_str());
}

bool EnumPersister::WriteCurrentValue(SettingsSerializer* writer, IFeatures* features, Logger* logger)
{
    const char* entry = nullptr;
    if (const int32_t code = features->EnumGet(name, &entry))
        return ReadFailure(logger, "enum", name, code);
    writer->WriteEnumFeature(name, entry);
    return true;
}

bool EnumPersister::WriteSelectorValue(SettingsSerializer* writer, IFeatures* features, Logger* logger)
{
    const char* entry = nullptr;
    if (const int32_t code = features->EnumGet(name, &entry)) {
        SelectorReadFailure(logger, "enum", name, code);
        return false;
    }
    writer->BeginEnumSelectorGroup(name, entry);
    return true;
}

// The entry list is empty for a plain enum feature, so each index is refused there without a call
// to the device.
bool EnumPersister::SelectValue(uint64_t index, IFeatures* features)
{
    return index < mEntries.size() && features->EnumSet(name, mEntries[index].c_str()) == 0;
}

// CreateSelectorPersister makes no float persister, so there is no value kept at creation that
// could be written here.
void FloatPersister::WriteStoredValue(SettingsSerializer*)
{
    throw std::runtime_error("persister type not supported");
}

bool FloatPersister::WriteCurrentValue(SettingsSerializer* writer, IFeatures* features, Logger* logger)
{
    double value = 0;
    if (const int32_t code = features->FloatGet(name, &value))
        return ReadFailure(logger, "float", name, code);
    writer->WriteFloatFeature(name, value);
    return true;
}

void StringPersister::WriteStoredValue(SettingsSerializer*)
{
    throw std::runtime_error("persister type not supported");
}

// Works in two calls: the first, without a buffer, asks for the size, the second fills a buffer of
// that size. Nothing is written unless the second call returns 0.
bool StringPersister::WriteCurrentValue(SettingsSerializer* writer, IFeatures* features, Logger* logger)
{
    uint32_t size = 0;
    int32_t code = features->StringGet(name, nullptr, &size);
    std::string buffer;
    // Both 0 and 18 are accepted from the size query, provided it gave a size above 0; any other
    // code falls through to the failure branch below.
    if ((code == 0 || code == 18) && size > 0) {
        buffer.assign(size, '\0');
        code = features->StringGet(name, buffer.data(), &size);
    } else if (code == 0) {
        // Success with a size of 0 leaves nothing to read, so it is turned into a failure and the
        // feature is skipped.
        code = 4;
    }
    if (code != 0) {
        if (logger->Enabled(Logger::kWarning))
            logger->Write(Logger::kWarning,
                          "Error reading string feature '%s'; the feature is ignored for the current selector value",
                          name);
        return false;
    }
    // Passing c_str() ends the text at its first NUL, so padding at the end of the buffer does not
    // reach the document.
    writer->WriteStringFeature(name, buffer.c_str());
    return true;
}

void IntPersisterBase::WriteStoredValue(SettingsSerializer* writer)
{
    writer->WriteIntFeature(name, mStored);
}

bool IntPersisterBase::WriteCurrentValue(SettingsSerializer* writer, IFeatures* features, Logger* logger)
{
    int64_t value = 0;
    if (const int32_t code = features->IntGet(name, &value))
        return ReadFailure(logger, "int", name, code);
    writer->WriteIntFeature(name, value);
    return true;
}

bool IntPersisterBase::WriteSelectorValue(SettingsSerializer* writer, IFeatures* features, Logger* logger)
{
    int64_t value = 0;
    if (const int32_t code = features->IntGet(name, &value)) {
        SelectorReadFailure(logger, "int", name, code);
        return false;
    }
    writer->BeginIntSelectorGroup(name, value);
    return true;
}

// Computes the value from the index instead of keeping a list: with minimum -10 and increment 5,
// index 3 gives 5. A plain int feature has a valueCount of 0, so every index is refused.
bool IntRangePersister::SelectValue(uint64_t index, IFeatures* features)
{
    if (index >= valueCount)
        return false;
    // index * increment stays within maximum - minimum, so unsigned arithmetic lands in range.
    const int64_t value = int64_t(uint64_t(mMinimum) + index * uint64_t(mIncrement));
    return features->IntSet(name, value) == 0;
}

bool IntValidValueSetPersister::SelectValue(uint64_t index, IFeatures* features)
{
    return index < mValues.size() && features->IntSet(name, mValues[index]) == 0;
}

// Counts whole steps and adds one for the minimum itself: -10 to 7 by 5 has a distance of 17, so 3
// steps and 4 values (-10, -5, 0, 5). The maximum need not lie on the grid.
uint64_t IntRangeValueCount(int64_t minimum, int64_t maximum, int64_t increment)
{
    if (minimum <= maximum && increment > 0) {
        // The distance of two signed numbers always fits in 64 unsigned bits.
        const uint64_t steps = (uint64_t(maximum) - uint64_t(minimum)) / uint64_t(increment);
        // Comparing steps before adding one keeps the limit exact and the addition free of
        // overflow: 0 to 9999 by 1 gives 10000 values and passes, 0 to 10000 is refused.
        if (steps < kMaxIntRangeValues)
            return steps + 1;
    }
    char message[160];
    std::snprintf(message, sizeof message, "non persistable int range [min = %lld, maxInclusive=%lld, increment=%lld]",
                  static_cast<long long>(minimum), static_cast<long long>(maximum), static_cast<long long>(increment));
    throw std::runtime_error(message);
}

namespace {

// Reads the present value before anything iterates the selector, since WriteStoredValue must later
// give that one. A failed query breaks out of the switch and ends in the same exception as an
// unsupported type.
std::unique_ptr<PersisterBase> CreateSelectorPersister(const LrxFeatureInfo& info, IFeatures* features)
{
    const char* name = info.name;
    switch (info.dataType) {
    case LrxFeatureDataEnum: {
        const char* stored = nullptr;
        uint32_t count = 0;
        if (features->EnumGet(name, &stored) != 0 || features->EnumRangeQuery(name, nullptr, &count) != 0)
            break;
        std::vector<const char*> entries(count);
        uint32_t second = count;
        // The list is fetched in a second call, so a count that differs from the first means it
        // changed in between, and the selector is refused.
        if (features->EnumRangeQuery(name, entries.data(), &second) != 0 || second != count)
            break;
        return std::make_unique<EnumPersister>(name, stored ? stored : "",
                                               std::vector<std::string>(entries.begin(), entries.end()));
    }
    case LrxFeatureDataBool: {
        uint8_t stored = 0;
        if (features->BoolGet(name, &stored) != 0)
            break;
        return std::make_unique<BoolPersister>(name, 2, stored != 0);
    }
    case LrxFeatureDataInt: {
        int64_t stored = 0;
        if (features->IntGet(name, &stored) != 0)
            break;
        uint32_t count = 0;
        const int32_t listed = features->IntValidValueSetQuery(name, nullptr, &count);
        if (listed == 0) {
            std::vector<int64_t> values(count);
            uint32_t second = count;
            if (features->IntValidValueSetQuery(name, values.data(), &second) != 0 || second != count)
                break;
            return std::make_unique<IntValidValueSetPersister>(name, stored, std::move(values));
        }
        // Only the code -21 leads on to the range queries; any other failure of the value set
        // query refuses the selector.
        if (listed != -21)
            break;
        int64_t minimum = 0, maximum = 0, increment = 1;
        bool hasIncrement = false;
        if (features->IntRangeQuery(name, &minimum, &maximum) != 0 ||
            features->IntIncrementQuery(name, &increment, &hasIncrement) != 0)
            break;
        // A negative step makes the grid of its magnitude (the smallest one has none in 64 bits
        // and stays refused).
        if (increment < 0 && increment != INT64_MIN)
            increment = -increment;
        return std::make_unique<IntRangePersister>(name, IntRangeValueCount(minimum, maximum, increment), stored,
                                                   minimum, maximum, increment);
    }
    default:
        break;
    }
    NotPersistable("No selector persistence functionality implemented for feature type ", info.dataType);
}

} // namespace

std::unique_ptr<PersisterBase> CreatePersister(const LrxFeatureInfo& info, IFeatures* features)
{
    if (info.hasSelectedFeatures)
        return CreateSelectorPersister(info, features);
    // Plain features are only ever written with their current value, so the stored values, entry
    // lists and ranges passed here are placeholders, and the valueCount of 0 marks that there is
    // nothing to iterate.
    switch (info.dataType) {
    case LrxFeatureDataInt: return std::make_unique<IntRangePersister>(info.name, 0, 0, 0, 0, 1);
    case LrxFeatureDataFloat: return std::make_unique<FloatPersister>(info.name);
    case LrxFeatureDataEnum: return std::make_unique<EnumPersister>(info.name, std::string(), std::vector<std::string>());
    case LrxFeatureDataString: return std::make_unique<StringPersister>(info.name);
    case LrxFeatureDataBool: return std::make_unique<BoolPersister>(info.name, 0, false);
    default: NotPersistable("No persistence functionality implemented for feature type ", info.dataType);
    }
}

} // namespace lrx::FeaturePersistence
