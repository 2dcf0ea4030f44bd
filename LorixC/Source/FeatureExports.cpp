// The feature functions of the C API: each traces, checks its arguments and runs its proxy
// operation through the call frame.
#include "CallFrame.h"
#include "Proxy.h"

using lrx::cCallTrace;
using lrx::eHandleRule;
using lrx::eRefusal;
using lrx::pProxy;
using lrx::RunWithProxy;

namespace {

// The sizes a caller's structures must have exactly. A program built with another layout is
// refused with LrxErrorInvalidStructSize before its memory is written.
constexpr uint32_t kInfoSize = 96;
constexpr uint32_t kEntrySize = 56;

// The operations capture their caller's locals by reference and the exports read the results
// straight after, so an operation must have finished when this returns.
template <typename Operation> int32_t OnAny(LrxHandle handle, Operation operation)
{
    return RunWithProxy(handle, eHandleRule::kAny, LrxErrorInvalidHandle, operation);
}

// Shared body of the three list exports: `named` says whether a feature name belongs to the call,
// and `selected` chooses between the selected and the affected features. The checks run in the
// order arguments, structure size, handle, so a null name with a wrong size gives
// LrxErrorInvalidParameter.
int32_t ListCall(cCallTrace& t, LrxHandle handle, const char* name, LrxFeatureInfo* list, uint32_t length,
                 uint32_t* found, uint32_t size, bool named, bool selected)
{
    t.InHandle("handle", handle);
    if (named)
        t.InText("name", name);
    t.InUInt32("listLength", length);
    t.InUInt32("sizeofFeatureInfo", size);
    int32_t r;
    // One of the two outputs is enough. With a null list and a `found` pointer the structure size
    // is not checked, because no entry is written: a size of 0 passes there, while with a list it
    // is refused.
    if ((named && !name) || (!list && !found))
        r = LrxErrorInvalidParameter;
    else if (list && size != kInfoSize)
        r = LrxErrorInvalidStructSize;
    else
        r = OnAny(handle, [&](pProxy* p) {
            if (!named)
                return p->ListFeatures(list, size, length, found);
            return selected ? p->ListSelected(name, list, size, length, found)
                            : p->ListAffected(name, list, size, length, found);
        });
    t.Result(r);
    t.OutBuffer("pFeatureInfoList", list);
    t.OutUInt32("pNumFound", found);
    return r;
}

// Name and handle lines, the refusal and the null checks shared by the setters.
int32_t SetCall(cCallTrace& t, LrxHandle handle, const char* name, bool valueMissing, uint32_t type,
                void* value, uint32_t size)
{
    int32_t r;
    // The thread is judged before the arguments, so a setter called where it is refused answers
    // LrxErrorInvalidCall even for a null name. `valueMissing` comes from the setters that take a
    // pointer; those that take a plain value pass false.
    if (lrx::Refused(eRefusal::kInvalidationThread))
        r = LrxErrorInvalidCall;
    else if (!name || valueMissing)
        r = LrxErrorInvalidParameter;
    else
        r = OnAny(handle, [&](pProxy* p) { return p->SetFeature(name, type, value, size, nullptr); });
    t.Result(r);
    return r;
}

// For exports whose trace opens with the handle and one name. Further inputs are added by the
// caller before the operation runs, which keeps the trace in argument order.
cCallTrace Begin(const char* export_, LrxHandle handle, const char* name)
{
    cCallTrace t(export_);
    t.InHandle("handle", handle);
    t.InText("name", name);
    return t;
}

} // namespace

extern "C" {

// Passing `named` as false keeps the null name out of both the trace and the null check.
LrxErrorType LrxFeaturesList(const LrxHandle handle, LrxFeatureInfo* pFeatureInfoList, uint32_t listLength,
                             uint32_t* pNumFound, uint32_t sizeofFeatureInfo)
{
    cCallTrace t("LrxFeaturesList");
    return ListCall(t, handle, nullptr, pFeatureInfoList, listLength, pNumFound, sizeofFeatureInfo, false,
                    false);
}

// The last two flags require a name and choose ListAffected; the pair must stay in step with the
// export's name.
LrxErrorType LrxFeatureListAffected(const LrxHandle handle, const char* name,
                                    LrxFeatureInfo* pFeatureInfoList, uint32_t listLength,
                                    uint32_t* pNumFound, uint32_t sizeofFeatureInfo)
{
    cCallTrace t("LrxFeatureListAffected");
    return ListCall(t, handle, name, pFeatureInfoList, listLength, pNumFound, sizeofFeatureInfo, true, false);
}

// Differs from LrxFeatureListAffected in the last flag alone, which leads to ListSelected.
LrxErrorType LrxFeatureListSelected(const LrxHandle handle, const char* name,
                                    LrxFeatureInfo* pFeatureInfoList, uint32_t listLength,
                                    uint32_t* pNumFound, uint32_t sizeofFeatureInfo)
{
    cCallTrace t("LrxFeatureListSelected");
    return ListCall(t, handle, name, pFeatureInfoList, listLength, pNumFound, sizeofFeatureInfo, true, true);
}

LrxErrorType LrxFeatureInfoQuery(const LrxHandle handle, const char* name, LrxFeatureInfo* pFeatureInfo,
                                 uint32_t sizeofFeatureInfo)
{
    cCallTrace t = Begin("LrxFeatureInfoQuery", handle, name);
    // Before the call only the address is traced, since the structure holds nothing meaningful
    // yet; its contents follow after the result.
    t.InPointer("pFeatureInfo", pFeatureInfo);
    t.InUInt32("sizeofFeatureInfo", sizeofFeatureInfo);
    int32_t r;
    if (!pFeatureInfo || !name)
        r = LrxErrorInvalidParameter;
    else if (sizeofFeatureInfo != kInfoSize)
        r = LrxErrorInvalidStructSize;
    else
        r = OnAny(handle, [&](pProxy* p) { return p->QueryInfo(name, pFeatureInfo, kInfoSize); });
    t.Result(r);
    t.OutBuffer("pFeatureInfo", pFeatureInfo);
    return r;
}

// Either output may be null, but not both.
LrxErrorType LrxFeatureAccessQuery(const LrxHandle handle, const char* name, LrxBool* pIsReadable,
                                   LrxBool* pIsWriteable)
{
    cCallTrace t = Begin("LrxFeatureAccessQuery", handle, name);
    int32_t r;
    if (!name || (!pIsReadable && !pIsWriteable))
        r = LrxErrorInvalidParameter;
    else
        r = OnAny(handle, [&](pProxy* p) {
            bool readable = false;
            bool writable = false;
            const int32_t code = p->QueryAccess(name, &readable, &writable);
            // The proxy fills C++ bools, so the answers go through locals and are converted to
            // LrxBool here. On failure the caller's variables keep their old values.
            if (code == 0 && pIsReadable)
                *pIsReadable = readable;
            if (code == 0 && pIsWriteable)
                *pIsWriteable = writable;
            return code;
        });
    t.Result(r);
    t.OutBool("pIsReadable", pIsReadable);
    t.OutBool("pIsWriteable", pIsWriteable);
    return r;
}

// An integer has a fixed width, so the size is passed as 0 and no filled size is asked for. The
// type constant tells the proxy what the untyped pointer refers to and must match the type of
// pValue.
LrxErrorType LrxFeatureIntGet(const LrxHandle handle, const char* name, int64_t* pValue)
{
    cCallTrace t = Begin("LrxFeatureIntGet", handle, name);
    const int32_t r = !pValue || !name ? LrxErrorInvalidParameter : OnAny(handle, [&](pProxy* p) {
        return p->GetFeature(name, LrxFeatureDataInt, pValue, 0, nullptr);
    });
    t.Result(r);
    t.OutInt64("pValue", pValue);
    return r;
}

LrxErrorType LrxFeatureIntSet(const LrxHandle handle, const char* name, int64_t value)
{
    cCallTrace t = Begin("LrxFeatureIntSet", handle, name);
    t.InInt64("value", value);
    // The address of the parameter itself is passed on, which is valid only until this function
    // returns.
    return SetCall(t, handle, name, false, LrxFeatureDataInt, &value, 0);
}

// A caller may ask for one bound and leave the other null; the null pointer is passed on to
// QueryRange as it is. With both null there is nothing to answer, and the call is refused before
// the handle is looked at.
LrxErrorType LrxFeatureIntRangeQuery(const LrxHandle handle, const char* name, int64_t* pMin, int64_t* pMax)
{
    cCallTrace t = Begin("LrxFeatureIntRangeQuery", handle, name);
    const int32_t r = !name || (!pMin && !pMax) ? LrxErrorInvalidParameter : OnAny(handle, [&](pProxy* p) {
        return p->QueryRange(name, LrxFeatureDataInt, pMin, pMax);
    });
    t.Result(r);
    t.OutInt64("pMin", pMin);
    t.OutInt64("pMax", pMax);
    return r;
}

// This export has no output for "no increment", unlike its float counterpart, so the missing step
// has to be expressed through the value itself.
LrxErrorType LrxFeatureIntIncrementQuery(const LrxHandle handle, const char* name, int64_t* pValue)
{
    cCallTrace t = Begin("LrxFeatureIntIncrementQuery", handle, name);
    const int32_t r = !pValue || !name ? LrxErrorInvalidParameter : OnAny(handle, [&](pProxy* p) {
        bool has = false;
        const int32_t code = p->QueryIncrement(name, LrxFeatureDataInt, pValue, &has);
        // Without a step every value is allowed, which callers read as a step of 1.
        if (code == 0 && !has)
            *pValue = 1;
        return code;
    });
    t.Result(r);
    t.OutInt64("pValue", pValue);
    return r;
}

// Takes the same path as LrxFeatureIntGet, with the float constant because pValue points to a
// double.
LrxErrorType LrxFeatureFloatGet(const LrxHandle handle, const char* name, double* pValue)
{
    cCallTrace t = Begin("LrxFeatureFloatGet", handle, name);
    const int32_t r = !pValue || !name ? LrxErrorInvalidParameter : OnAny(handle, [&](pProxy* p) {
        return p->GetFeature(name, LrxFeatureDataFloat, pValue, 0, nullptr);
    });
    t.Result(r);
    t.OutDouble("pValue", pValue);
    return r;
}

LrxErrorType LrxFeatureFloatSet(const LrxHandle handle, const char* name, double value)
{
    cCallTrace t = Begin("LrxFeatureFloatSet", handle, name);
    t.InDouble("value", value);
    // The constant and the double behind the pointer must agree: SetFeature receives an untyped
    // address and a size of 0, so nothing else describes the value.
    return SetCall(t, handle, name, false, LrxFeatureDataFloat, &value, 0);
}

// The bounds are doubles here and go through the same QueryRange as the integer ones, told apart
// by the type constant.
LrxErrorType LrxFeatureFloatRangeQuery(const LrxHandle handle, const char* name, double* pMin, double* pMax)
{
    cCallTrace t = Begin("LrxFeatureFloatRangeQuery", handle, name);
    const int32_t r = !name || (!pMin && !pMax) ? LrxErrorInvalidParameter : OnAny(handle, [&](pProxy* p) {
        return p->QueryRange(name, LrxFeatureDataFloat, pMin, pMax);
    });
    t.Result(r);
    t.OutDouble("pMin", pMin);
    t.OutDouble("pMax", pMax);
    return r;
}

// Here a missing increment is reported through pHasIncrement, and no value of 1 is put in its
// place. A caller that passes only pValue cannot tell whether a step exists.
LrxErrorType LrxFeatureFloatIncrementQuery(const LrxHandle handle, const char* name, LrxBool* pHasIncrement,
                                           double* pValue)
{
    cCallTrace t = Begin("LrxFeatureFloatIncrementQuery", handle, name);
    int32_t r;
    if (!name || (!pHasIncrement && !pValue))
        r = LrxErrorInvalidParameter;
    else
        r = RunWithProxy(handle, eHandleRule::kAny, LrxErrorNotFound, [&](pProxy* p) {
            bool has = false;
            const int32_t code = p->QueryIncrement(name, LrxFeatureDataFloat, pValue, &has);
            if (code == 0 && pHasIncrement)
                *pHasIncrement = has;
            return code;
        });
    t.Result(r);
    t.OutBool("pHasIncrement", pHasIncrement);
    t.OutDouble("pValue", pValue);
    return r;
}

// The caller receives a pointer to text, not a copy in a buffer of its own, so there is no size to
// pass or check.
LrxErrorType LrxFeatureEnumGet(const LrxHandle handle, const char* name, const char** pValue)
{
    cCallTrace t = Begin("LrxFeatureEnumGet", handle, name);
    const int32_t r = !pValue || !name ? LrxErrorInvalidParameter : OnAny(handle, [&](pProxy* p) {
        return p->GetFeature(name, LrxFeatureDataEnum, pValue, 0, nullptr);
    });
    t.Result(r);
    t.OutTextPointer("pValue", pValue);
    return r;
}

LrxErrorType LrxFeatureEnumSet(const LrxHandle handle, const char* name, const char* value)
{
    cCallTrace t = Begin("LrxFeatureEnumSet", handle, name);
    t.InText("value", value);
    // The shared setter takes an untyped, non-const pointer, hence the cast. A null value is
    // reported through `valueMissing` and refused there.
    return SetCall(t, handle, name, !value, LrxFeatureDataEnum, const_cast<char*>(value), 0);
}

LrxErrorType LrxFeatureEnumRangeQuery(const LrxHandle handle, const char* name, const char** pNameArray,
                                      uint32_t arrayLength, uint32_t* pSizeFilled)
{
    cCallTrace t = Begin("LrxFeatureEnumRangeQuery", handle, name);
    t.InUInt32("arrayLength", arrayLength);
    uint32_t written = 0;
    const int32_t r =
        !name || (!pNameArray && !pSizeFilled) ? LrxErrorInvalidParameter : OnAny(handle, [&](pProxy* p) {
            // The count goes in as the room available and comes back as the number of names. With
            // room for 8 and 3 entries it goes in as 8 and returns as 3; with a null array it goes
            // in as 0, whatever arrayLength says.
            uint32_t count = pNameArray ? arrayLength : 0;
            const int32_t code = p->QueryEnumRange(name, pNameArray, &count);
            if (code == 0 && pSizeFilled)
                *pSizeFilled = count;
            // With no room the call only counts; otherwise count is the number of names stored.
            if (code == 0 && pNameArray && arrayLength > 0)
                written = count;
            return code;
        });
    t.Result(r);
    // An entry the call did not write may be anything: never read it.
    t.OutTextPointer("pNameArray", written > 0 ? pNameArray : nullptr);
    t.OutUInt32("pSizeFilled", pSizeFilled);
    return r;
}

// All three pointers are required. The answer is stored only when the query succeeds, so a failed
// call is not to be read as "not available".
LrxErrorType LrxFeatureEnumIsAvailable(const LrxHandle handle, const char* name, const char* value,
                                       LrxBool* pIsAvailable)
{
    cCallTrace t = Begin("LrxFeatureEnumIsAvailable", handle, name);
    t.InText("value", value);
    const int32_t r =
        !value || !name || !pIsAvailable ? LrxErrorInvalidParameter : OnAny(handle, [&](pProxy* p) {
            bool available = false;
            const int32_t code = p->IsEnumEntryAvailable(name, value, &available);
            if (code == 0)
                *pIsAvailable = available;
            return code;
        });
    t.Result(r);
    t.OutBool("pIsAvailable", pIsAvailable);
    return r;
}

LrxErrorType LrxFeatureEnumAsInt(const LrxHandle handle, const char* name, const char* value,
                                 uint64_t* pIntVal)
{
    cCallTrace t = Begin("LrxFeatureEnumAsInt", handle, name);
    t.InText("value", value);
    int64_t entryValue = 0;
    const int32_t r = !value || !name || !pIntVal
                          ? LrxErrorInvalidParameter
                          : OnAny(handle, [&](pProxy* p) { return p->EnumAsInt(name, value, &entryValue); });
    // A result of 0 also proves that pIntVal is not null, since the null case gave an error above.
    // The signed entry value is converted modulo 2^64: an entry of -1 arrives as
    // 18446744073709551615.
    if (r == 0)
        *pIntVal = static_cast<uint64_t>(entryValue);
    t.Result(r);
    t.OutUInt64("pIntVal", pIntVal);
    return r;
}

// The value is signed here although LrxFeatureEnumAsInt returns an unsigned one; casting that
// result back to int64_t restores a negative entry value.
LrxErrorType LrxFeatureEnumAsString(const LrxHandle handle, const char* name, int64_t intValue,
                                    const char** pStringValue)
{
    cCallTrace t = Begin("LrxFeatureEnumAsString", handle, name);
    t.InInt64("intValue", intValue);
    const int32_t r = !pStringValue || !name ? LrxErrorInvalidParameter : OnAny(handle, [&](pProxy* p) {
        return p->EnumAsString(name, intValue, pStringValue);
    });
    t.Result(r);
    t.OutTextPointer("pStringValue", pStringValue);
    return r;
}

LrxErrorType LrxFeatureEnumEntryGet(const LrxHandle handle, const char* featureName, const char* entryName,
                                    LrxFeatureEnumEntry* pFeatureEnumEntry, uint32_t sizeofFeatureEnumEntry)
{
    // Does not use Begin, because the trace needs the labels featureName and entryName instead of
    // a single name.
    cCallTrace t("LrxFeatureEnumEntryGet");
    t.InHandle("handle", handle);
    t.InText("featureName", featureName);
    t.InText("entryName", entryName);
    t.InUInt32("sizeofFeatureEnumEntry", sizeofFeatureEnumEntry);
    int32_t r;
    // Null arguments are reported before a wrong size, and both before the handle is used, so the
    // order decides which error a call with several mistakes receives.
    if (!entryName || !featureName || !pFeatureEnumEntry)
        r = LrxErrorInvalidParameter;
    else if (sizeofFeatureEnumEntry != kEntrySize)
        r = LrxErrorInvalidStructSize;
    else
        r = OnAny(handle,
                  [&](pProxy* p) { return p->GetEnumEntry(featureName, entryName, pFeatureEnumEntry); });
    t.Result(r);
    t.OutBuffer("pFeatureEnumEntry", pFeatureEnumEntry);
    return r;
}

LrxErrorType LrxFeatureStringGet(const LrxHandle handle, const char* name, char* buffer, uint32_t bufferSize,
                                 uint32_t* pSizeFilled)
{
    cCallTrace t = Begin("LrxFeatureStringGet", handle, name);
    t.InUInt32("bufferSize", bufferSize);
    // A null buffer is accepted when pSizeFilled is given, which lets a caller ask for the size
    // alone; a buffer without pSizeFilled is accepted too.
    const int32_t r =
        !name || (!buffer && !pSizeFilled) ? LrxErrorInvalidParameter : OnAny(handle, [&](pProxy* p) {
            return p->GetFeature(name, LrxFeatureDataString, buffer, bufferSize, pSizeFilled);
        });
    t.Result(r);
    t.OutTextBuffer("buffer", buffer);
    t.OutUInt32("pSizeFilled", pSizeFilled);
    return r;
}

LrxErrorType LrxFeatureStringSet(const LrxHandle handle, const char* name, const char* value)
{
    cCallTrace t = Begin("LrxFeatureStringSet", handle, name);
    t.InText("value", value);
    // No length is passed: the size is 0 and the text ends at its terminator. Only a null pointer
    // is refused here; an empty string goes on to the feature.
    return SetCall(t, handle, name, !value, LrxFeatureDataString, const_cast<char*>(value), 0);
}

// Shares QueryValueSize with LrxFeatureRawLengthQuery; the type constant says which kind of
// feature is meant.
LrxErrorType LrxFeatureStringMaxlengthQuery(const LrxHandle handle, const char* name, uint32_t* pMaxLength)
{
    cCallTrace t = Begin("LrxFeatureStringMaxlengthQuery", handle, name);
    const int32_t r = !pMaxLength || !name ? LrxErrorInvalidParameter : OnAny(handle, [&](pProxy* p) {
        return p->QueryValueSize(name, LrxFeatureDataString, pMaxLength);
    });
    t.Result(r);
    t.OutUInt32("pMaxLength", pMaxLength);
    return r;
}

LrxErrorType LrxFeatureBoolGet(const LrxHandle handle, const char* name, LrxBool* pValue)
{
    cCallTrace t = Begin("LrxFeatureBoolGet", handle, name);
    const int32_t r = !pValue || !name ? LrxErrorInvalidParameter : OnAny(handle, [&](pProxy* p) {
        // The proxy writes a C++ bool, so it gets a local one rather than the caller's LrxBool
        // pointer. The conversion happens only on success.
        bool value = false;
        const int32_t code = p->GetFeature(name, LrxFeatureDataBool, &value, 0, nullptr);
        if (code == 0)
            *pValue = value;
        return code;
    });
    t.Result(r);
    t.OutBool("pValue", pValue);
    return r;
}

LrxErrorType LrxFeatureBoolSet(const LrxHandle handle, const char* name, LrxBool value)
{
    cCallTrace t = Begin("LrxFeatureBoolSet", handle, name);
    t.InBool("value", value != 0);
    // Any non-zero LrxBool counts as true, so 2 is set as true. The proxy needs the address of a
    // real bool, which is why the parameter's own address is not used.
    bool flag = value != 0;
    return SetCall(t, handle, name, false, LrxFeatureDataBool, &flag, 0);
}

LrxErrorType LrxFeatureCommandRun(const LrxHandle handle, const char* name)
{
    cCallTrace t = Begin("LrxFeatureCommandRun", handle, name);
    // A command has no value, so the pointer is null on purpose, and `valueMissing` is false to
    // keep the shared check from refusing it.
    return SetCall(t, handle, name, false, LrxFeatureDataCommand, nullptr, 0);
}

LrxErrorType LrxFeatureCommandIsDone(const LrxHandle handle, const char* name, LrxBool* pIsDone)
{
    cCallTrace t = Begin("LrxFeatureCommandIsDone", handle, name);
    // Reading a command feature yields whether it has finished, as a bool; it does not run the
    // command.
    const int32_t r = !pIsDone || !name ? LrxErrorInvalidParameter : OnAny(handle, [&](pProxy* p) {
        bool done = false;
        const int32_t code = p->GetFeature(name, LrxFeatureDataCommand, &done, 0, nullptr);
        if (code == 0)
            *pIsDone = done;
        return code;
    });
    t.Result(r);
    t.OutBool("pIsDone", pIsDone);
    return r;
}

LrxErrorType LrxFeatureRawGet(const LrxHandle handle, const char* name, char* pBuffer, uint32_t bufferSize,
                              uint32_t* pSizeFilled)
{
    cCallTrace t = Begin("LrxFeatureRawGet", handle, name);
    t.InUInt32("bufferSize", bufferSize);
    // Stricter than LrxFeatureStringGet: buffer and pSizeFilled are both required, so the size
    // cannot be asked for with a null buffer. LrxFeatureRawLengthQuery serves that purpose.
    const int32_t r =
        !pBuffer || !name || !pSizeFilled ? LrxErrorInvalidParameter : OnAny(handle, [&](pProxy* p) {
            return p->GetFeature(name, LrxFeatureDataRaw, pBuffer, bufferSize, pSizeFilled);
        });
    t.Result(r);
    t.OutBuffer("pBuffer", pBuffer);
    t.OutUInt32("pSizeFilled", pSizeFilled);
    return r;
}

LrxErrorType LrxFeatureRawSet(const LrxHandle handle, const char* name, const char* pBuffer,
                              uint32_t bufferSize)
{
    cCallTrace t = Begin("LrxFeatureRawSet", handle, name);
    t.InPointer("pBuffer", pBuffer);
    t.InUInt32("bufferSize", bufferSize);
    // The one setter that passes a real size, because raw bytes may contain zeros and have no
    // terminator. A size of 0 is not refused here, only a null buffer. The trace above records the
    // address and size, not the bytes.
    return SetCall(t, handle, name, !pBuffer, LrxFeatureDataRaw, const_cast<char*>(pBuffer), bufferSize);
}

// Gives the length in the form LrxFeatureRawGet expects for bufferSize, so a caller can allocate
// before reading.
LrxErrorType LrxFeatureRawLengthQuery(const LrxHandle handle, const char* name, uint32_t* pLength)
{
    cCallTrace t = Begin("LrxFeatureRawLengthQuery", handle, name);
    const int32_t r = !pLength || !name ? LrxErrorInvalidParameter : OnAny(handle, [&](pProxy* p) {
        return p->QueryValueSize(name, LrxFeatureDataRaw, pLength);
    });
    t.Result(r);
    t.OutUInt32("pLength", pLength);
    return r;
}

// The context may be null and is handed on with the callback. Unlike the setters, this call makes
// no check of the calling thread itself.
LrxErrorType LrxFeatureInvalidationRegister(const LrxHandle handle, const char* name,
                                            LrxInvalidationCallback callback, void* userContext)
{
    cCallTrace t = Begin("LrxFeatureInvalidationRegister", handle, name);
    // The function pointer is cast to an object pointer for the trace only; the registration below
    // receives it with its own type.
    t.InPointer("callback", reinterpret_cast<const void*>(callback));
    t.InPointer("userContext", userContext);
    const int32_t r = !callback || !name ? LrxErrorInvalidParameter : OnAny(handle, [&](pProxy* p) {
        return p->RegisterInvalidation(name, callback, userContext);
    });
    t.Result(r);
    return r;
}

// A registration is named by feature and callback alone. The user context is not asked for, so two
// registrations that differ only in it cannot be told apart here.
LrxErrorType LrxFeatureInvalidationUnregister(const LrxHandle handle, const char* name,
                                              LrxInvalidationCallback callback)
{
    cCallTrace t = Begin("LrxFeatureInvalidationUnregister", handle, name);
    t.InPointer("callback", reinterpret_cast<const void*>(callback));
    const int32_t r = !callback || !name ? LrxErrorInvalidParameter : OnAny(handle, [&](pProxy* p) {
        return p->UnregisterInvalidation(name, callback);
    });
    t.Result(r);
    return r;
}

} // extern "C"
