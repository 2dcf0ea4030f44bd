// The feature exports. Most check their pointers inside the gate; the early ones check their
// pointers and then the handle before it.
#include "CallFrame.h"
#include "CallTrace.h"

using namespace lrx;

namespace {

cCallTrace Trace(const char* name, LrxHandle handle, const char* param, const char* text)
{
    cCallTrace trace(ApiState().traceLog, name);
    trace.InHandle("handle", handle);
    trace.InText(param, text);
    return trace;
}

// The handle test of the early members, after their pointer checks.
int32_t EarlyHandle(int32_t pointers, LrxHandle handle)
{
    if (pointers != 0)
        return pointers;
    return HasNumber(handle) ? 0 : LrxErrorInvalidHandle;
}

int32_t EitherGiven(const void* a, const void* b)
{
    return a || b ? 0 : LrxErrorInvalidParameter;
}

int32_t Sized(uint32_t size, uint32_t expected)
{
    return size == expected ? 0 : LrxErrorInvalidStructSize;
}

} // namespace

LrxErrorType LrxFeaturesList(const LrxHandle handle, LrxFeatureInfo* featureInfoList, uint32_t listLength,
                             uint32_t* numFound, uint32_t sizeofFeatureInfo)
{
    cCallTrace trace(ApiState().traceLog, "LrxFeaturesList");
    trace.InHandle("handle", handle);
    trace.InUInt32("listLength", listLength);
    trace.InUInt32("sizeofFeatureInfo", sizeofFeatureInfo);
    const int32_t result = RunCall(
        kRefuseNone, [&] { return featureInfoList ? Sized(sizeofFeatureInfo, sizeof(LrxFeatureInfo)) : 0; },
        NotBuiltYet);
    trace.Result(result);
    trace.OutPointer("featureInfoList", featureInfoList);
    trace.OutUInt32("numFound", numFound);
    return result;
}

LrxErrorType LrxFeatureInfoQuery(const LrxHandle handle, const char* name, LrxFeatureInfo* featureInfo,
                                 uint32_t sizeofFeatureInfo)
{
    cCallTrace trace = Trace("LrxFeatureInfoQuery", handle, "name", name);
    trace.InPointer("featureInfo", featureInfo);
    trace.InUInt32("sizeofFeatureInfo", sizeofFeatureInfo);
    const int32_t result =
        RunCall(kRefuseNone, [&] { return Sized(sizeofFeatureInfo, sizeof(LrxFeatureInfo)); }, NotBuiltYet);
    trace.Result(result);
    trace.OutPointer("featureInfo", featureInfo);
    return result;
}

LrxErrorType LrxFeatureListSelected(const LrxHandle handle, const char* name, LrxFeatureInfo* featureInfoList,
                                    uint32_t listLength, uint32_t* numFound, uint32_t sizeofFeatureInfo)
{
    cCallTrace trace = Trace("LrxFeatureListSelected", handle, "name", name);
    trace.InUInt32("listLength", listLength);
    trace.InUInt32("sizeofFeatureInfo", sizeofFeatureInfo);
    const int32_t result = RunCall(
        kRefuseNone,
        [&] {
            int32_t code = Required(name);
            if (code == 0)
                code = EitherGiven(featureInfoList, numFound);
            if (code == 0 && featureInfoList)
                code = Sized(sizeofFeatureInfo, sizeof(LrxFeatureInfo));
            return EarlyHandle(code, handle);
        },
        NotBuiltYet);
    trace.Result(result);
    trace.OutPointer("featureInfoList", featureInfoList);
    trace.OutUInt32("numFound", numFound);
    return result;
}

LrxErrorType LrxFeatureAccessQuery(const LrxHandle handle, const char* name, LrxBool* isReadable,
                                   LrxBool* isWriteable)
{
    cCallTrace trace = Trace("LrxFeatureAccessQuery", handle, "name", name);
    const int32_t result = RunCall(
        kRefuseNone,
        [&] {
            const int32_t code = Required(name);
            return EarlyHandle(code != 0 ? code : EitherGiven(isReadable, isWriteable), handle);
        },
        NotBuiltYet);
    trace.Result(result);
    trace.OutBool("isReadable", isReadable);
    trace.OutBool("isWriteable", isWriteable);
    return result;
}

LrxErrorType LrxFeatureIntGet(const LrxHandle handle, const char* name, int64_t* value)
{
    cCallTrace trace = Trace("LrxFeatureIntGet", handle, "name", name);
    const int32_t result = RunCall(kRefuseNone, NoChecks, NotBuiltYet);
    trace.Result(result);
    trace.OutInt64("value", value);
    return result;
}

LrxErrorType LrxFeatureIntSet(const LrxHandle handle, const char* name, int64_t value)
{
    cCallTrace trace = Trace("LrxFeatureIntSet", handle, "name", name);
    trace.InInt64("value", value);
    const int32_t result = RunCall(kRefuseInvalidation, NoChecks, NotBuiltYet);
    trace.Result(result);
    return result;
}

LrxErrorType LrxFeatureIntRangeQuery(const LrxHandle handle, const char* name, int64_t* min, int64_t* max)
{
    cCallTrace trace = Trace("LrxFeatureIntRangeQuery", handle, "name", name);
    const int32_t result = RunCall(kRefuseNone, NoChecks, NotBuiltYet);
    trace.Result(result);
    trace.OutInt64("min", min);
    trace.OutInt64("max", max);
    return result;
}

LrxErrorType LrxFeatureIntIncrementQuery(const LrxHandle handle, const char* name, int64_t* value)
{
    cCallTrace trace = Trace("LrxFeatureIntIncrementQuery", handle, "name", name);
    const int32_t result = RunCall(kRefuseNone, NoChecks, NotBuiltYet);
    trace.Result(result);
    trace.OutInt64("value", value);
    return result;
}

LrxErrorType LrxFeatureIntValidValueSetQuery(const LrxHandle handle, const char* featureName, int64_t* buffer,
                                             uint32_t bufferSize, uint32_t* setSize)
{
    cCallTrace trace = Trace("LrxFeatureIntValidValueSetQuery", handle, "featureName", featureName);
    trace.InPointer("buffer", buffer);
    trace.InUInt32("bufferSize", bufferSize);
    const int32_t result = RunCall(kRefuseNone, NoChecks, NotBuiltYet);
    trace.Result(result);
    trace.OutPointer("buffer", buffer);
    trace.OutUInt32("setSize", setSize);
    return result;
}

LrxErrorType LrxFeatureFloatGet(const LrxHandle handle, const char* name, double* value)
{
    cCallTrace trace = Trace("LrxFeatureFloatGet", handle, "name", name);
    const int32_t result =
        RunCall(kRefuseNone, [&] { return EarlyHandle(Required(name, value), handle); }, NotBuiltYet);
    trace.Result(result);
    trace.OutDouble("value", value);
    return result;
}

LrxErrorType LrxFeatureFloatSet(const LrxHandle handle, const char* name, double value)
{
    cCallTrace trace = Trace("LrxFeatureFloatSet", handle, "name", name);
    trace.InDouble("value", value);
    const int32_t result =
        RunCall(kRefuseInvalidation, [&] { return EarlyHandle(Required(name), handle); }, NotBuiltYet);
    trace.Result(result);
    return result;
}

LrxErrorType LrxFeatureFloatRangeQuery(const LrxHandle handle, const char* name, double* min, double* max)
{
    cCallTrace trace = Trace("LrxFeatureFloatRangeQuery", handle, "name", name);
    const int32_t result = RunCall(
        kRefuseNone,
        [&] {
            const int32_t code = Required(name);
            return EarlyHandle(code != 0 ? code : EitherGiven(min, max), handle);
        },
        NotBuiltYet);
    trace.Result(result);
    trace.OutDouble("min", min);
    trace.OutDouble("max", max);
    return result;
}

LrxErrorType LrxFeatureFloatIncrementQuery(const LrxHandle handle, const char* name, LrxBool* hasIncrement,
                                           double* value)
{
    cCallTrace trace = Trace("LrxFeatureFloatIncrementQuery", handle, "name", name);
    const int32_t result = RunCall(
        kRefuseNone,
        [&] {
            const int32_t code = Required(name);
            return EarlyHandle(code != 0 ? code : EitherGiven(hasIncrement, value), handle);
        },
        NotBuiltYet);
    trace.Result(result);
    trace.OutBool("hasIncrement", hasIncrement);
    trace.OutDouble("value", value);
    return result;
}

LrxErrorType LrxFeatureEnumGet(const LrxHandle handle, const char* name, const char** value)
{
    cCallTrace trace = Trace("LrxFeatureEnumGet", handle, "name", name);
    const int32_t result = RunCall(kRefuseNone, NoChecks, NotBuiltYet);
    trace.Result(result);
    trace.OutTextPointer("value", value);
    return result;
}

LrxErrorType LrxFeatureEnumSet(const LrxHandle handle, const char* name, const char* value)
{
    cCallTrace trace = Trace("LrxFeatureEnumSet", handle, "name", name);
    trace.InText("value", value);
    const int32_t result = RunCall(kRefuseInvalidation, NoChecks, NotBuiltYet);
    trace.Result(result);
    return result;
}

LrxErrorType LrxFeatureEnumRangeQuery(const LrxHandle handle, const char* name, const char** nameArray,
                                      uint32_t arrayLength, uint32_t* numFound)
{
    cCallTrace trace = Trace("LrxFeatureEnumRangeQuery", handle, "name", name);
    trace.InUInt32("arrayLength", arrayLength);
    const int32_t result = RunCall(kRefuseNone, NoChecks, NotBuiltYet);
    trace.Result(result);
    trace.OutTextPointer("nameArray", nameArray);
    trace.OutUInt32("numFound", numFound);
    return result;
}

LrxErrorType LrxFeatureEnumIsAvailable(const LrxHandle handle, const char* name, const char* value,
                                       LrxBool* isAvailable)
{
    cCallTrace trace = Trace("LrxFeatureEnumIsAvailable", handle, "name", name);
    trace.InText("value", value);
    const int32_t result = RunCall(kRefuseNone, NoChecks, NotBuiltYet);
    trace.Result(result);
    trace.OutBool("isAvailable", isAvailable);
    return result;
}

LrxErrorType LrxFeatureEnumAsInt(const LrxHandle handle, const char* name, const char* value, int64_t* intVal)
{
    cCallTrace trace = Trace("LrxFeatureEnumAsInt", handle, "name", name);
    trace.InText("value", value);
    const int32_t result = RunCall(kRefuseNone, NoChecks, NotBuiltYet);
    trace.Result(result);
    trace.OutUInt64("intVal", reinterpret_cast<const uint64_t*>(intVal));
    return result;
}

LrxErrorType LrxFeatureEnumAsString(const LrxHandle handle, const char* name, int64_t intValue,
                                    const char** stringValue)
{
    cCallTrace trace = Trace("LrxFeatureEnumAsString", handle, "name", name);
    trace.InInt64("intValue", intValue);
    const int32_t result = RunCall(kRefuseNone, NoChecks, NotBuiltYet);
    trace.Result(result);
    trace.OutTextPointer("stringValue", stringValue);
    return result;
}

LrxErrorType LrxFeatureEnumEntryGet(const LrxHandle handle, const char* featureName, const char* entryName,
                                    LrxFeatureEnumEntry* featureEnumEntry, uint32_t sizeofFeatureEnumEntry)
{
    cCallTrace trace = Trace("LrxFeatureEnumEntryGet", handle, "featureName", featureName);
    trace.InText("entryName", entryName);
    trace.InUInt32("sizeofFeatureEnumEntry", sizeofFeatureEnumEntry);
    const int32_t result = RunCall(
        kRefuseNone, [&] { return Sized(sizeofFeatureEnumEntry, sizeof(LrxFeatureEnumEntry)); }, NotBuiltYet);
    trace.Result(result);
    trace.OutPointer("featureEnumEntry", featureEnumEntry);
    return result;
}

LrxErrorType LrxFeatureStringGet(const LrxHandle handle, const char* name, char* buffer, uint32_t bufferSize,
                                 uint32_t* sizeFilled)
{
    cCallTrace trace = Trace("LrxFeatureStringGet", handle, "name", name);
    trace.InUInt32("bufferSize", bufferSize);
    const int32_t result = RunCall(kRefuseNone, NoChecks, NotBuiltYet);
    trace.Result(result);
    trace.OutText("buffer", buffer);
    trace.OutUInt32("sizeFilled", sizeFilled);
    return result;
}

LrxErrorType LrxFeatureStringSet(const LrxHandle handle, const char* name, const char* value)
{
    cCallTrace trace = Trace("LrxFeatureStringSet", handle, "name", name);
    trace.InText("value", value);
    const int32_t result = RunCall(kRefuseInvalidation, NoChecks, NotBuiltYet);
    trace.Result(result);
    return result;
}

LrxErrorType LrxFeatureStringMaxlengthQuery(const LrxHandle handle, const char* name, uint32_t* maxLength)
{
    cCallTrace trace = Trace("LrxFeatureStringMaxlengthQuery", handle, "name", name);
    const int32_t result = RunCall(kRefuseNone, NoChecks, NotBuiltYet);
    trace.Result(result);
    trace.OutUInt32("maxLength", maxLength);
    return result;
}

LrxErrorType LrxFeatureBoolGet(const LrxHandle handle, const char* name, LrxBool* value)
{
    cCallTrace trace = Trace("LrxFeatureBoolGet", handle, "name", name);
    const int32_t result = RunCall(kRefuseNone, NoChecks, NotBuiltYet);
    trace.Result(result);
    trace.OutBool("value", value);
    return result;
}

LrxErrorType LrxFeatureBoolSet(const LrxHandle handle, const char* name, LrxBool value)
{
    cCallTrace trace = Trace("LrxFeatureBoolSet", handle, "name", name);
    trace.InBool("value", value);
    const int32_t result = RunCall(kRefuseInvalidation, NoChecks, NotBuiltYet);
    trace.Result(result);
    return result;
}

LrxErrorType LrxFeatureCommandRun(const LrxHandle handle, const char* name)
{
    cCallTrace trace = Trace("LrxFeatureCommandRun", handle, "name", name);
    const int32_t result = RunCall(kRefuseInvalidation | kRefuseChunk, NoChecks, NotBuiltYet);
    trace.Result(result);
    return result;
}

LrxErrorType LrxFeatureCommandIsDone(const LrxHandle handle, const char* name, LrxBool* isDone)
{
    cCallTrace trace = Trace("LrxFeatureCommandIsDone", handle, "name", name);
    const int32_t result = RunCall(kRefuseChunk, NoChecks, NotBuiltYet);
    trace.Result(result);
    trace.OutBool("isDone", isDone);
    return result;
}

LrxErrorType LrxFeatureRawGet(const LrxHandle handle, const char* name, char* buffer, uint32_t bufferSize,
                              uint32_t* sizeFilled)
{
    cCallTrace trace = Trace("LrxFeatureRawGet", handle, "name", name);
    trace.InUInt32("bufferSize", bufferSize);
    const int32_t result = RunCall(
        kRefuseNone, [&] { return EarlyHandle(Required(name, buffer, sizeFilled), handle); }, NotBuiltYet);
    trace.Result(result);
    trace.OutPointer("buffer", buffer);
    trace.OutUInt32("sizeFilled", sizeFilled);
    return result;
}

LrxErrorType LrxFeatureRawSet(const LrxHandle handle, const char* name, const char* buffer, uint32_t bufferSize)
{
    cCallTrace trace = Trace("LrxFeatureRawSet", handle, "name", name);
    trace.InPointer("buffer", buffer);
    trace.InUInt32("bufferSize", bufferSize);
    const int32_t result = RunCall(
        kRefuseInvalidation | kRefuseChunk, [&] { return EarlyHandle(Required(name, buffer), handle); }, NotBuiltYet);
    trace.Result(result);
    return result;
}

LrxErrorType LrxFeatureRawLengthQuery(const LrxHandle handle, const char* name, uint32_t* length)
{
    cCallTrace trace = Trace("LrxFeatureRawLengthQuery", handle, "name", name);
    const int32_t result =
        RunCall(kRefuseNone, [&] { return EarlyHandle(Required(name, length), handle); }, NotBuiltYet);
    trace.Result(result);
    trace.OutUInt32("length", length);
    return result;
}

LrxErrorType LrxFeatureInvalidationRegister(const LrxHandle handle, const char* name,
                                            LrxInvalidationCallback callback, void* userContext)
{
    cCallTrace trace = Trace("LrxFeatureInvalidationRegister", handle, "name", name);
    trace.InPointer("callback", reinterpret_cast<const void*>(callback));
    trace.InPointer("userContext", userContext);
    const int32_t result = RunCall(kRefuseChunk, NoChecks, NotBuiltYet);
    trace.Result(result);
    return result;
}

LrxErrorType LrxFeatureInvalidationUnregister(const LrxHandle handle, const char* name,
                                              LrxInvalidationCallback callback)
{
    cCallTrace trace = Trace("LrxFeatureInvalidationUnregister", handle, "name", name);
    trace.InPointer("callback", reinterpret_cast<const void*>(callback));
    const int32_t result = RunCall(kRefuseChunk, NoChecks, NotBuiltYet);
    trace.Result(result);
    return result;
}
