/*
 * Drives one camera through the LorixC C API, turning its fixed-width integers, LrxBool flags and
 * char buffers into C++ types. Feature calls copy the handle under m_Mutex and then use that copy
 * without the lock, whereas Open, Close and Watch hold the lock throughout because they depend on
 * m_Handle and m_Watched staying in step. Change reports take another path: LorixC hands
 * OnInvalidated a token, which a process-wide registry maps to the camera's handler. Features can
 * be read only after Open, and Close drops the watches.
 */
#include "LorixCCamera.h"

#include <atomic>
#include <map>

namespace KPX {
namespace LrxAPI {

namespace {

// Change handlers by camera token; read by LorixC's invalidation threads.
struct HandlerRegistry
{
    std::mutex mutex;  // protects: handlers
    std::map<uintptr_t, CameraBackend::ChangeHandler> handlers;
};

HandlerRegistry& Registry()
{
    // Allocated once and not freed, so a callback arriving while static objects are being
    // destroyed still finds a live mutex and map.
    static HandlerRegistry* registry = new HandlerRegistry();
    return *registry;
}

uintptr_t NextToken()
{
    // Tokens count up from 1 and are not reused: the first camera gets 1, the second 2. A late
    // callback for a destroyed camera therefore cannot reach a newer one, as it could with a
    // recycled address.
    static std::atomic<uintptr_t> next{1};
    return next++;
}

// context is the token that Watch registered, cast back to an integer for the lookup and not
// dereferenced.
void OnInvalidated(const LrxHandle, const char* name, void* context)
{
    if (!name)
        return;
    CameraBackend::ChangeHandler handler;
    {
        HandlerRegistry& registry = Registry();
        std::lock_guard<std::mutex> lock(registry.mutex);
        auto it = registry.handlers.find(reinterpret_cast<uintptr_t>(context));
        if (it == registry.handlers.end())
            return;
        // Copied so that the handler runs after the registry lock is released; it may then call
        // SetChangeHandler, for instance, without deadlocking on this mutex.
        handler = it->second;
    }
    // Calling an empty std::function would throw, here straight into the C library's thread.
    if (handler)
        handler(name);
}

// Common gate of the feature calls: a null handle answers LrxErrorDeviceNotOpen without touching
// the library, otherwise the callable's own code is passed through.
template <class Call>
LrxErrorType OnOpen(LrxHandle handle, Call call)
{
    return handle ? call(handle) : LrxErrorDeviceNotOpen;
}

} // namespace

LorixCCamera::LorixCCamera(std::string id) : m_Id(std::move(id)), m_Token(NextToken()) {}

LorixCCamera::~LorixCCamera()
{
    // Unregisters the callbacks while the token still resolves. The result is ignored; for a
    // camera that is not open it is merely LrxErrorDeviceNotOpen.
    Close();
    HandlerRegistry& registry = Registry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    // From here on, a callback still carrying this token finds no entry and returns.
    registry.handlers.erase(m_Token);
}

void LorixCCamera::SetChangeHandler(ChangeHandler handler)
{
    HandlerRegistry& registry = Registry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    // Replaces an earlier handler under the same token, so watches already registered report to
    // the new one.
    registry.handlers[m_Token] = std::move(handler);
}

LrxHandle LorixCCamera::Handle() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Handle;
}

LrxErrorType LorixCCamera::Open(LrxAccessModeType mode)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_Handle)
        return LrxErrorInvalidCall;
    LrxHandle handle = nullptr;
    // Called under the lock, so of two simultaneous opens the second waits and, if the first
    // succeeded, gets LrxErrorInvalidCall.
    const LrxErrorType code = LrxCameraOpen(m_Id.c_str(), mode, &handle);
    if (code == LrxErrorSuccess)
        m_Handle = handle;
    return code;
}

LrxErrorType LorixCCamera::Close()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (!m_Handle)
        return LrxErrorDeviceNotOpen;
    // Callbacks are unregistered while the handle is still valid, before LrxCameraClose.
    for (const std::string& name : m_Watched)
        LrxFeatureInvalidationUnregister(m_Handle, name.c_str(), OnInvalidated);
    m_Watched.clear();
    const LrxErrorType code = LrxCameraClose(m_Handle);
    // Cleared even if LrxCameraClose fails: the caller gets that code, and a further Close answers
    // LrxErrorDeviceNotOpen.
    m_Handle = nullptr;
    return code;
}

LrxErrorType LorixCCamera::ListFeatures(std::vector<FeatureDescription>& features)
{
    const LrxHandle handle = Handle();
    if (!handle)
        return LrxErrorDeviceNotOpen;
    std::vector<LrxFeatureInfo> infos;
    // The list can grow between the count call and the fetch. LrxErrorMoreData then restarts with
    // a fresh count for attempts 0 to 2; on attempt 3 it is returned to the caller.
    for (int attempt = 0;; ++attempt) {
        uint32_t count = 0;
        LrxErrorType code = LrxFeaturesList(handle, nullptr, 0, &count, sizeof(LrxFeatureInfo));
        if (code != LrxErrorSuccess)
            return code;
        infos.assign(count, LrxFeatureInfo());
        uint32_t found = 0;
        code = count ? LrxFeaturesList(handle, infos.data(), count, &found, sizeof(LrxFeatureInfo)) : LrxErrorSuccess;
        if (code == LrxErrorMoreData && attempt < 3)
            continue;
        if (code != LrxErrorSuccess)
            return code;
        // Keeps the smaller number: 10 records counted and 8 found leaves 8, and a found above
        // count cannot append blank records.
        infos.resize(found < count ? found : count);
        break;
    }
    // Touched only after the records were read, so a failed listing leaves the caller's list as it
    // was.
    features.clear();
    for (const LrxFeatureInfo& info : infos) {
        FeatureDescription description;
        description.name = info.name ? info.name : "";
        description.displayName = info.displayName ? info.displayName : "";
        description.category = info.category ? info.category : "";
        description.dataType = info.dataType;
        description.flags = info.flags;
        // An enumeration whose entries cannot be read now still is a feature.
        if (description.dataType == LrxFeatureDataEnum)
            GetEnumEntries(description.name, description.entries);
        features.push_back(std::move(description));
    }
    return LrxErrorSuccess;
}

LrxErrorType LorixCCamera::GetAccess(const std::string& name, bool& readable, bool& writable)
{
    return OnOpen(Handle(), [&](LrxHandle h) -> LrxErrorType {
        LrxBool r = 0, w = 0;
        const LrxErrorType code = LrxFeatureAccessQuery(h, name.c_str(), &r, &w);
        if (code == LrxErrorSuccess) {
            readable = r != 0;
            writable = w != 0;
        }
        return code;
    });
}

LrxErrorType LorixCCamera::GetInt(const std::string& name, long long& value)
{
    return OnOpen(Handle(), [&](LrxHandle h) -> LrxErrorType {
        // LorixC wants an int64_t pointer, and int64_t may be long rather than long long, so the
        // value passes through a local.
        int64_t v = 0;
        const LrxErrorType code = LrxFeatureIntGet(h, name.c_str(), &v);
        if (code == LrxErrorSuccess)
            value = v;
        return code;
    });
}

LrxErrorType LorixCCamera::SetInt(const std::string& name, long long value)
{
    return OnOpen(Handle(), [&](LrxHandle h) -> LrxErrorType { return LrxFeatureIntSet(h, name.c_str(), value); });
}

LrxErrorType LorixCCamera::GetIntRange(const std::string& name, long long& minimum, long long& maximum)
{
    return OnOpen(Handle(), [&](LrxHandle h) -> LrxErrorType {
        int64_t lo = 0, hi = 0;
        const LrxErrorType code = LrxFeatureIntRangeQuery(h, name.c_str(), &lo, &hi);
        if (code == LrxErrorSuccess) {
            minimum = lo;
            maximum = hi;
        }
        return code;
    });
}

LrxErrorType LorixCCamera::GetIntIncrement(const std::string& name, long long& increment)
{
    return OnOpen(Handle(), [&](LrxHandle h) -> LrxErrorType {
        int64_t v = 0;
        const LrxErrorType code = LrxFeatureIntIncrementQuery(h, name.c_str(), &v);
        if (code == LrxErrorSuccess)
            increment = v;
        return code;
    });
}

LrxErrorType LorixCCamera::GetFloat(const std::string& name, double& value)
{
    return OnOpen(Handle(), [&](LrxHandle h) -> LrxErrorType { return LrxFeatureFloatGet(h, name.c_str(), &value); });
}

LrxErrorType LorixCCamera::SetFloat(const std::string& name, double value)
{
    return OnOpen(Handle(), [&](LrxHandle h) -> LrxErrorType { return LrxFeatureFloatSet(h, name.c_str(), value); });
}

LrxErrorType LorixCCamera::GetFloatRange(const std::string& name, double& minimum, double& maximum)
{
    return OnOpen(Handle(), [&](LrxHandle h) -> LrxErrorType { return LrxFeatureFloatRangeQuery(h, name.c_str(), &minimum, &maximum); });
}

LrxErrorType LorixCCamera::GetFloatIncrement(const std::string& name, double& increment)
{
    return OnOpen(Handle(), [&](LrxHandle h) -> LrxErrorType {
        LrxBool has = 0;
        double v = 0;
        const LrxErrorType code = LrxFeatureFloatIncrementQuery(h, name.c_str(), &has, &v);
        // 0.0 stands for a feature that has no increment.
        if (code == LrxErrorSuccess)
            increment = has ? v : 0.0;
        return code;
    });
}

LrxErrorType LorixCCamera::GetBool(const std::string& name, bool& value)
{
    return OnOpen(Handle(), [&](LrxHandle h) -> LrxErrorType {
        LrxBool v = 0;
        const LrxErrorType code = LrxFeatureBoolGet(h, name.c_str(), &v);
        if (code == LrxErrorSuccess)
            value = v != 0;
        return code;
    });
}

LrxErrorType LorixCCamera::SetBool(const std::string& name, bool value)
{
    return OnOpen(Handle(), [&](LrxHandle h) -> LrxErrorType { return LrxFeatureBoolSet(h, name.c_str(), value ? 1 : 0); });
}

LrxErrorType LorixCCamera::GetString(const std::string& name, std::string& value)
{
    return OnOpen(Handle(), [&](LrxHandle h) -> LrxErrorType {
        // The size LorixC reports counts the terminator.
        uint32_t size = 0;
        LrxErrorType code = LrxFeatureStringGet(h, name.c_str(), nullptr, 0, &size);
        if (code != LrxErrorSuccess)
            return code;
        // One byte more than reported, zero-filled, keeps the text terminated even if the library
        // fills its whole length: "abc" reports 4, gets 5 bytes and passes 4. A reported 0 still
        // passes a real one-byte buffer.
        std::vector<char> buffer(size + 1u, '\0');
        uint32_t filled = size;
        code = LrxFeatureStringGet(h, name.c_str(), buffer.data(), size ? size : 1u, &filled);
        // Copies up to the first terminator, leaving out the padding. There is no retry if the
        // text changed since the size query; the second call's code is returned as it is.
        if (code == LrxErrorSuccess)
            value.assign(buffer.data());
        return code;
    });
}

LrxErrorType LorixCCamera::SetString(const std::string& name, const std::string& value)
{
    return OnOpen(Handle(), [&](LrxHandle h) -> LrxErrorType { return LrxFeatureStringSet(h, name.c_str(), value.c_str()); });
}

LrxErrorType LorixCCamera::GetEnum(const std::string& name, std::string& entry)
{
    return OnOpen(Handle(), [&](LrxHandle h) -> LrxErrorType {
        const char* text = nullptr;
        const LrxErrorType code = LrxFeatureEnumGet(h, name.c_str(), &text);
        if (code == LrxErrorSuccess)
            entry = text ? text : "";
        return code;
    });
}

LrxErrorType LorixCCamera::SetEnum(const std::string& name, const std::string& entry)
{
    return OnOpen(Handle(), [&](LrxHandle h) -> LrxErrorType { return LrxFeatureEnumSet(h, name.c_str(), entry.c_str()); });
}

LrxErrorType LorixCCamera::GetEnumEntries(const std::string& name, std::vector<EnumEntryDescription>& entries)
{
    return OnOpen(Handle(), [&](LrxHandle h) -> LrxErrorType {
        uint32_t count = 0;
        LrxErrorType code = LrxFeatureEnumRangeQuery(h, name.c_str(), nullptr, 0, &count);
        if (code != LrxErrorSuccess)
            return code;
        std::vector<const char*> names(count, nullptr);
        uint32_t filled = 0;
        if (count > 0) {
            code = LrxFeatureEnumRangeQuery(h, name.c_str(), names.data(), count, &filled);
            // LrxErrorMoreData is accepted here: unlike ListFeatures, which asks again, this keeps
            // the names that were filled in.
            if (code != LrxErrorSuccess && code != LrxErrorMoreData)
                return code;
        }
        entries.clear();
        // Bounded by both numbers in case filled exceeds the room in names: with count 3 and
        // filled 5, three are read.
        for (uint32_t i = 0; i < filled && i < count; ++i) {
            if (!names[i])
                continue;
            uint64_t value = 0;
            EnumEntryDescription entry;
            entry.name = names[i];
            // An entry whose number cannot be read stays in the list with the default value of
            // EnumEntryDescription.
            if (LrxFeatureEnumAsInt(h, name.c_str(), names[i], &value) == LrxErrorSuccess)
                entry.value = static_cast<long long>(value);
            entries.push_back(entry);
        }
        return LrxErrorSuccess;
    });
}

LrxErrorType LorixCCamera::IsEnumEntryAvailable(const std::string& name, const std::string& entry, bool& available)
{
    return OnOpen(Handle(), [&](LrxHandle h) -> LrxErrorType {
        LrxBool v = 0;
        const LrxErrorType code = LrxFeatureEnumIsAvailable(h, name.c_str(), entry.c_str(), &v);
        if (code == LrxErrorSuccess)
            available = v != 0;
        return code;
    });
}

LrxErrorType LorixCCamera::GetRaw(const std::string& name, std::vector<unsigned char>& bytes)
{
    return OnOpen(Handle(), [&](LrxHandle h) -> LrxErrorType {
        uint32_t length = 0;
        LrxErrorType code = LrxFeatureRawLengthQuery(h, name.c_str(), &length);
        if (code != LrxErrorSuccess)
            return code;
        // Sized before the fetch, so a fetch that fails still leaves the caller's earlier bytes
        // overwritten.
        bytes.assign(length, 0);
        if (length == 0)
            return LrxErrorSuccess;
        uint32_t filled = 0;
        code = LrxFeatureRawGet(h, name.c_str(), reinterpret_cast<char*>(bytes.data()), length, &filled);
        // Can only shrink the buffer: 100 bytes announced and 60 filled gives 60.
        if (code == LrxErrorSuccess)
            bytes.resize(filled < length ? filled : length);
        return code;
    });
}

LrxErrorType LorixCCamera::SetRaw(const std::string& name, const unsigned char* bytes, size_t size)
{
    // LorixC takes a 32-bit length; without this check a size of 4294967296 would be cast to 0. It
    // precedes the handle check, so it applies to a closed camera too.
    if (size > UINT32_MAX)
        return LrxErrorInvalidParameter;
    return OnOpen(Handle(), [&](LrxHandle h) -> LrxErrorType {
        return LrxFeatureRawSet(h, name.c_str(), reinterpret_cast<const char*>(bytes), static_cast<uint32_t>(size));
    });
}

LrxErrorType LorixCCamera::RunCommand(const std::string& name)
{
    return OnOpen(Handle(), [&](LrxHandle h) -> LrxErrorType { return LrxFeatureCommandRun(h, name.c_str()); });
}

LrxErrorType LorixCCamera::IsCommandDone(const std::string& name, bool& done)
{
    return OnOpen(Handle(), [&](LrxHandle h) -> LrxErrorType {
        LrxBool isDone = 0;
        const LrxErrorType code = LrxFeatureCommandIsDone(h, name.c_str(), &isDone);
        if (code == LrxErrorSuccess)
            done = isDone != 0;
        return code;
    });
}

LrxErrorType LorixCCamera::Watch(const std::string& name, bool enable)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (!m_Handle)
        return LrxErrorDeviceNotOpen;
    const bool watched = m_Watched.count(name) != 0;
    // Asking for the state already in force succeeds without a library call, so a name is
    // registered at most once.
    if (enable == watched)
        return LrxErrorSuccess;
    void* token = reinterpret_cast<void*>(m_Token);
    const LrxErrorType code = enable ? LrxFeatureInvalidationRegister(m_Handle, name.c_str(), OnInvalidated, token)
                                     : LrxFeatureInvalidationUnregister(m_Handle, name.c_str(), OnInvalidated);
    // m_Watched changes only when the library agreed, because Close unregisters exactly the names
    // it holds.
    if (code == LrxErrorSuccess) {
        if (enable)
            m_Watched.insert(name);
        else
            m_Watched.erase(name);
    }
    return code;
}

} // namespace LrxAPI
} // namespace KPX
