// Persisters: how one feature's value is written to a settings document, and for a selector how
// its values are iterated. One per feature and save run, made by CreatePersister from the
// feature's information record and kept in the run's cache.
//
// Threads: the actor's worker of the save. Read failures are logged (warning) and answer false.
#pragma once

#include "LrxC.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace lrx {
class IFeatures;
}
namespace lrx::Logging {
class Logger;
}

namespace lrx::FeaturePersistence {

class SettingsSerializer;

class PersisterBase
{
public:
    PersisterBase(const char* name, uint64_t valueCount) : name(name), valueCount(valueCount) {}
    virtual ~PersisterBase() = default;
    // The value kept at creation, as an ordinary feature value.
    virtual void WriteStoredValue(SettingsSerializer* writer) = 0;
    // The current value, as an ordinary feature value; nothing, and false, on a read failure.
    virtual bool WriteCurrentValue(SettingsSerializer* writer, IFeatures* features, Logging::Logger* logger) = 0;
    // Opens a selector group with the selector's current value; false on a read failure.
    virtual bool WriteSelectorValue(SettingsSerializer* writer, IFeatures* features, Logging::Logger* logger) = 0;
    // Sets the selector to its index-th value; true when the set succeeded.
    virtual bool SelectValue(uint64_t index, IFeatures* features) = 0;

    const char* name;    // borrowed from the information record
    uint64_t valueCount; // values a selector iterates; 0 for a plain feature
};

class BoolPersister final : public PersisterBase
{
public:
    BoolPersister(const char* name, uint64_t valueCount, bool stored) : PersisterBase(name, valueCount), mStored(stored) {}
    void WriteStoredValue(SettingsSerializer* writer) override;
    bool WriteCurrentValue(SettingsSerializer* writer, IFeatures* features, Logging::Logger* logger) override;
    bool WriteSelectorValue(SettingsSerializer* writer, IFeatures* features, Logging::Logger* logger) override;
    bool SelectValue(uint64_t index, IFeatures* features) override;

private:
    bool mStored;
};

class EnumPersister final : public PersisterBase
{
public:
    EnumPersister(const char* name, std::string stored, std::vector<std::string> entries)
        : PersisterBase(name, entries.size()), mStored(std::move(stored)), mEntries(std::move(entries))
    {
    }
    void WriteStoredValue(SettingsSerializer* writer) override;
    bool WriteCurrentValue(SettingsSerializer* writer, IFeatures* features, Logging::Logger* logger) override;
    bool WriteSelectorValue(SettingsSerializer* writer, IFeatures* features, Logging::Logger* logger) override;
    bool SelectValue(uint64_t index, IFeatures* features) override;

private:
    std::string mStored;
    std::vector<std::string> mEntries;
};

class FloatPersister final : public PersisterBase
{
public:
    explicit FloatPersister(const char* name) : PersisterBase(name, 0) {}
    void WriteStoredValue(SettingsSerializer* writer) override;
    bool WriteCurrentValue(SettingsSerializer* writer, IFeatures* features, Logging::Logger* logger) override;
    bool WriteSelectorValue(SettingsSerializer*, IFeatures*, Logging::Logger*) override { return false; }
    bool SelectValue(uint64_t, IFeatures*) override { return false; }
};

class StringPersister final : public PersisterBase
{
public:
    explicit StringPersister(const char* name) : PersisterBase(name, 0) {}
    void WriteStoredValue(SettingsSerializer* writer) override;
    bool WriteCurrentValue(SettingsSerializer* writer, IFeatures* features, Logging::Logger* logger) override;
    bool WriteSelectorValue(SettingsSerializer*, IFeatures*, Logging::Logger*) override { return false; }
    bool SelectValue(uint64_t, IFeatures*) override { return false; }
};

class IntPersisterBase : public PersisterBase
{
public:
    IntPersisterBase(const char* name, uint64_t valueCount, int64_t stored)
        : PersisterBase(name, valueCount), mStored(stored)
    {
    }
    void WriteStoredValue(SettingsSerializer* writer) override;
    bool WriteCurrentValue(SettingsSerializer* writer, IFeatures* features, Logging::Logger* logger) override;
    bool WriteSelectorValue(SettingsSerializer* writer, IFeatures* features, Logging::Logger* logger) override;
    bool SelectValue(uint64_t, IFeatures*) override { return false; }

private:
    int64_t mStored;
};

class IntRangePersister final : public IntPersisterBase
{
public:
    IntRangePersister(const char* name, uint64_t valueCount, int64_t stored, int64_t minimum, int64_t maximum,
                      int64_t increment)
        : IntPersisterBase(name, valueCount, stored), mMinimum(minimum), mMaximum(maximum), mIncrement(increment)
    {
    }
    bool SelectValue(uint64_t index, IFeatures* features) override;

private:
    int64_t mMinimum, mMaximum, mIncrement;
};

class IntValidValueSetPersister final : public IntPersisterBase
{
public:
    IntValidValueSetPersister(const char* name, int64_t stored, std::vector<int64_t> values)
        : IntPersisterBase(name, values.size(), stored), mValues(std::move(values))
    {
    }
    bool SelectValue(uint64_t index, IFeatures* features) override;

private:
    std::vector<int64_t> mValues;
};

// Most values one integer range selector may iterate.
constexpr uint64_t kMaxIntRangeValues = 10000;

// The number of values minimum, minimum + increment, ... up to maximum; std::runtime_error
// "non persistable int range [...]" for an empty or inverted range, an increment below 1 or
// more than kMaxIntRangeValues values. Never overflows, whatever the three numbers.
uint64_t IntRangeValueCount(int64_t minimum, int64_t maximum, int64_t increment);

// The persister of the feature (std::runtime_error when the feature cannot be persisted).
// The record's texts must outlive it.
std::unique_ptr<PersisterBase> CreatePersister(const LrxFeatureInfo& info, IFeatures* features);

} // namespace lrx::FeaturePersistence
