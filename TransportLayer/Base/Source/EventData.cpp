/*
 * Defines the records that events carry and how each answers an info query. A constructor fills
 * the fields, and GetInfo later wraps one of them in a new Info object chosen by the command. Text
 * lives in fixed arrays that are zero-filled first, so it ends in a zero byte. A query without an
 * answer throws instead of returning an empty pointer.
 */
#include "KPX/TransportLayer/Base/EventData.h"

#include "KPX/TransportLayer/Base/FixedInfos.h"
#include "KPX/TransportLayer/Base/StringInfo.h"

#include <cstring>

namespace KPX {
namespace TransportLayer {
namespace Base {

namespace {

typedef boost::shared_ptr<const Info> Answer;

// Never returns. The return type only lets a GetInfo write "return Unsupported()" as one of its
// cases.
Answer Unsupported()
{
    throw Exception("Unsupported info requested.", GC_ERR_NOT_IMPLEMENTED);
}

// Zero-fills the field, then copies text (already checked to fit, or cut).
template <std::size_t N>
void CopyField(char (&field)[N], const std::string& text)
{
    std::memset(field, 0, N);
    // The last byte is never overwritten. In a field of 8, a text of 7 is copied whole, while one
    // of 8 or more is cut to 7.
    std::memcpy(field, text.data(), text.size() < N ? text.size() : N - 1);
}

template <std::size_t N>
Answer FieldText(const char (&field)[N])
{
    return Answer(new StringInfo(field, N));
}

} // namespace

BufferData::BufferData() : bufferHandle(nullptr), userPointer(nullptr) {}

// A record built from values has a handle that is not null; only the default constructor leaves it
// null. The user pointer may be null in either case.
BufferData::BufferData(void* handle, void* user) : bufferHandle(handle), userPointer(user)
{
    if (handle == nullptr)
        throw Exception("No buffer handle passed.", GC_ERR_INVALID_PARAMETER);
}

Answer BufferData::GetInfo(EVENT_DATA_INFO_CMD command) const
{
    switch (command) {
    case EVENT_DATA_ID: return Answer(new PtrInfo(bufferHandle));
    case EVENT_DATA_VALUE: return Answer(new PtrInfo(userPointer));
    // The same handle as for EVENT_DATA_ID, given as a number instead of a pointer.
    case EVENT_DATA_NUMID: return Answer(new UInt64Info(reinterpret_cast<std::uintptr_t>(bufferHandle)));
    default: return Unsupported();
    }
}

ErrorData::ErrorData() : code(GC_ERR_SUCCESS)
{
    std::memset(message, 0, sizeof message);
}

ErrorData::ErrorData(const Exception& error) : ErrorData(error.ToString(), error.GetErrorCode()) {}

// A message that is too long is cut without an error, so reporting one failure does not raise
// another. Feature names and values are refused instead.
ErrorData::ErrorData(const std::string& text, GC_ERROR errorCode) : code(errorCode)
{
    CopyField(message, text);
}

Answer ErrorData::GetInfo(EVENT_DATA_INFO_CMD command) const
{
    switch (command) {
    case EVENT_DATA_ID: return Answer(new Int32Info(code));
    case EVENT_DATA_VALUE: return FieldText(message);
    case EVENT_DATA_NUMID:
        // Widening through the signed type keeps the sign: a code of -1 becomes
        // 0xFFFFFFFFFFFFFFFF, which reads as -1 again when taken as signed.
        return Answer(new UInt64Info(static_cast<std::uint64_t>(static_cast<std::int64_t>(code))));
    default: return Unsupported();
    }
}

FeatureInvalidateData::FeatureInvalidateData()
{
    std::memset(name, 0, sizeof name);
}

FeatureInvalidateData::FeatureInvalidateData(const std::string& featureName)
{
    // Equal length is refused too, because the closing zero needs a byte. A cut name could match a
    // different feature.
    if (featureName.size() >= sizeof name)
        throw Exception("Feature name too long.", GC_ERR_INVALID_PARAMETER);
    CopyField(name, featureName);
}

Answer FeatureInvalidateData::GetInfo(EVENT_DATA_INFO_CMD command) const
{
    switch (command) {
    case EVENT_DATA_ID: return FieldText(name);
    // The command is known but a name has no numeric form, hence a different error from the one
    // for unsupported commands.
    case EVENT_DATA_NUMID: throw Exception("Info not available.", GC_ERR_NOT_AVAILABLE);
    default: return Unsupported();
    }
}

FeatureChangeData::FeatureChangeData()
{
    std::memset(name, 0, sizeof name);
    std::memset(value, 0, sizeof value);
}

FeatureChangeData::FeatureChangeData(const std::string& featureName, const std::string& featureValue)
{
    if (featureName.size() >= sizeof name)
        throw Exception("Feature name too long.", GC_ERR_INVALID_PARAMETER);
    if (featureValue.size() >= sizeof value)
        throw Exception("Feature value too long.", GC_ERR_INVALID_PARAMETER);
    CopyField(name, featureName);
    CopyField(value, featureValue);
}

Answer FeatureChangeData::GetInfo(EVENT_DATA_INFO_CMD command) const
{
    switch (command) {
    case EVENT_DATA_ID: return FieldText(name);
    case EVENT_DATA_VALUE: return FieldText(value);
    case EVENT_DATA_NUMID: throw Exception("Info not available.", GC_ERR_NOT_AVAILABLE);
    default: return Unsupported();
    }
}

SystemChangeEventData::SystemChangeEventData() : value(0) {}

SystemChangeEventData::SystemChangeEventData(std::uint32_t v) : value(v) {}

Answer SystemChangeEventData::GetInfo(EVENT_DATA_INFO_CMD command) const
{
    // The single command answered; even EVENT_DATA_ID raises an error for this record.
    if (command == EVENT_DATA_CUSTOM_ID)
        return Answer(new UInt32Info(value));
    return Unsupported();
}

} // namespace Base
} // namespace TransportLayer
} // namespace KPX
