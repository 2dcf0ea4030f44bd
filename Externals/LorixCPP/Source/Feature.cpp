/*
 * Reads, writes, runs and observes one named feature of a camera. Calls that touch the value go
 * through OnBackend, which first compares the data type and then calls the open camera's backend
 * by feature name. Name, category, type and flags come from the description listed at open and
 * need no backend. An enum feature can be used by text or by number: the backend knows its value
 * by entry name, and the number overloads translate through the entry list.
 */
#include "LorixCPP/Feature.h"

#include "FeatureImpl.h"
#include "Guarded.h"
#include "SystemImpl.h"
#include "TwoCall.h"

#include <cstring>

namespace KPX {
namespace LrxAPI {

namespace {

// Runs a value call on the open camera's backend once the feature's type fits.
template <class Call>
LrxErrorType OnBackend(const FeatureImpl& impl, std::initializer_list<LrxFeatureDataType> types, Call call)
{
    // The type is checked before the backend is fetched, so a call of the wrong type answers
    // LrxErrorWrongType even when the camera is closed.
    bool fits = false;
    for (LrxFeatureDataType type : types)
        fits = fits || impl.Description().dataType == type;
    if (!fits)
        return LrxErrorWrongType;
    return Guarded([&] {
        // Holding the backend in a local pointer keeps it alive until the call returns, even if
        // the camera is closed on another thread meanwhile. A null one means the open period is
        // over.
        std::shared_ptr<CameraBackend> backend = impl.Backend();
        return backend ? call(*backend, impl.Name()) : LrxErrorDeviceNotOpen;
    });
}

} // namespace

Feature::Feature(FeatureImpl* pImpl) : m_pImpl(pImpl) {}

Feature::~Feature()
{
    // The feature owns its FeatureImpl. CameraImpl::Open creates the two together, one pair per
    // feature.
    delete m_pImpl;
}

LrxErrorType Feature::GetName(char* pName, unsigned int& nSize) const
{
    return CopyText(m_pImpl->Name(), pName, nSize);
}

LrxErrorType Feature::GetDisplayName(char* pDisplayName, unsigned int& nSize) const
{
    return CopyText(m_pImpl->Description().displayName, pDisplayName, nSize);
}

LrxErrorType Feature::GetCategory(char* pCategory, unsigned int& nSize) const
{
    return CopyText(m_pImpl->Description().category, pCategory, nSize);
}

LrxErrorType Feature::GetDataType(LrxFeatureDataType& eDataType) const
{
    // Taken from the description, so there is no LrxErrorDeviceNotOpen here, unlike in IsReadable
    // and IsWritable, where the access is asked of the backend on each call.
    eDataType = m_pImpl->Description().dataType;
    return LrxErrorSuccess;
}

LrxErrorType Feature::GetFlags(LrxFeatureFlagsType& eFlags) const
{
    eFlags = m_pImpl->Description().flags;
    return LrxErrorSuccess;
}

LrxErrorType Feature::IsReadable(bool& bReadable) const
{
    return Guarded([&]() -> LrxErrorType {
        std::shared_ptr<CameraBackend> backend = m_pImpl->Backend();
        if (!backend)
            return LrxErrorDeviceNotOpen;
        // GetAccess reports both rights in one call; the one not asked for goes into a local and
        // is dropped.
        bool writable = false;
        return backend->GetAccess(m_pImpl->Name(), bReadable, writable);
    });
}

LrxErrorType Feature::IsWritable(bool& bWritable) const
{
    return Guarded([&]() -> LrxErrorType {
        std::shared_ptr<CameraBackend> backend = m_pImpl->Backend();
        if (!backend)
            return LrxErrorDeviceNotOpen;
        bool readable = false;
        return backend->GetAccess(m_pImpl->Name(), readable, bWritable);
    });
}

LrxErrorType Feature::GetValue(long long& nValue) const
{
    if (m_pImpl->Description().dataType != LrxFeatureDataEnum)
        return OnBackend(*m_pImpl, {LrxFeatureDataInt},
                         [&](CameraBackend& b, const std::string& n) { return b.GetInt(n, nValue); });
    return Guarded([&]() -> LrxErrorType {
        // The backend gives an enum's value as a name, which is then looked up in the entries.
        // With entries Off = 0 and On = 1 and the current name On, nValue becomes 1.
        std::string current;
        LrxErrorType code = OnBackend(*m_pImpl, {LrxFeatureDataEnum},
                                      [&](CameraBackend& b, const std::string& n) { return b.GetEnum(n, current); });
        std::vector<EnumEntryDescription> entries;
        if (code == LrxErrorSuccess)
            code = m_pImpl->Entries(entries);
        if (code != LrxErrorSuccess)
            return code;
        for (const EnumEntryDescription& entry : entries) {
            if (entry.name == current) {
                nValue = entry.value;
                return LrxErrorSuccess;
            }
        }
        // The current name is not among the entries; nValue keeps what the caller had in it.
        return LrxErrorNotFound;
    });
}

LrxErrorType Feature::SetValue(long long nValue)
{
    if (m_pImpl->Description().dataType != LrxFeatureDataEnum)
        return OnBackend(*m_pImpl, {LrxFeatureDataInt},
                         [&](CameraBackend& b, const std::string& n) { return b.SetInt(n, nValue); });
    return Guarded([&]() -> LrxErrorType {
        std::vector<EnumEntryDescription> entries;
        const LrxErrorType code = m_pImpl->Entries(entries);
        if (code != LrxErrorSuccess)
            return code;
        for (const EnumEntryDescription& entry : entries) {
            // The first entry with this number wins if several share it. Its name goes through the
            // text overload, which ends in SetEnum: with Off = 0 and On = 1, the number 1 sets On.
            if (entry.value == nValue)
                return SetValue(entry.name.c_str());
        }
        // A number that no entry carries is refused here, before anything is sent to the backend.
        return LrxErrorInvalidValue;
    });
}

LrxErrorType Feature::GetRange(long long& nMinimum, long long& nMaximum) const
{
    // Integer features only: an enum answers LrxErrorWrongType here although the integer GetValue
    // and SetValue accept it.
    return OnBackend(*m_pImpl, {LrxFeatureDataInt},
                     [&](CameraBackend& b, const std::string& n) { return b.GetIntRange(n, nMinimum, nMaximum); });
}

LrxErrorType Feature::GetIncrement(long long& nIncrement) const
{
    return OnBackend(*m_pImpl, {LrxFeatureDataInt},
                     [&](CameraBackend& b, const std::string& n) { return b.GetIntIncrement(n, nIncrement); });
}

LrxErrorType Feature::GetValue(double& dValue) const
{
    return OnBackend(*m_pImpl, {LrxFeatureDataFloat},
                     [&](CameraBackend& b, const std::string& n) { return b.GetFloat(n, dValue); });
}

LrxErrorType Feature::SetValue(double dValue)
{
    return OnBackend(*m_pImpl, {LrxFeatureDataFloat},
                     [&](CameraBackend& b, const std::string& n) { return b.SetFloat(n, dValue); });
}

LrxErrorType Feature::GetRange(double& dMinimum, double& dMaximum) const
{
    return OnBackend(*m_pImpl, {LrxFeatureDataFloat},
                     [&](CameraBackend& b, const std::string& n) { return b.GetFloatRange(n, dMinimum, dMaximum); });
}

LrxErrorType Feature::GetIncrement(double& dIncrement) const
{
    return OnBackend(*m_pImpl, {LrxFeatureDataFloat},
                     [&](CameraBackend& b, const std::string& n) { return b.GetFloatIncrement(n, dIncrement); });
}

LrxErrorType Feature::GetValue(bool& bValue) const
{
    return OnBackend(*m_pImpl, {LrxFeatureDataBool},
                     [&](CameraBackend& b, const std::string& n) { return b.GetBool(n, bValue); });
}

LrxErrorType Feature::SetValue(bool bValue)
{
    return OnBackend(*m_pImpl, {LrxFeatureDataBool},
                     [&](CameraBackend& b, const std::string& n) { return b.SetBool(n, bValue); });
}

LrxErrorType Feature::GetValue(char* pValue, unsigned int& nSize) const
{
    return Guarded([&]() -> LrxErrorType {
        std::string text;
        const LrxErrorType code =
            OnBackend(*m_pImpl, {LrxFeatureDataString, LrxFeatureDataEnum}, [&](CameraBackend& b, const std::string& n) {
                // Both types pass the check above, so the backend call has to be chosen again by
                // the actual type.
                return m_pImpl->Description().dataType == LrxFeatureDataEnum ? b.GetEnum(n, text) : b.GetString(n, text);
            });
        return code != LrxErrorSuccess ? code : CopyText(text, pValue, nSize);
    });
}

LrxErrorType Feature::SetValue(const char* pValue)
{
    // Tested before the type, so null answers LrxErrorInvalidParameter on a feature of any type.
    if (!pValue)
        return LrxErrorInvalidParameter;
    return OnBackend(*m_pImpl, {LrxFeatureDataString, LrxFeatureDataEnum},
                     [&](CameraBackend& b, const std::string& n) {
                         return m_pImpl->Description().dataType == LrxFeatureDataEnum ? b.SetEnum(n, pValue)
                                                                                       : b.SetString(n, pValue);
                     });
}

LrxErrorType Feature::GetValue(std::string& value) const
{
    return Guarded([&]() -> LrxErrorType {
        unsigned int size = 0;
        // The first call, without a buffer, only asks for the size; the second fetches the text.
        // Each one reads the value from the backend anew, so the text may differ between the two.
        LrxErrorType code = GetValue(static_cast<char*>(nullptr), size);
        if (code != LrxErrorSuccess)
            return code;
        // The extra byte keeps the buffer from being empty. For an empty text, size is 0 and
        // data() of an empty vector may be null, which would turn the second call into another
        // size query.
        std::vector<char> buffer(static_cast<size_t>(size) + 1, '\0');
        code = GetValue(buffer.data(), size);
        // Uses the size as the second call left it, and leaves the caller's string alone on any
        // error.
        if (code == LrxErrorSuccess)
            value.assign(buffer.data(), size);
        return code;
    });
}

LrxErrorType Feature::GetValue(unsigned char* pBuffer, unsigned int& nSize, unsigned int& nSizeFilled) const
{
    return Guarded([&]() -> LrxErrorType {
        std::vector<unsigned char> bytes;
        const LrxErrorType code = OnBackend(*m_pImpl, {LrxFeatureDataRaw},
                                            [&](CameraBackend& b, const std::string& n) { return b.GetRaw(n, bytes); });
        if (code != LrxErrorSuccess)
            return code;
        // Without a buffer this is a size query: nSize receives the full length and nothing counts
        // as filled.
        if (!pBuffer) {
            nSize = static_cast<unsigned int>(bytes.size());
            nSizeFilled = 0;
            return LrxErrorSuccess;
        }
        // Copies what fits. With 10 bytes of value and nSize 4, 4 bytes are copied, nSizeFilled is
        // 4 and the answer is LrxErrorMoreData. nSize stays 4, so the full length has to be asked
        // for with a null buffer.
        const size_t copied = bytes.size() < nSize ? bytes.size() : nSize;
        // The data pointer of an empty vector may be null, and memcpy must not get a null pointer
        // even for zero bytes.
        if (copied > 0)
            std::memcpy(pBuffer, bytes.data(), copied);
        nSizeFilled = static_cast<unsigned int>(copied);
        return copied < bytes.size() ? LrxErrorMoreData : LrxErrorSuccess;
    });
}

LrxErrorType Feature::SetValue(const unsigned char* pBuffer, unsigned int nSize)
{
    if (!pBuffer || nSize == 0)
        return LrxErrorInvalidParameter;
    return OnBackend(*m_pImpl, {LrxFeatureDataRaw},
                     [&](CameraBackend& b, const std::string& n) { return b.SetRaw(n, pBuffer, nSize); });
}

LrxErrorType Feature::GetValue(UcharVector& value) const
{
    return Guarded([&]() -> LrxErrorType {
        std::vector<unsigned char> bytes;
        const LrxErrorType code = OnBackend(*m_pImpl, {LrxFeatureDataRaw},
                                            [&](CameraBackend& b, const std::string& n) { return b.GetRaw(n, bytes); });
        // The backend fills a local first, so a failed read leaves the caller's bytes unchanged.
        if (code == LrxErrorSuccess)
            value.swap(bytes);
        return code;
    });
}

LrxErrorType Feature::SetValue(const UcharVector& value)
{
    // An empty vector has size 0 and is therefore refused with LrxErrorInvalidParameter by the
    // buffer overload.
    return SetValue(value.data(), static_cast<unsigned int>(value.size()));
}

LrxErrorType Feature::GetValues(const char** pNames, unsigned int& nSize) const
{
    return Guarded([&]() -> LrxErrorType {
        std::vector<EnumEntryDescription> entries;
        const LrxErrorType code = m_pImpl->Entries(entries);
        if (code != LrxErrorSuccess)
            return code;
        // The entries are local and end with this call, so the pointers handed to the caller come
        // from KeepName and not from the entries themselves.
        std::vector<const char*> names;
        names.reserve(entries.size());
        for (const EnumEntryDescription& entry : entries)
            names.push_back(m_pImpl->KeepName(entry.name));
        return CopyList(names, pNames, nSize);
    });
}

LrxErrorType Feature::GetEntries(EnumEntry* pEntries, unsigned int& nSize) const
{
    return Guarded([&]() -> LrxErrorType {
        std::vector<EnumEntryDescription> described;
        const LrxErrorType code = m_pImpl->Entries(described);
        if (code != LrxErrorSuccess)
            return code;
        if (!pEntries) {
            nSize = static_cast<unsigned int>(described.size());
            return LrxErrorSuccess;
        }
        // Here nSize is both the room and the result, unlike in the raw GetValue. With 5 entries
        // and room for 3, the first 3 are written, nSize stays 3 and the answer is
        // LrxErrorMoreData; with room for 8, nSize drops to 5.
        const size_t copied = described.size() < nSize ? described.size() : nSize;
        for (size_t i = 0; i < copied; ++i)
            pEntries[i] = EnumEntry(described[i].name.c_str(), described[i].value);
        nSize = static_cast<unsigned int>(copied);
        return copied < described.size() ? LrxErrorMoreData : LrxErrorSuccess;
    });
}

LrxErrorType Feature::IsValueAvailable(const char* pEntryName, bool& bAvailable) const
{
    if (!pEntryName)
        return LrxErrorInvalidParameter;
    return OnBackend(*m_pImpl, {LrxFeatureDataEnum}, [&](CameraBackend& b, const std::string& n) {
        // Asks about one entry by name, which need not be the current value.
        return b.IsEnumEntryAvailable(n, pEntryName, bAvailable);
    });
}

LrxErrorType Feature::RunCommand()
{
    return OnBackend(*m_pImpl, {LrxFeatureDataCommand},
                     [&](CameraBackend& b, const std::string& n) { return b.RunCommand(n); });
}

LrxErrorType Feature::IsCommandDone(bool& bIsDone) const
{
    // A backend that does not override IsCommandDone reports done at once, so waiting on this ends
    // at the first call there.
    return OnBackend(*m_pImpl, {LrxFeatureDataCommand},
                     [&](CameraBackend& b, const std::string& n) { return b.IsCommandDone(n, bIsDone); });
}

LrxErrorType Feature::RegisterObserver(const IFeatureObserverPtr& pObserver)
{
    return Guarded([&]() -> LrxErrorType {
        if (!pObserver)
            return LrxErrorInvalidParameter;
        // A registration lasts for one open period at most: CameraImpl::Close takes the observers
        // off its features, and the next Open builds new Feature objects.
        return m_pImpl->AddObserver(pObserver);
    });
}

LrxErrorType Feature::UnregisterObserver(const IFeatureObserverPtr& pObserver)
{
    return Guarded([&]() -> LrxErrorType {
        if (!pObserver)
            return LrxErrorInvalidParameter;
        // The observer leaves the list first, so that later reports no longer find it; Cancel then
        // deals with the calls already posted. In the opposite order, a change between the two
        // steps could post a new call. Cancel gets the same pair of observer and feature pointers
        // that CameraImpl::Report posts with, so this observer's calls for other features are not
        // addressed.
        const LrxErrorType code = m_pImpl->RemoveObserver(pObserver);
        // After the process's exit ended the API, an observer that runs is not waited for.
        if (code == LrxErrorSuccess && !SystemImpl::Instance().GetNotifier().Cancel(pObserver.get(), this))
            return LrxErrorNotStarted;
        return code;
    });
}

} // namespace LrxAPI
} // namespace KPX
