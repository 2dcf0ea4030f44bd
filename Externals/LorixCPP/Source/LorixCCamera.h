// One camera of libLorixC.so: its handle while open, the features watched
// through invalidation callbacks. Thread-safe.
#pragma once

#include "LorixCPP/Backend.h"

#include <cstdint>
#include <mutex>
#include <set>
#include <string>

namespace KPX {
namespace LrxAPI {

// Holds at most one open LorixC handle and may be opened again after Close. Feature calls need
// that handle; SetChangeHandler does not, so the handler can be set before Open and stays in place
// across reopenings, while watches end with Close and must be requested again.
class LorixCCamera : public CameraBackend
{
public:
    explicit LorixCCamera(std::string id);
    // Closes the camera if it is open, then removes its handler from the registry.
    ~LorixCCamera() override;

    void SetChangeHandler(ChangeHandler handler) override;
    // Answers LrxErrorInvalidCall while already open and leaves the open handle alone.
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
    // size must fit in 32 bits, or the answer is LrxErrorInvalidParameter.
    LrxErrorType SetRaw(const std::string& name, const unsigned char* bytes, size_t size) override;
    LrxErrorType RunCommand(const std::string& name) override;
    LrxErrorType IsCommandDone(const std::string& name, bool& done) override;
    // Needs an open camera, even to stop watching.
    LrxErrorType Watch(const std::string& name, bool enable) override;

private:
    // A copy of the handle, null while closed; callers use it after the lock is released.
    LrxHandle Handle() const;

    const std::string m_Id;
    // The invalidation callbacks find this camera by token, never by pointer.
    const uintptr_t m_Token;
    mutable std::mutex m_Mutex;  // protects: m_Handle, m_Watched
    // Set by a successful Open and cleared by Close whatever LorixC answers, so null means closed.
    LrxHandle m_Handle = nullptr;
    // Names with a registered callback; emptied by Close, so a reopened camera starts with none.
    std::set<std::string> m_Watched;
};

} // namespace LrxAPI
} // namespace KPX
