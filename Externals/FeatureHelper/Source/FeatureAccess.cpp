/*
 * Finds camera features by name and type, and reads values whose length has to be asked for first.
 * CheckFeature and GetFeature do the same lookup, but the first answers with a bool and the second
 * throws: with the API's code when a call failed, without one otherwise. The readers return the
 * API's error code instead. The three text readers share TwoCallText and differ only in the lambda
 * they pass, while ReadRaw follows the same two steps for bytes.
 */
#include "KPX/FeatureHelper/FeatureAccess.h"

#include "KPX/FeatureHelper/Exception.h"

#include <boost/format.hpp>

#include <new>

namespace KPX {
namespace FeatureHelper {

namespace {

// Refusing the unknown type keeps a feature whose type the API reports as unknown from counting as
// a match.
void CheckArguments(const CameraPtr& camera, LrxFeatureDataType type)
{
    if (!camera)
        throw KPX::System::Exception("No camera passed.");
    if (type == LrxFeatureDataUnknown)
        throw KPX::System::Exception("Invalid data type passed.");
}

std::string WithName(const char* format, const std::string& name)
{
    return (boost::format(format) % name).str();
}

// The API's two-call text form: the length, then a zeroed buffer of length + 1.
template <class Call>
LrxErrorType TwoCallText(Call call, std::string& value)
{
    unsigned int length = 0;
    LrxErrorType error = call(nullptr, length);
    if (error != LrxErrorSuccess)
        return error;
    if (length == 0) {
        value.clear();
        return LrxErrorSuccess;
    }
    // Checked before anything is allocated; a length of exactly kMaxValueLength still passes.
    if (length > kMaxValueLength)
        return LrxErrorResources;
    try {
        // The additional zero byte ends the text even if the call fills all of length: 5
        // characters get a buffer of 6.
        std::vector<char> buffer(static_cast<size_t>(length) + 1, 0);
        error = call(buffer.data(), length);
        if (error != LrxErrorSuccess)
            return error;
        // Copies up to the first zero byte. The caller's value is not touched before this point,
        // so a failed call leaves it as it was.
        value.assign(buffer.data());
    } catch (const std::bad_alloc&) {
        return LrxErrorResources;
    }
    return LrxErrorSuccess;
}

} // namespace

bool CheckFeature(const CameraPtr& camera, const std::string& name, LrxFeatureDataType type, bool optional)
{
    CheckArguments(camera, type);
    FeaturePtr feature;
    // Every failed lookup counts as a missing feature here, whatever its error code.
    if (camera->GetFeatureByName(name.c_str(), feature) != LrxErrorSuccess || !feature)
        return optional;
    LrxFeatureDataType actual = LrxFeatureDataUnknown;
    // From here on the feature exists, so optional no longer matters: an unreadable or different
    // type gives false.
    if (feature->GetDataType(actual) != LrxErrorSuccess)
        return false;
    return actual == type;
}

FeaturePtr GetFeature(const CameraPtr& camera, const std::string& name, LrxFeatureDataType type, bool optional)
{
    CheckArguments(camera, type);
    FeaturePtr feature;
    const LrxErrorType lookup = camera->GetFeatureByName(name.c_str(), feature);
    // For an optional feature the error code is dropped, and the caller sees only an empty
    // pointer.
    if (lookup != LrxErrorSuccess) {
        if (optional)
            return FeaturePtr();
        throw Exception(WithName("Could not get feature \"%1%\".", name), lookup);
    }
    // A lookup that succeeds without delivering a feature has no error code to report, hence the
    // plain exception.
    if (!feature) {
        if (optional)
            return feature;
        throw KPX::System::Exception(WithName("Could not access feature \"%1%\".", name));
    }
    LrxFeatureDataType actual = LrxFeatureDataUnknown;
    const LrxErrorType error = feature->GetDataType(actual);
    if (error != LrxErrorSuccess)
        throw Exception(WithName("Could not get data type of feature \"%1%\".", name), error);
    // This also holds for optional features: being optional excuses absence, not a wrong type.
    if (actual != type)
        throw KPX::System::Exception(WithName("Data type of feature \"%1%\" is unexpected.", name));
    return feature;
}

LrxErrorType ReadText(const FeaturePtr& feature, std::string& value)
{
    return TwoCallText([&](char* buffer, unsigned int& size) { return feature->GetValue(buffer, size); }, value);
}

LrxErrorType ReadCameraID(const CameraPtr& camera, std::string& id)
{
    return TwoCallText([&](char* buffer, unsigned int& size) { return camera->GetID(buffer, size); }, id);
}

LrxErrorType ReadEntryName(const KPX::LrxAPI::EnumEntry& entry, std::string& name)
{
    return TwoCallText([&](char* buffer, unsigned int& size) { return entry.GetName(buffer, size); }, name);
}

LrxErrorType ReadRaw(const FeaturePtr& feature, std::vector<unsigned char>& value)
{
    unsigned int size = 0;
    unsigned int filled = 0;
    // The typed null pointer selects the overload for raw bytes, and the call asks for the size
    // only.
    LrxErrorType error = feature->GetValue(static_cast<unsigned char*>(nullptr), size, filled);
    if (error != LrxErrorSuccess)
        return error;
    if (size > kMaxValueLength)
        return LrxErrorResources;
    try {
        std::vector<unsigned char> buffer(size, 0);
        // An empty value needs no second call and ends as an empty vector.
        if (size != 0) {
            error = feature->GetValue(buffer.data(), size, filled);
            if (error != LrxErrorSuccess)
                return error;
        }
        // Swapped in only after a successful read, so on an error the caller keeps the old
        // contents.
        value.swap(buffer);
    } catch (const std::bad_alloc&) {
        return LrxErrorResources;
    }
    return LrxErrorSuccess;
}

} // namespace FeatureHelper
} // namespace KPX
