/*
 * A camera made of a feature table, answering the backend calls that open, list, read, write,
 * watch and run its features. Typed getters and setters pass through Reach, which decides the
 * error code, then use the table's ValueOf, so a selected feature reads and writes the value of
 * its selector's current entry. Successful writes are journaled and reported through Changed; the
 * Change methods act as the device itself and skip those checks and the journal. Entry points hold
 * a Reporter for their whole scope, while the helpers they share take none and rely on the
 * caller's.
 */
#include "ClassApiSimulator/SimulatedCamera.h"
#include "SimulatedCameraReporter.h"

#include <sstream>

namespace KPX {
namespace LrxAPI {
namespace Simulator {

namespace {

// Formats with the stream's default six significant digits, and this text ends up in the journal:
// 0.5 gives "0.5", but 1234567.0 gives "1.23457e+06". Code that compares journal entries must
// expect the rounded form.
std::string Text(double value)
{
    std::ostringstream out;
    out << value;
    return out.str();
}

} // namespace

SimulatedCamera::SimulatedCamera(CameraDescription description) : m_Description(std::move(description)) {}

// --- table

SimulatedFeature& SimulatedCamera::AddFeature(const std::string& name, LrxFeatureDataType type,
                                              const std::string& category)
{
    // Takes no Reporter, so the caller must hold one. The returned reference is to the feature
    // stored in the table, which lets the Add methods fill in value and limits afterwards. Adding
    // a name again replaces the feature, and no change is reported for it.
    SimulatedFeature feature;
    feature.description.name = name;
    feature.description.displayName = name;
    feature.description.category = category;
    feature.description.dataType = type;
    feature.description.flags = LrxFeatureFlagsRead | LrxFeatureFlagsWrite;
    return m_Table.Add(std::move(feature));
}

void SimulatedCamera::AddInteger(const std::string& name, long long value, long long minimum, long long maximum,
                                 long long increment, const std::string& category)
{
    Reporter lock(*this);
    SimulatedFeature& f = AddFeature(name, LrxFeatureDataInt, category);
    // The initial value is stored as given, without a check against the limits; only SetInt
    // enforces them.
    f.value.integer = value;
    f.intMinimum = minimum;
    f.intMaximum = maximum;
    f.intIncrement = increment;
}

void SimulatedCamera::AddFloat(const std::string& name, double value, double minimum, double maximum,
                               double increment, const std::string& category)
{
    Reporter lock(*this);
    SimulatedFeature& f = AddFeature(name, LrxFeatureDataFloat, category);
    f.value.real = value;
    f.floatMinimum = minimum;
    f.floatMaximum = maximum;
    f.floatIncrement = increment;
}

void SimulatedCamera::AddBoolean(const std::string& name, bool value, const std::string& category)
{
    Reporter lock(*this);
    AddFeature(name, LrxFeatureDataBool, category).value.flag = value;
}

void SimulatedCamera::AddString(const std::string& name, const std::string& value, const std::string& category)
{
    Reporter lock(*this);
    AddFeature(name, LrxFeatureDataString, category).value.text = value;
}

void SimulatedCamera::AddEnumeration(const std::string& name, const std::vector<SimulatedEntry>& entries,
                                     const std::string& current, const std::string& category)
{
    Reporter lock(*this);
    SimulatedFeature& f = AddFeature(name, LrxFeatureDataEnum, category);
    // The current entry is kept by name in the text member and is not checked against the entries
    // here.
    f.entries = entries;
    f.value.text = current;
}

void SimulatedCamera::AddCommand(const std::string& name, const std::string& category)
{
    Reporter lock(*this);
    SimulatedFeature& f = AddFeature(name, LrxFeatureDataCommand, category);
    // A command can be run but not read. The flags in the description and the readable member say
    // the same thing in two places: listings show the flags, while Reach and GetAccess use the
    // members.
    f.description.flags = LrxFeatureFlagsWrite;
    f.readable = false;
}

void SimulatedCamera::AddRaw(const std::string& name, const std::vector<unsigned char>& value,
                             const std::string& category)
{
    Reporter lock(*this);
    AddFeature(name, LrxFeatureDataRaw, category).value.raw = value;
}

void SimulatedCamera::AddValueless(const std::string& name, LrxFeatureDataType type, const std::string& category)
{
    Reporter lock(*this);
    AddFeature(name, type, category).description.flags = LrxFeatureFlagsRead;
}

void SimulatedCamera::SetAccess(const std::string& name, bool readable, bool writable)
{
    Reporter lock(*this);
    if (SimulatedFeature* f = m_Table.Find(name)) {
        f->readable = readable;
        f->writable = writable;
        // Rebuilds the flags from the two booleans, so that a later ListFeatures agrees with what
        // Reach enforces. Any other flag bit set before is dropped.
        f->description.flags = (readable ? static_cast<LrxFeatureFlagsType>(LrxFeatureFlagsRead) : 0u) |
                               (writable ? static_cast<LrxFeatureFlagsType>(LrxFeatureFlagsWrite) : 0u);
        Changed(name);
    }
}

void SimulatedCamera::SetEntryAvailable(const std::string& name, const std::string& entry, bool available)
{
    Reporter lock(*this);
    if (SimulatedFeature* f = m_Table.Find(name)) {
        for (SimulatedEntry& e : f->entries) {
            // There is no break, so all entries with this name are switched. The current value
            // stays as it is even when its own entry becomes unavailable; only a later SetEnum is
            // refused.
            if (e.name == entry)
                e.available = available;
        }
        Changed(name);
    }
}

void SimulatedCamera::SetSelector(const std::string& name, const std::string& selector)
{
    Reporter lock(*this);
    // From here on ValueOf picks the value by the selector's current entry, and Changed on the
    // selector also reports this feature. An unknown name is ignored.
    if (SimulatedFeature* f = m_Table.Find(name))
        f->selector = selector;
}

void SimulatedCamera::SetCommandAction(const std::string& name, std::function<void(SimulatedCamera&)> action)
{
    Reporter lock(*this);
    // The action runs inside RunCommand, while that call's Reporter is still in scope. An empty
    // function means no action.
    m_Actions[name] = std::move(action);
}

void SimulatedCamera::SetReadAction(const std::string& name, std::function<void(SimulatedCamera&)> action)
{
    Reporter lock(*this);
    // Runs at the start of each access that goes through Reach as a read, including range,
    // increment and entry queries. An action that reads its own feature through a getter would
    // start itself again without end; Peek does not run actions.
    m_ReadActions[name] = std::move(action);
}

void SimulatedCamera::SetMaximumRule(const std::string& name, std::function<long long(SimulatedCamera&)> rule)
{
    Reporter lock(*this);
    // The rule replaces the stored maximum in SetInt and GetIntRange and is computed afresh on
    // each call. It must be callable, since calling an empty std::function throws. It must not ask
    // for its own feature's range, which would call the rule again; Peek is free of that.
    m_MaximumRules[name] = std::move(rule);
}

// --- device side

void SimulatedCamera::ChangeInteger(const std::string& name, long long value)
{
    Reporter lock(*this);
    if (SimulatedFeature* f = m_Table.Find(name)) {
        // Stores the value whether or not the camera is open, the feature is writable or the value
        // lies within its limits. The data type is not checked either: on a feature of another
        // type this sets a member its getter does not read.
        m_Table.ValueOf(*f).integer = value;
        Changed(name);
    }
}

void SimulatedCamera::ChangeFloat(const std::string& name, double value)
{
    Reporter lock(*this);
    if (SimulatedFeature* f = m_Table.Find(name)) {
        m_Table.ValueOf(*f).real = value;
        Changed(name);
    }
}

void SimulatedCamera::ChangeBoolean(const std::string& name, bool value)
{
    Reporter lock(*this);
    if (SimulatedFeature* f = m_Table.Find(name)) {
        m_Table.ValueOf(*f).flag = value;
        Changed(name);
    }
}

void SimulatedCamera::ChangeText(const std::string& name, const std::string& value)
{
    Reporter lock(*this);
    if (SimulatedFeature* f = m_Table.Find(name)) {
        // Serves strings and enumerations, as both keep their value in text. For an enumeration
        // the entry is not looked up, so even an unavailable one can become current.
        m_Table.ValueOf(*f).text = value;
        Changed(name);
    }
}

SimulatedValue SimulatedCamera::Peek(const std::string& name)
{
    Reporter lock(*this);
    SimulatedFeature* f = m_Table.Find(name);
    if (!f)
        return SimulatedValue();
    // Works on a copy and bypasses Reach: it needs no open camera, runs no read action and uses up
    // no injected failure. An unknown name gives a default value, which looks the same as a
    // feature holding zeros.
    SimulatedValue value = m_Table.ValueOf(*f);
    value.integer = ComputedInteger(name, value.integer);
    return value;
}

// --- failures and journal

void SimulatedCamera::InjectFailure(const std::string& name, Access access, LrxErrorType code, int skip, int times)
{
    Reporter lock(*this);
    // Skip is the number of matching accesses let through first, times the number that then fail;
    // a negative times fails without end. With skip 2 and times 1, accesses one and two pass, the
    // third returns the code and the fourth passes again.
    m_Failures.push_back(Failure{name, access, code, skip, times});
}

void SimulatedCamera::ClearFailures()
{
    Reporter lock(*this);
    m_Failures.clear();
}

LrxErrorType SimulatedCamera::Injected(const std::string& name, Access access)
{
    // Failures are tried in the order they were injected, and the first one that is due decides.
    // One still skipping counts this access and lets the search go on, so several can count down
    // on the same access; those after the one that fires do not see it.
    for (Failure& failure : m_Failures) {
        if (failure.name != name || (failure.access != access && failure.access != Access::Any) ||
            failure.times == 0)
            continue;
        if (failure.skip > 0) {
            --failure.skip;
            continue;
        }
        // Only a positive count runs down. At 0 the failure stays in the list but no longer
        // matches; a negative count is left alone and so never ends.
        if (failure.times > 0)
            --failure.times;
        return failure.code;
    }
    return LrxErrorSuccess;
}

std::vector<std::string> SimulatedCamera::Journal() const
{
    Reporter lock(*this);
    return m_Journal;
}

void SimulatedCamera::ClearJournal()
{
    Reporter lock(*this);
    m_Journal.clear();
}

void SimulatedCamera::Record(const std::string& entry)
{
    m_Journal.push_back(entry);
}

bool SimulatedCamera::IsOpen() const
{
    Reporter lock(*this);
    return m_bOpen;
}

bool SimulatedCamera::IsWatched(const std::string& name) const
{
    Reporter lock(*this);
    return m_Watched.count(name) != 0;
}

void SimulatedCamera::Changed(const std::string& name)
{
    // Only queues names; the change handler is not called at this point. Features that are not
    // watched are dropped here, so watching later does not deliver earlier changes.
    if (m_Watched.count(name))
        m_Pending.push_back(name);
    // A new selector entry changes the value its selected features show, so they are reported too.
    // This goes one level deep: features selected by a selected feature are not followed.
    for (const std::string& selected : m_Table.SelectedBy(name)) {
        if (m_Watched.count(selected))
            m_Pending.push_back(selected);
    }
}

void SimulatedCamera::SetConnected(bool connected)
{
    Reporter lock(*this);
    m_bConnected = connected;
    // Losing the connection ends the session as Close does, but keeps the features, values,
    // journal and injected failures. Connecting again does not reopen: the user must call Open and
    // then Watch again.
    if (!connected) {
        m_bOpen = false;
        m_Watched.clear();
    }
}

// --- backend

void SimulatedCamera::SetChangeHandler(ChangeHandler handler)
{
    Reporter lock(*this);
    m_Handler = std::move(handler);
}

LrxErrorType SimulatedCamera::Open(LrxAccessModeType)
{
    Reporter lock(*this);
    // The order decides the code: an unplugged camera reports LrxErrorNotFound without using up an
    // injected failure, while an injected failure comes before the check for an already open
    // camera. The access mode is ignored.
    if (!m_bConnected)
        return LrxErrorNotFound;
    if (const LrxErrorType code = Injected("", Access::Open))
        return code;
    if (m_bOpen)
        return LrxErrorInvalidAccess;
    m_bOpen = true;
    return LrxErrorSuccess;
}

LrxErrorType SimulatedCamera::Close()
{
    Reporter lock(*this);
    if (!m_bOpen)
        return LrxErrorDeviceNotOpen;
    m_bOpen = false;
    // Watches belong to the session, so a reopened camera reports nothing until features are
    // watched again.
    m_Watched.clear();
    return LrxErrorSuccess;
}

LrxErrorType SimulatedCamera::ListFeatures(std::vector<FeatureDescription>& features)
{
    Reporter lock(*this);
    if (!m_bOpen)
        return LrxErrorDeviceNotOpen;
    features.clear();
    // Follows the table's order of first addition. Entries are added to a copy of the description,
    // because the stored one would otherwise gain them again with each listing. Unavailable
    // entries are listed as well.
    for (const std::string& name : m_Table.Names()) {
        SimulatedFeature* f = m_Table.Find(name);
        FeatureDescription description = f->description;
        for (const SimulatedEntry& entry : f->entries)
            description.entries.push_back(EnumEntryDescription{entry.name, entry.value});
        features.push_back(std::move(description));
    }
    return LrxErrorSuccess;
}

LrxErrorType SimulatedCamera::Reach(const std::string& name, Access access, LrxFeatureDataType type,
                                    SimulatedFeature*& feature)
{
    // The read action comes before all checks because it may alter what they look at: it can
    // disconnect the camera, change access or set the value about to be read. It therefore runs
    // even when the camera is closed or the name is unknown.
    if (access == Access::Read) {
        auto action = m_ReadActions.find(name);
        if (action != m_ReadActions.end() && action->second)
            action->second(*this);
    }
    if (!m_bOpen)
        return LrxErrorDeviceNotOpen;
    // Looked up only after the action, so that a feature the action added or replaced is found. On
    // success the pointer is not null; on an error callers return without using it.
    feature = m_Table.Find(name);
    if (!feature)
        return LrxErrorNotFound;
    // An injected failure wins over wrong type and missing access, but is not used up while the
    // camera is closed or the feature does not exist.
    if (const LrxErrorType code = Injected(name, access))
        return code;
    if (feature->description.dataType != type)
        return LrxErrorWrongType;
    // Commands need write access, the same as setters. With readable false and writable true,
    // SetInt works while GetInt, GetIntRange and GetIntIncrement return LrxErrorInvalidAccess.
    if ((access == Access::Read && !feature->readable) ||
        ((access == Access::Write || access == Access::Command) && !feature->writable))
        return LrxErrorInvalidAccess;
    return LrxErrorSuccess;
}

LrxErrorType SimulatedCamera::GetAccess(const std::string& name, bool& readable, bool& writable)
{
    Reporter lock(*this);
    if (!m_bOpen)
        return LrxErrorDeviceNotOpen;
    SimulatedFeature* f = m_Table.Find(name);
    if (!f)
        return LrxErrorNotFound;
    // Counts as a read for injected failures, though it runs no read action. With a read failure
    // of skip 1, a GetAccess uses up the skip and the GetInt after it fails.
    if (const LrxErrorType code = Injected(name, Access::Read))
        return code;
    readable = f->readable;
    writable = f->writable;
    return LrxErrorSuccess;
}

long long SimulatedCamera::ComputedInteger(const std::string& name, long long stored)
{
    // With file access on, FileSize is not taken from the table but from the file that
    // FileSelector currently names: a file of 12 bytes reads as 12, or as its reportedSize when
    // marked misreported. Without the selector or such a file the size is 0. Other names get the
    // stored value back.
    if (m_bFileAccess && name == "FileSize") {
        SimulatedFeature* selector = m_Table.Find("FileSelector");
        auto it = selector ? m_Files.find(selector->value.text) : m_Files.end();
        if (it == m_Files.end())
            return 0;
        return it->second.misreported ? it->second.reportedSize
                                      : static_cast<long long>(it->second.data.size());
    }
    return stored;
}

long long SimulatedCamera::IntegerMaximum(const std::string& name, const SimulatedFeature& feature)
{
    const auto rule = m_MaximumRules.find(name);
    // The rule is handed the camera itself, so it can derive the limit from other features, and it
    // runs under the caller's Reporter.
    return rule == m_MaximumRules.end() ? feature.intMaximum : rule->second(*this);
}

LrxErrorType SimulatedCamera::GetInt(const std::string& name, long long& value)
{
    Reporter lock(*this);
    SimulatedFeature* f = nullptr;
    if (const LrxErrorType code = Reach(name, Access::Read, LrxFeatureDataInt, f))
        return code;
    value = ComputedInteger(name, m_Table.ValueOf(*f).integer);
    return LrxErrorSuccess;
}

LrxErrorType SimulatedCamera::SetInt(const std::string& name, long long value)
{
    Reporter lock(*this);
    SimulatedFeature* f = nullptr;
    if (const LrxErrorType code = Reach(name, Access::Write, LrxFeatureDataInt, f))
        return code;
    // Steps count from the minimum, not from zero. With minimum 16, maximum 100 and increment 8,
    // 24 passes since (24 - 16) % 8 is 0, while 20 leaves 4 and is refused. An increment of 0 or
    // less turns the step check off and also avoids dividing by zero.
    if (value < f->intMinimum || value > IntegerMaximum(name, *f) ||
        (f->intIncrement > 0 && (value - f->intMinimum) % f->intIncrement != 0))
        return LrxErrorInvalidValue;
    // Store, journal, report: this runs only after all checks, so a refused write leaves no trace
    // in value, journal or change reports. Writing the value already held is still journaled and
    // reported.
    m_Table.ValueOf(*f).integer = value;
    Record(name + "=" + std::to_string(value));
    Changed(name);
    return LrxErrorSuccess;
}

LrxErrorType SimulatedCamera::GetIntRange(const std::string& name, long long& minimum, long long& maximum)
{
    Reporter lock(*this);
    SimulatedFeature* f = nullptr;
    if (const LrxErrorType code = Reach(name, Access::Read, LrxFeatureDataInt, f))
        return code;
    minimum = f->intMinimum;
    // May differ from one call to the next when a maximum rule is set, so a range read earlier
    // does not guarantee that SetInt accepts the value.
    maximum = IntegerMaximum(name, *f);
    return LrxErrorSuccess;
}

LrxErrorType SimulatedCamera::GetIntIncrement(const std::string& name, long long& increment)
{
    Reporter lock(*this);
    SimulatedFeature* f = nullptr;
    if (const LrxErrorType code = Reach(name, Access::Read, LrxFeatureDataInt, f))
        return code;
    increment = f->intIncrement;
    return LrxErrorSuccess;
}

LrxErrorType SimulatedCamera::GetFloat(const std::string& name, double& value)
{
    Reporter lock(*this);
    SimulatedFeature* f = nullptr;
    if (const LrxErrorType code = Reach(name, Access::Read, LrxFeatureDataFloat, f))
        return code;
    value = m_Table.ValueOf(*f).real;
    return LrxErrorSuccess;
}

LrxErrorType SimulatedCamera::SetFloat(const std::string& name, double value)
{
    Reporter lock(*this);
    SimulatedFeature* f = nullptr;
    if (const LrxErrorType code = Reach(name, Access::Write, LrxFeatureDataFloat, f))
        return code;
    // Written as a negated range test so that NaN, for which both comparisons are false, is
    // refused too. The increment is not enforced, unlike for integers.
    if (!(value >= f->floatMinimum && value <= f->floatMaximum))
        return LrxErrorInvalidValue;
    m_Table.ValueOf(*f).real = value;
    // The journal gets the rounded text; the stored value keeps full precision.
    Record(name + "=" + Text(value));
    Changed(name);
    return LrxErrorSuccess;
}

LrxErrorType SimulatedCamera::GetFloatRange(const std::string& name, double& minimum, double& maximum)
{
    Reporter lock(*this);
    SimulatedFeature* f = nullptr;
    if (const LrxErrorType code = Reach(name, Access::Read, LrxFeatureDataFloat, f))
        return code;
    minimum = f->floatMinimum;
    maximum = f->floatMaximum;
    return LrxErrorSuccess;
}

LrxErrorType SimulatedCamera::GetFloatIncrement(const std::string& name, double& increment)
{
    Reporter lock(*this);
    SimulatedFeature* f = nullptr;
    if (const LrxErrorType code = Reach(name, Access::Read, LrxFeatureDataFloat, f))
        return code;
    increment = f->floatIncrement;
    return LrxErrorSuccess;
}

LrxErrorType SimulatedCamera::GetBool(const std::string& name, bool& value)
{
    Reporter lock(*this);
    SimulatedFeature* f = nullptr;
    if (const LrxErrorType code = Reach(name, Access::Read, LrxFeatureDataBool, f))
        return code;
    value = m_Table.ValueOf(*f).flag;
    return LrxErrorSuccess;
}

LrxErrorType SimulatedCamera::SetBool(const std::string& name, bool value)
{
    Reporter lock(*this);
    SimulatedFeature* f = nullptr;
    if (const LrxErrorType code = Reach(name, Access::Write, LrxFeatureDataBool, f))
        return code;
    m_Table.ValueOf(*f).flag = value;
    Record(name + "=" + (value ? "true" : "false"));
    Changed(name);
    return LrxErrorSuccess;
}

LrxErrorType SimulatedCamera::GetString(const std::string& name, std::string& value)
{
    Reporter lock(*this);
    SimulatedFeature* f = nullptr;
    if (const LrxErrorType code = Reach(name, Access::Read, LrxFeatureDataString, f))
        return code;
    value = m_Table.ValueOf(*f).text;
    return LrxErrorSuccess;
}

LrxErrorType SimulatedCamera::SetString(const std::string& name, const std::string& value)
{
    Reporter lock(*this);
    SimulatedFeature* f = nullptr;
    if (const LrxErrorType code = Reach(name, Access::Write, LrxFeatureDataString, f))
        return code;
    m_Table.ValueOf(*f).text = value;
    Record(name + "=" + value);
    Changed(name);
    return LrxErrorSuccess;
}

LrxErrorType SimulatedCamera::GetEnum(const std::string& name, std::string& entry)
{
    Reporter lock(*this);
    SimulatedFeature* f = nullptr;
    if (const LrxErrorType code = Reach(name, Access::Read, LrxFeatureDataEnum, f))
        return code;
    entry = m_Table.ValueOf(*f).text;
    return LrxErrorSuccess;
}

LrxErrorType SimulatedCamera::SetEnum(const std::string& name, const std::string& entry)
{
    Reporter lock(*this);
    SimulatedFeature* f = nullptr;
    if (const LrxErrorType code = Reach(name, Access::Write, LrxFeatureDataEnum, f))
        return code;
    bool available = false;
    // An entry counts only if its name matches and it is available. Where a name occurs twice, one
    // available entry is enough.
    for (const SimulatedEntry& e : f->entries)
        available = available || (e.name == entry && e.available);
    if (!available)
        return LrxErrorInvalidValue;
    m_Table.ValueOf(*f).text = entry;
    Record(name + "=" + entry);
    Changed(name);
    return LrxErrorSuccess;
}

LrxErrorType SimulatedCamera::GetEnumEntries(const std::string& name, std::vector<EnumEntryDescription>& entries)
{
    Reporter lock(*this);
    SimulatedFeature* f = nullptr;
    if (const LrxErrorType code = Reach(name, Access::Read, LrxFeatureDataEnum, f))
        return code;
    entries.clear();
    // Includes entries that are unavailable now; callers learn that from IsEnumEntryAvailable.
    for (const SimulatedEntry& entry : f->entries)
        entries.push_back(EnumEntryDescription{entry.name, entry.value});
    return LrxErrorSuccess;
}

LrxErrorType SimulatedCamera::IsEnumEntryAvailable(const std::string& name, const std::string& entry,
                                                   bool& available)
{
    Reporter lock(*this);
    SimulatedFeature* f = nullptr;
    if (const LrxErrorType code = Reach(name, Access::Read, LrxFeatureDataEnum, f))
        return code;
    // The first entry with the name decides. For an unknown entry the output is left untouched and
    // the code is LrxErrorNotFound, the same code as for an unknown feature.
    for (const SimulatedEntry& e : f->entries) {
        if (e.name == entry) {
            available = e.available;
            return LrxErrorSuccess;
        }
    }
    return LrxErrorNotFound;
}

LrxErrorType SimulatedCamera::GetRaw(const std::string& name, std::vector<unsigned char>& bytes)
{
    Reporter lock(*this);
    SimulatedFeature* f = nullptr;
    if (const LrxErrorType code = Reach(name, Access::Read, LrxFeatureDataRaw, f))
        return code;
    bytes = m_Table.ValueOf(*f).raw;
    return LrxErrorSuccess;
}

LrxErrorType SimulatedCamera::SetRaw(const std::string& name, const unsigned char* bytes, size_t size)
{
    Reporter lock(*this);
    SimulatedFeature* f = nullptr;
    if (const LrxErrorType code = Reach(name, Access::Write, LrxFeatureDataRaw, f))
        return code;
    // Copies the bytes, so the caller's buffer is needed only during the call. The old content is
    // replaced whole, and its size may change.
    m_Table.ValueOf(*f).raw.assign(bytes, bytes + size);
    // Only the size is journaled, as in "Name=[3 bytes]", so writes of equal length cannot be told
    // apart there.
    Record(name + "=[" + std::to_string(size) + " bytes]");
    Changed(name);
    return LrxErrorSuccess;
}

LrxErrorType SimulatedCamera::RunCommand(const std::string& name)
{
    Reporter lock(*this);
    SimulatedFeature* f = nullptr;
    if (const LrxErrorType code = Reach(name, Access::Command, LrxFeatureDataCommand, f))
        return code;
    // Recorded before anything runs, so that entries made by the command's action follow the
    // command in the journal.
    Record(name + "()");
    // Each run starts the busy count afresh from the configured number; a command never configured
    // gets 0 and is done at once.
    m_BusyRemaining[name] = m_BusyQueries[name];
    // The file operation comes before the command's own action, so the action finds its results in
    // place. Neither changes the return code: once Reach has passed, the command reports success.
    if (m_bFileAccess && name == "FileOperationExecute")
        ExecuteFileOperation();
    auto action = m_Actions.find(name);
    if (action != m_Actions.end() && action->second)
        action->second(*this);
    return LrxErrorSuccess;
}

void SimulatedCamera::SetCommandBusy(const std::string& name, int queries)
{
    Reporter lock(*this);
    // Takes effect at the next RunCommand; a count already running is not altered.
    m_BusyQueries[name] = queries;
}

LrxErrorType SimulatedCamera::IsCommandDone(const std::string& name, bool& done)
{
    Reporter lock(*this);
    if (!m_bOpen)
        return LrxErrorDeviceNotOpen;
    const SimulatedFeature* f = m_Table.Find(name);
    if (!f)
        return LrxErrorNotFound;
    if (f->description.dataType != LrxFeatureDataCommand)
        return LrxErrorWrongType;
    // Each query that finds the command busy counts one down. With 2 configured, a run is followed
    // by false, false, then true. A command that was never run starts at 0 and reads as done.
    // Injected failures and read actions play no part here.
    int& remaining = m_BusyRemaining[name];
    done = remaining <= 0;
    if (remaining > 0)
        --remaining;
    return LrxErrorSuccess;
}

LrxErrorType SimulatedCamera::Watch(const std::string& name, bool enable)
{
    Reporter lock(*this);
    if (!m_bOpen)
        return LrxErrorDeviceNotOpen;
    // The feature must exist even for switching off. Access is not checked, so a feature that is
    // not readable can be watched, and switching off one that is not watched succeeds.
    if (!m_Table.Find(name))
        return LrxErrorNotFound;
    if (enable)
        m_Watched.insert(name);
    else
        m_Watched.erase(name);
    return LrxErrorSuccess;
}

} // namespace Simulator
} // namespace LrxAPI
} // namespace KPX
