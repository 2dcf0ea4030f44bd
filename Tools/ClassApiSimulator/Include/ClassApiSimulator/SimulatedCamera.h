// A simulated camera behind the class-based API's backend seam, for tests:
// a table of features with selectors, the standard file-access features,
// injected failures and a journal of what the API wrote. Thread-safe; watched
// features are reported after the camera's lock is released.
#pragma once

#include "ClassApiSimulator/SimulatedFeatureTable.h"
#include "LorixCPP/Backend.h"

#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace KPX {
namespace LrxAPI {
namespace Simulator {

// Which calls an injected failure hits.
enum class Access { Read, Write, Command, Open, Any };

class SimulatedCamera : public CameraBackend
{
public:
    explicit SimulatedCamera(CameraDescription description);
    const CameraDescription& Description() const { return m_Description; }

    // --- the feature table (category "" files a feature under no category)
    void AddInteger(const std::string& name, long long value, long long minimum, long long maximum,
                    long long increment = 1, const std::string& category = "");
    void AddFloat(const std::string& name, double value, double minimum, double maximum, double increment = 0.0,
                  const std::string& category = "");
    void AddBoolean(const std::string& name, bool value, const std::string& category = "");
    void AddString(const std::string& name, const std::string& value, const std::string& category = "");
    void AddEnumeration(const std::string& name, const std::vector<SimulatedEntry>& entries,
                        const std::string& current, const std::string& category = "");
    void AddCommand(const std::string& name, const std::string& category = "");
    void AddRaw(const std::string& name, const std::vector<unsigned char>& value, const std::string& category = "");
    // A feature that only lists with its type (LrxFeatureDataNone, LrxFeatureDataUnknown or a code
    // outside the known ones); every value access answers LrxErrorWrongType.
    void AddValueless(const std::string& name, LrxFeatureDataType type, const std::string& category = "");
    void SetAccess(const std::string& name, bool readable, bool writable);
    void SetEntryAvailable(const std::string& name, const std::string& entry, bool available);
    // The feature keeps one value per entry of the selector; writing the selector
    // reports the selected features as changed.
    void SetSelector(const std::string& name, const std::string& selector);
    // Runs, on the calling thread with the camera locked, after the command's own effect.
    void SetCommandAction(const std::string& name, std::function<void(SimulatedCamera&)> action);
    // Runs, on the calling thread with the camera locked, before each read of the
    // feature's value, which then sees what the action left (a camera pulled mid-read).
    void SetReadAction(const std::string& name, std::function<void(SimulatedCamera&)> action);
    // After each run the command reports itself not done for that many queries.
    void SetCommandBusy(const std::string& name, int queries);
    // From now on the integer's maximum is what the rule answers, asked with the camera
    // locked on every range query and write (a limit that follows other features, such as
    // an offset's room beside a width).
    void SetMaximumRule(const std::string& name, std::function<long long(SimulatedCamera&)> rule);

    // --- the file-access features over the named files (FileSelector's entries),
    // with FileAccessLength limited to [lengthMinimum, lengthMaximum];
    // FileProcessStatus only when asked for.
    void AddFileAccess(const std::vector<std::string>& files, long long lengthMinimum, long long lengthMaximum,
                       bool processStatus);
    void SetFileData(const std::string& file, const std::vector<unsigned char>& data);
    std::vector<unsigned char> FileData(const std::string& file) const;
    // FileSize of the file reports this from now on, whatever its data holds
    // (a camera that misreports).
    void ReportFileSize(const std::string& file, long long size);

    // --- the device's side: changes that the API did not make (not journaled;
    // watched features are reported) and plain reads.
    void ChangeInteger(const std::string& name, long long value);
    void ChangeFloat(const std::string& name, double value);
    void ChangeBoolean(const std::string& name, bool value);
    void ChangeText(const std::string& name, const std::string& value);
    SimulatedValue Peek(const std::string& name);

    // --- failures: after `skip` matching calls, the next `times` ones (-1: all)
    // answer `code` and change nothing.
    void InjectFailure(const std::string& name, Access access, LrxErrorType code, int skip = 0, int times = 1);
    void ClearFailures();

    // --- the journal: "Name=value" per write, "Name()" per command, in order.
    std::vector<std::string> Journal() const;
    void ClearJournal();
    bool IsOpen() const;
    bool IsWatched(const std::string& name) const;

    // --- the backend
    void SetChangeHandler(ChangeHandler handler) override;
    LrxErrorType Open(LrxAccessModeType mode) override;
    LrxErrorType Close() override;
    LrxErrorType ListFeatures(std::vector<FeatureDescription>& features) override;
    LrxErrorType GetAccess(const std::string& name, bool& readable, bool& writable) override;
    LrxErrorType GetInt(const std::string& name, long long& value) override;
    LrxErrorType SetInt(const std::string& name, long long value) override;
    LrxErrorType GetIntRange(const std::string& name, long long& minimum, long long& maximum) override;
    LrxErrorType GetIntIncrement(const std::string& name, long long& increment) override;
    LrxErrorType GetFloat(const std::string& name, double& value) override;
    LrxErrorType SetFloat(const std::string& name, double value) override;
    LrxErrorType GetFloatRange(const std::string& name, double& minimum, double& maximum) override;
    LrxErrorType GetFloatIncrement(const std::string& name, double& increment) override;
    LrxErrorType GetBool(const std::string& name, bool& value) override;
    LrxErrorType SetBool(const std::string& name, bool value) override;
    LrxErrorType GetString(const std::string& name, std::string& value) override;
    LrxErrorType SetString(const std::string& name, const std::string& value) override;
    LrxErrorType GetEnum(const std::string& name, std::string& entry) override;
    LrxErrorType SetEnum(const std::string& name, const std::string& entry) override;
    LrxErrorType GetEnumEntries(const std::string& name, std::vector<EnumEntryDescription>& entries) override;
    LrxErrorType IsEnumEntryAvailable(const std::string& name, const std::string& entry, bool& available) override;
    LrxErrorType GetRaw(const std::string& name, std::vector<unsigned char>& bytes) override;
    LrxErrorType SetRaw(const std::string& name, const unsigned char* bytes, size_t size) override;
    LrxErrorType RunCommand(const std::string& name) override;
    LrxErrorType IsCommandDone(const std::string& name, bool& done) override;
    LrxErrorType Watch(const std::string& name, bool enable) override;

    // The system's side: an unplugged camera closes and answers nothing.
    void SetConnected(bool connected);

private:
    struct Failure
    {
        std::string name;
        Access access;
        LrxErrorType code;
        int skip;
        int times;
    };
    struct SimulatedFile
    {
        std::vector<unsigned char> data;
        bool open = false;
        std::string mode;
        bool misreported = false;
        long long reportedSize = 0;
    };
    class Reporter;

    SimulatedFeature& AddFeature(const std::string& name, LrxFeatureDataType type, const std::string& category);
    // The checks every API call makes: open, failures, the feature, its type and access.
    LrxErrorType Reach(const std::string& name, Access access, LrxFeatureDataType type, SimulatedFeature*& feature);
    LrxErrorType Injected(const std::string& name, Access access);
    void Changed(const std::string& name);
    void Record(const std::string& entry);
    long long ComputedInteger(const std::string& name, long long stored);
    long long IntegerMaximum(const std::string& name, const SimulatedFeature& feature);
    void ExecuteFileOperation();
    void SetFileResult(const std::string& status, long long result);

    const CameraDescription m_Description;
    mutable std::recursive_mutex m_Mutex;  // protects: everything below
    SimulatedFeatureTable m_Table;
    std::map<std::string, std::function<void(SimulatedCamera&)>> m_Actions;
    std::map<std::string, std::function<void(SimulatedCamera&)>> m_ReadActions;
    std::map<std::string, std::function<long long(SimulatedCamera&)>> m_MaximumRules;
    std::map<std::string, SimulatedFile> m_Files;
    std::map<std::string, int> m_BusyQueries;    // per command, after each run
    std::map<std::string, int> m_BusyRemaining;  // of the command's last run
    bool m_bFileAccess = false;
    std::vector<Failure> m_Failures;
    std::vector<std::string> m_Journal;
    std::set<std::string> m_Watched;
    std::vector<std::string> m_Pending;  // changes to report once unlocked
    ChangeHandler m_Handler;
    bool m_bOpen = false;
    bool m_bConnected = true;
    int m_Depth = 0;  // nesting of Reporter on the locking thread
};

} // namespace Simulator
} // namespace LrxAPI
} // namespace KPX
