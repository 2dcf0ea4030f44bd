// The feature exports. Most check their pointers inside the gate; the early ones check their
// pointers and then the handle before it. Each packs its call into a feature request of the
// handle's module; a temporary feature-access handle (kind 8) is served on the calling thread,
// which runs the camera's chunk access callback, and does not pass the gate.
#include "Actor.h"
#include "CallFrame.h"
#include "CallTrace.h"
#include "FeatureHandle.h"
#include "FeatureRequests.h"
#include "GenericRequest.h"
#include "Proxy.h"
#include "RequestIds.h"

#include <algorithm>
#include <cstring>

using namespace lrx;
using namespace lrx::Request;

namespace {

// Internal code of an output too small for the list or text (the count is still reported).
constexpr int32_t kTooSmall = 18;

// The kind is read from the handle value alone, without resolving it, so this can be asked before
// the handle is known to be valid.
bool IsTemporary(LrxHandle handle)
{
    return HandleKind(handle) == kKindChunkAccess;
}

// The module proxy of the handle, retained for the call: a temporary handle's only where the
// function takes them (served on this thread), every other through the handle registry.
template <typename Send> int32_t WithProxy(LrxHandle handle, bool takesTemporary, Send send)
{
    // Refused before the lookup, so functions that cannot work on a temporary handle never resolve
    // one.
    if (IsTemporary(handle) && !takesTemporary)
        return LrxErrorInvalidHandle;
    llk::pObject* object = ResolveFeatureHandle(handle);
    auto* proxy = dynamic_cast<pProxy*>(object);
    // The handle may resolve to an object that is not a module proxy. The reference taken by the
    // lookup must be given back in that case too, hence the Release before the error.
    if (!proxy) {
        if (object)
            object->Release();
        return LrxErrorInvalidHandle;
    }
    // The proxy stays retained until the request has returned; the result is kept in a local so
    // that the Release can come after it.
    const int32_t code = send(*proxy, IsTemporary(handle));
    proxy->Release();
    return code;
}

// The feature request of the tag on the handle's module.
int32_t Send(LrxHandle handle, uint32_t tag, void* record)
{
    // `direct` is true for temporary handles and selects the variant that serves the request on
    // the calling thread. The record usually lives on the caller's stack and holds pointers to its
    // arguments, and results are read from it as soon as this returns.
    return WithProxy(handle, true, [&](pProxy& proxy, bool direct) {
        return direct ? proxy.SendFeatureRequestDirect(tag, record) : proxy.SendFeatureRequest(tag, record);
    });
}

// A call of a function that takes temporary handles: those skip the gate.
template <typename Checks, typename Body>
int32_t Run(uint32_t refusals, LrxHandle handle, Checks checks, Body body)
{
    // The last argument tells RunCall whether to pass the gate: true for ordinary handles, false
    // for temporary ones.
    return RunCall(refusals, checks, body, !IsTemporary(handle));
}

// Picks the first failure of two checks. Both arguments are already evaluated when this runs, so
// the second check must not depend on the first having passed. Then(0, LrxErrorInvalidParameter)
// gives the parameter error.
int32_t Then(int32_t first, int32_t second)
{
    return first != 0 ? first : second;
}

// Runs the request when the pointer checks pass.
template <typename Request> int32_t Checked(int32_t pointers, Request request)
{
    // Takes the request as a callable, unlike Then, so that nothing is built or sent when the
    // pointer checks have failed.
    return pointers != 0 ? pointers : request();
}

// Begins the trace of a call that starts with a handle and a name. `param` is the label under
// which the name is logged, since some exports call it "name" and others "featureName".
cCallTrace Trace(const char* name, LrxHandle handle, const char* param, const char* text)
{
    cCallTrace trace(name);
    trace.InHandle("handle", handle);
    trace.InText(param, text);
    return trace;
}

// The handle test of the early members, after their pointer checks.
int32_t EarlyHandle(int32_t pointers, LrxHandle handle)
{
    // A pointer error takes precedence: a call with both a null name and a bad handle reports the
    // pointer.
    if (pointers != 0)
        return pointers;
    return HasNumber(handle) ? 0 : LrxErrorInvalidHandle;
}

// For queries with two optional outputs: either may be null, but a call that asks for neither is
// refused.
int32_t EitherGiven(const void* a, const void* b)
{
    return a || b ? 0 : LrxErrorInvalidParameter;
}

// The size must match exactly, neither smaller nor larger, so a caller compiled with a different
// layout of the structure is turned away before anything is written to it.
int32_t Sized(uint32_t size, uint32_t expected)
{
    return size == expected ? 0 : LrxErrorInvalidStructSize;
}

} // namespace

// Lists the features of a module. The list may be null to ask only for the count, and the
// structure size is then not checked, because no structure is written.
LrxErrorType LrxFeaturesList(const LrxHandle handle, LrxFeatureInfo* featureInfoList, uint32_t listLength,
                             uint32_t* numFound, uint32_t sizeofFeatureInfo)
{
    cCallTrace trace("LrxFeaturesList");
    trace.InHandle("handle", handle);
    trace.InUInt32("listLength", listLength);
    trace.InUInt32("sizeofFeatureInfo", sizeofFeatureInfo);
    const int32_t result = Run(
        kRefuseNone, handle,
        [&] { return featureInfoList ? Sized(sizeofFeatureInfo, sizeof(LrxFeatureInfo)) : 0; },
        [&] {
            return Checked(EitherGiven(featureInfoList, numFound), [&] {
                // The null name sets this request apart from LrxFeatureListSelected, which sends
                // the same tag with a selector name. The last field is the count that the request
                // fills in.
                FeatureListData record{nullptr, featureInfoList, listLength, 0};
                const int32_t code = Send(handle, kFeatureListTag, &record);
                // Entries the list has no feature for are cleared, whole.
                if (code == 0 && featureInfoList && record.count < listLength)
                    std::memset(featureInfoList + record.count, 0,
                                (listLength - record.count) * sizeof(LrxFeatureInfo));
                // A list that is too short still gets its count, so the caller can allocate and
                // call again. With listLength 10 and 7 features, entries 7 to 9 are cleared above
                // and 7 is reported here.
                if ((code == 0 || code == kTooSmall) && numFound)
                    *numFound = record.count;
                return code;
            });
        });
    trace.Result(result);
    trace.OutPointer("featureInfoList", featureInfoList);
    trace.OutUInt32("numFound", numFound);
    return result;
}

// The structure size is tested in the early checks and the pointers only in the body, so a wrong
// size is reported even when the name is null as well.
LrxErrorType LrxFeatureInfoQuery(const LrxHandle handle, const char* name, LrxFeatureInfo* featureInfo,
                                 uint32_t sizeofFeatureInfo)
{
    cCallTrace trace = Trace("LrxFeatureInfoQuery", handle, "name", name);
    trace.InPointer("featureInfo", featureInfo);
    trace.InUInt32("sizeofFeatureInfo", sizeofFeatureInfo);
    const int32_t result = Run(
        kRefuseNone, handle, [&] { return Sized(sizeofFeatureInfo, sizeof(LrxFeatureInfo)); },
        [&] {
            return Checked(Required(name, featureInfo), [&] {
                // The caller's structure goes into the record directly, so the request fills it in
                // and nothing is copied back here.
                FeatureInfoData record{name, featureInfo};
                return Send(handle, kFeatureInfoTag, &record);
            });
        });
    trace.Result(result);
    trace.OutPointer("featureInfo", featureInfo);
    return result;
}

// Lists the features belonging to the named one. As one of the early members it settles all its
// argument checks, the handle included, before the body runs.
LrxErrorType LrxFeatureListSelected(const LrxHandle handle, const char* name, LrxFeatureInfo* featureInfoList,
                                    uint32_t listLength, uint32_t* numFound, uint32_t sizeofFeatureInfo)
{
    cCallTrace trace = Trace("LrxFeatureListSelected", handle, "name", name);
    trace.InUInt32("listLength", listLength);
    trace.InUInt32("sizeofFeatureInfo", sizeofFeatureInfo);
    const int32_t result = RunCall(
        kRefuseNone,
        [&] {
            // Order of the errors: missing name, no output at all, wrong structure size, then the
            // handle. The size counts only when there is a list to write to.
            int32_t code = Required(name);
            if (code == 0)
                code = EitherGiven(featureInfoList, numFound);
            if (code == 0 && featureInfoList)
                code = Sized(sizeofFeatureInfo, sizeof(LrxFeatureInfo));
            return EarlyHandle(code, handle);
        },
        [&] {
            // Without a list the length is forced to 0, whatever the caller passed, so that the
            // request cannot take a null list for one with room.
            FeatureListData record{name, featureInfoList, featureInfoList ? listLength : 0, 0};
            const int32_t code = Send(handle, kFeatureListTag, &record);
            if (code == 0 && numFound)
                *numFound = record.count;
            return code;
        },
        !IsTemporary(handle));
    trace.Result(result);
    trace.OutPointer("featureInfoList", featureInfoList);
    trace.OutUInt32("numFound", numFound);
    return result;
}

// Reports readability and writeability in one request; either output may be null when just the
// other is wanted.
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
        [&] {
            // The request answers into two plain flags of the record. They are converted to
            // LrxBool 1 or 0 and stored only on success, so on failure the caller's variables keep
            // their values.
            FeatureAccessData record{name, false, false};
            const int32_t code = Send(handle, kFeatureAccessTag, &record);
            if (code == 0 && isReadable)
                *isReadable = record.readable ? 1 : 0;
            if (code == 0 && isWriteable)
                *isWriteable = record.writeable ? 1 : 0;
            return code;
        },
        !IsTemporary(handle));
    trace.Result(result);
    trace.OutBool("isReadable", isReadable);
    trace.OutBool("isWriteable", isWriteable);
    return result;
}

LrxErrorType LrxFeatureIntGet(const LrxHandle handle, const char* name, int64_t* value)
{
    cCallTrace trace = Trace("LrxFeatureIntGet", handle, "name", name);
    // Pointers are checked in the body, and there is no early handle test: a handle that does not
    // resolve is found by WithProxy.
    const int32_t result = Run(kRefuseNone, handle, NoChecks, [&] {
        return Checked(Required(name, value), [&] {
            // The data type tells the shared get request what `value` points to, here an int64_t.
            // It must match the pointer, which the record does not check. The trailing size is 0
            // because a fixed-size type needs none.
            FeatureGetData record{name, LrxFeatureDataInt, value, 0};
            return Send(handle, kFeatureGetTag, &record);
        });
    });
    trace.Result(result);
    trace.OutInt64("value", value);
    return result;
}

LrxErrorType LrxFeatureIntSet(const LrxHandle handle, const char* name, int64_t value)
{
    cCallTrace trace = Trace("LrxFeatureIntSet", handle, "name", name);
    trace.InInt64("value", value);
    // The setters pass kRefuseInvalidation where the getters pass kRefuseNone.
    const int32_t result = Run(kRefuseInvalidation, handle, NoChecks, [&] {
        return Checked(Required(name), [&] {
            // Points at this function's own parameter, which stays valid because the send returns
            // before the function does.
            FeatureSetData record{name, LrxFeatureDataInt, &value, 0, false};
            return Send(handle, kFeatureSetTag, &record);
        });
    });
    trace.Result(result);
    return result;
}

LrxErrorType LrxFeatureIntRangeQuery(const LrxHandle handle, const char* name, int64_t* min, int64_t* max)
{
    cCallTrace trace = Trace("LrxFeatureIntRangeQuery", handle, "name", name);
    const int32_t result = Run(kRefuseNone, handle, NoChecks, [&] {
        return Checked(Then(Required(name), EitherGiven(min, max)), [&] {
            // Either bound may be null and is handed on as it is. The last two fields belong to
            // the enumeration form of the same request and stay empty for numbers.
            FeatureRangeData record{name, LrxFeatureDataInt, min, max, nullptr, 0};
            return Send(handle, kFeatureRangeTag, &record);
        });
    });
    trace.Result(result);
    trace.OutInt64("min", min);
    trace.OutInt64("max", max);
    return result;
}

LrxErrorType LrxFeatureIntIncrementQuery(const LrxHandle handle, const char* name, int64_t* value)
{
    cCallTrace trace = Trace("LrxFeatureIntIncrementQuery", handle, "name", name);
    const int32_t result = Run(kRefuseNone, handle, NoChecks, [&] {
        return Checked(Required(name, value), [&] {
            // The record's hasIncrement flag is not looked at here; only the float query has an
            // output for it.
            FeatureIncrementData record{name, LrxFeatureDataInt, value, false};
            return Send(handle, kFeatureIncrementTag, &record);
        });
    });
    trace.Result(result);
    trace.OutInt64("value", value);
    return result;
}

// Fetches the list of valid values of an integer feature, or just its size when `buffer` is null.
LrxErrorType LrxFeatureIntValidValueSetQuery(const LrxHandle handle, const char* featureName, int64_t* buffer,
                                             uint32_t bufferSize, uint32_t* setSize)
{
    cCallTrace trace = Trace("LrxFeatureIntValidValueSetQuery", handle, "featureName", featureName);
    trace.InPointer("buffer", buffer);
    trace.InUInt32("bufferSize", bufferSize);
    const int32_t result = Run(kRefuseNone, handle, NoChecks, [&] {
        return Checked(Then(Required(featureName), EitherGiven(buffer, setSize)), [&] {
            // A null buffer counts as size 0, regardless of bufferSize. Fields not named here, the
            // count among them, are zeroed by the aggregate initialization.
            ValidValueSetData record{featureName, buffer, buffer ? bufferSize : 0};
            const int32_t code = Send(handle, kValidValueSetTag, &record);
            // The set size is stored for a short buffer too: a caller can pass a small buffer,
            // read setSize and repeat the call with enough room.
            if ((code == 0 || code == kTooSmall) && setSize)
                *setSize = record.count;
            return code;
        });
    });
    trace.Result(result);
    trace.OutPointer("buffer", buffer);
    trace.OutUInt32("setSize", setSize);
    return result;
}

LrxErrorType LrxFeatureFloatGet(const LrxHandle handle, const char* name, double* value)
{
    cCallTrace trace = Trace("LrxFeatureFloatGet", handle, "name", name);
    // The float functions belong to the early members: pointers first, then the handle, both ahead
    // of the gate. The integer ones make their pointer checks in the body.
    const int32_t result = RunCall(
        kRefuseNone, [&] { return EarlyHandle(Required(name, value), handle); },
        [&] {
            FeatureGetData record{name, LrxFeatureDataFloat, value, 0};
            return Send(handle, kFeatureGetTag, &record);
        },
        !IsTemporary(handle));
    trace.Result(result);
    trace.OutDouble("value", value);
    return result;
}

LrxErrorType LrxFeatureFloatSet(const LrxHandle handle, const char* name, double value)
{
    cCallTrace trace = Trace("LrxFeatureFloatSet", handle, "name", name);
    trace.InDouble("value", value);
    const int32_t result = RunCall(
        kRefuseInvalidation, [&] { return EarlyHandle(Required(name), handle); },
        [&] {
            // The request reads the number through a pointer to the local parameter, with
            // LrxFeatureDataFloat marking it as a double.
            FeatureSetData record{name, LrxFeatureDataFloat, &value, 0, false};
            return Send(handle, kFeatureSetTag, &record);
        },
        !IsTemporary(handle));
    trace.Result(result);
    return result;
}

LrxErrorType LrxFeatureFloatRangeQuery(const LrxHandle handle, const char* name, double* min, double* max)
{
    cCallTrace trace = Trace("LrxFeatureFloatRangeQuery", handle, "name", name);
    const int32_t result = RunCall(
        kRefuseNone,
        [&] {
            // A missing name is reported first; only then does it matter whether at least one
            // bound was asked for.
            const int32_t code = Required(name);
            return EarlyHandle(code != 0 ? code : EitherGiven(min, max), handle);
        },
        [&] {
            FeatureRangeData record{name, LrxFeatureDataFloat, min, max, nullptr, 0};
            return Send(handle, kFeatureRangeTag, &record);
        },
        !IsTemporary(handle));
    trace.Result(result);
    trace.OutDouble("min", min);
    trace.OutDouble("max", max);
    return result;
}

// Unlike the integer query, this one can also tell that a feature has no increment at all. Either
// output may be null.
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
        [&] {
            // `value` is written by the request itself, while the flag comes back in the record
            // and is converted below, on success only.
            FeatureIncrementData record{name, LrxFeatureDataFloat, value, false};
            const int32_t code = Send(handle, kFeatureIncrementTag, &record);
            if (code == 0 && hasIncrement)
                *hasIncrement = record.hasIncrement ? 1 : 0;
            return code;
        },
        !IsTemporary(handle));
    trace.Result(result);
    trace.OutBool("hasIncrement", hasIncrement);
    trace.OutDouble("value", value);
    return result;
}

LrxErrorType LrxFeatureEnumGet(const LrxHandle handle, const char* name, const char** value)
{
    cCallTrace trace = Trace("LrxFeatureEnumGet", handle, "name", name);
    const int32_t result = Run(kRefuseNone, handle, NoChecks, [&] {
        return Checked(Required(name, value), [&] {
            // `value` is the address of the caller's text pointer, so the request stores a pointer
            // there. No buffer or length is involved, unlike in LrxFeatureStringGet.
            FeatureGetData record{name, LrxFeatureDataEnum, value, 0};
            return Send(handle, kFeatureGetTag, &record);
        });
    });
    trace.Result(result);
    trace.OutTextPointer("value", value);
    return result;
}

LrxErrorType LrxFeatureEnumSet(const LrxHandle handle, const char* name, const char* value)
{
    cCallTrace trace = Trace("LrxFeatureEnumSet", handle, "name", name);
    trace.InText("value", value);
    const int32_t result = Run(kRefuseInvalidation, handle, NoChecks, [&] {
        return Checked(Required(name, value), [&] {
            // The text itself is the data pointer here, not its address as with the numeric
            // setters. No length goes with it: the size field stays 0.
            FeatureSetData record{name, LrxFeatureDataEnum, value, 0, false};
            return Send(handle, kFeatureSetTag, &record);
        });
    });
    trace.Result(result);
    return result;
}

// Lists the entry names of an enumeration, with the same pattern as the feature list: a null array
// asks for the count alone.
LrxErrorType LrxFeatureEnumRangeQuery(const LrxHandle handle, const char* name, const char** nameArray,
                                      uint32_t arrayLength, uint32_t* numFound)
{
    cCallTrace trace = Trace("LrxFeatureEnumRangeQuery", handle, "name", name);
    trace.InUInt32("arrayLength", arrayLength);
    const int32_t result = Run(kRefuseNone, handle, NoChecks, [&] {
        return Checked(Then(Required(name), EitherGiven(nameArray, numFound)), [&] {
            // Shares the range request with the numeric types; the two bounds are null and the
            // name array takes their place. Its length drops to 0 when no array is given.
            FeatureRangeData record{name,    LrxFeatureDataEnum, nullptr,
                                    nullptr, nameArray,          nameArray ? arrayLength : 0};
            const int32_t code = Send(handle, kFeatureRangeTag, &record);
            // Unused slots become null, so the caller never reads leftovers: with arrayLength 5
            // and 3 names, slots 3 and 4 are set to null. A too short array skips this, as it has
            // no slots to spare.
            if (code == 0 && nameArray && record.count < arrayLength)
                std::fill(nameArray + record.count, nameArray + arrayLength, nullptr);
            if ((code == 0 || code == kTooSmall) && numFound)
                *numFound = record.count;
            return code;
        });
    });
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
    const int32_t result = Run(kRefuseNone, handle, NoChecks, [&] {
        return Checked(Required(name, value, isAvailable), [&] {
            // One record type serves three enumeration queries, chosen by its first field. This
            // one reads back `available`, the next two `intValue` and `textOut`.
            EnumConvertData record{EnumConvertData::kIsAvailable, name, value, 0, nullptr, false};
            const int32_t code = Send(handle, kEnumConvertTag, &record);
            // All three pointers were required above, so the output needs no null test here. It is
            // left alone on failure.
            if (code == 0)
                *isAvailable = record.available ? 1 : 0;
            return code;
        });
    });
    trace.Result(result);
    trace.OutBool("isAvailable", isAvailable);
    return result;
}

LrxErrorType LrxFeatureEnumAsInt(const LrxHandle handle, const char* name, const char* value, int64_t* intVal)
{
    cCallTrace trace = Trace("LrxFeatureEnumAsInt", handle, "name", name);
    trace.InText("value", value);
    const int32_t result = Run(kRefuseNone, handle, NoChecks, [&] {
        return Checked(Required(name, value, intVal), [&] {
            // The fourth field is the integer side of the conversion: 0 going in, and read back as
            // the number of the entry on success.
            EnumConvertData record{EnumConvertData::kAsInt, name, value, 0, nullptr, false};
            const int32_t code = Send(handle, kEnumConvertTag, &record);
            if (code == 0)
                *intVal = record.intValue;
            return code;
        });
    });
    trace.Result(result);
    trace.OutUInt64("intVal", reinterpret_cast<const uint64_t*>(intVal));
    return result;
}

LrxErrorType LrxFeatureEnumAsString(const LrxHandle handle, const char* name, int64_t intValue,
                                    const char** stringValue)
{
    cCallTrace trace = Trace("LrxFeatureEnumAsString", handle, "name", name);
    trace.InInt64("intValue", intValue);
    const int32_t result = Run(kRefuseNone, handle, NoChecks, [&] {
        return Checked(Required(name, stringValue), [&] {
            // The reverse direction: the entry name is null and the integer is the input.
            EnumConvertData record{EnumConvertData::kAsString, name, nullptr, intValue, nullptr, false};
            const int32_t code = Send(handle, kEnumConvertTag, &record);
            // What the caller receives is the pointer from the record, not a copy of the text.
            if (code == 0)
                *stringValue = record.textOut;
            return code;
        });
    });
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
    // As in LrxFeatureInfoQuery, the structure size is settled before the pointers are looked at.
    const int32_t result = Run(
        kRefuseNone, handle, [&] { return Sized(sizeofFeatureEnumEntry, sizeof(LrxFeatureEnumEntry)); },
        [&] {
            return Checked(Required(featureName, entryName, featureEnumEntry), [&] {
                EnumEntryData record{featureName, entryName, featureEnumEntry};
                return Send(handle, kEnumEntryTag, &record);
            });
        });
    trace.Result(result);
    trace.OutPointer("featureEnumEntry", featureEnumEntry);
    return result;
}

// Reads a string feature into the caller's buffer. A null buffer with sizeFilled given asks for
// the size alone.
LrxErrorType LrxFeatureStringGet(const LrxHandle handle, const char* name, char* buffer, uint32_t bufferSize,
                                 uint32_t* sizeFilled)
{
    cCallTrace trace = Trace("LrxFeatureStringGet", handle, "name", name);
    trace.InUInt32("bufferSize", bufferSize);
    const int32_t result = Run(kRefuseNone, handle, NoChecks, [&] {
        int32_t pointers = Required(name);
        if (pointers == 0 && !buffer && !sizeFilled)
            pointers = LrxErrorInvalidParameter;
        // A buffer of size 0 is refused rather than taken for a size query; that query is made by
        // passing a null buffer. So buffer null with any bufferSize is accepted, while a real
        // buffer needs at least 1.
        if (pointers == 0 && buffer && bufferSize == 0)
            pointers = LrxErrorInvalidParameter;
        return Checked(pointers, [&] {
            // The size goes in as the capacity of the buffer and is overwritten by the request:
            // `record.size` is read back below.
            FeatureGetData record{name, LrxFeatureDataString, buffer, buffer ? bufferSize : 0};
            const int32_t code = Send(handle, kFeatureGetTag, &record);
            // Also stored when the buffer was too small, so the caller learns the size to allocate
            // for the next call.
            if ((code == 0 || code == kTooSmall) && sizeFilled)
                *sizeFilled = record.size;
            return code;
        });
    });
    trace.Result(result);
    trace.OutText("buffer", buffer);
    trace.OutUInt32("sizeFilled", sizeFilled);
    return result;
}

LrxErrorType LrxFeatureStringSet(const LrxHandle handle, const char* name, const char* value)
{
    cCallTrace trace = Trace("LrxFeatureStringSet", handle, "name", name);
    trace.InText("value", value);
    const int32_t result = Run(kRefuseInvalidation, handle, NoChecks, [&] {
        return Checked(Required(name, value), [&] {
            // The size field is 0 because the text is passed without a length, in contrast to
            // LrxFeatureRawSet, where the byte count is given.
            FeatureSetData record{name, LrxFeatureDataString, value, 0, false};
            return Send(handle, kFeatureSetTag, &record);
        });
    });
    trace.Result(result);
    return result;
}

// Asks for the longest text the feature takes, through the length request that
// LrxFeatureRawLengthQuery also uses; the data type separates the two.
LrxErrorType LrxFeatureStringMaxlengthQuery(const LrxHandle handle, const char* name, uint32_t* maxLength)
{
    cCallTrace trace = Trace("LrxFeatureStringMaxlengthQuery", handle, "name", name);
    const int32_t result = Run(kRefuseNone, handle, NoChecks, [&] {
        return Checked(Required(name, maxLength), [&] {
            FeatureLengthData record{name, LrxFeatureDataString, 0};
            const int32_t code = Send(handle, kFeatureLengthTag, &record);
            if (code == 0)
                *maxLength = record.length;
            return code;
        });
    });
    trace.Result(result);
    trace.OutUInt32("maxLength", maxLength);
    return result;
}

LrxErrorType LrxFeatureBoolGet(const LrxHandle handle, const char* name, LrxBool* value)
{
    cCallTrace trace = Trace("LrxFeatureBoolGet", handle, "name", name);
    const int32_t result = Run(kRefuseNone, handle, NoChecks, [&] {
        return Checked(Required(name, value), [&] {
            // `value` is an LrxBool and is written by the request directly, without the 1 or 0
            // conversion that the queries with record flags do.
            FeatureGetData record{name, LrxFeatureDataBool, value, 0};
            return Send(handle, kFeatureGetTag, &record);
        });
    });
    trace.Result(result);
    trace.OutBool("value", value);
    return result;
}

LrxErrorType LrxFeatureBoolSet(const LrxHandle handle, const char* name, LrxBool value)
{
    cCallTrace trace = Trace("LrxFeatureBoolSet", handle, "name", name);
    trace.InBool("value", value);
    const int32_t result = Run(kRefuseInvalidation, handle, NoChecks, [&] {
        return Checked(Required(name), [&] {
            const LrxBool copy = value;
            // The type tag and the pointed-to type must agree: the request is given the address of
            // an LrxBool, not of a C++ bool.
            FeatureSetData record{name, LrxFeatureDataBool, &copy, 0, false};
            return Send(handle, kFeatureSetTag, &record);
        });
    });
    trace.Result(result);
    return result;
}

// Running a command is a set request without data. Temporary handles are not taken, so it always
// passes the gate and goes through the normal send.
LrxErrorType LrxFeatureCommandRun(const LrxHandle handle, const char* name)
{
    cCallTrace trace = Trace("LrxFeatureCommandRun", handle, "name", name);
    const int32_t result = RunCall(
        kRefuseInvalidation | kRefuseChunk, [&] { return Required(name); },
        [&] {
            FeatureSetData record{name, LrxFeatureDataCommand, nullptr, 0, false};
            // Calls WithProxy itself instead of Send, because Send admits temporary handles; the
            // `false` turns them into LrxErrorInvalidHandle. The unnamed flag is therefore always
            // false here.
            return WithProxy(handle, false, [&](pProxy& proxy, bool) {
                return proxy.SendFeatureRequest(kFeatureSetTag, &record);
            });
        });
    trace.Result(result);
    return result;
}

// The counterpart of LrxFeatureCommandRun: a get request with the command type, whose result is
// whether the command has finished. It has the same handle rule.
LrxErrorType LrxFeatureCommandIsDone(const LrxHandle handle, const char* name, LrxBool* isDone)
{
    cCallTrace trace = Trace("LrxFeatureCommandIsDone", handle, "name", name);
    const int32_t result = RunCall(
        kRefuseChunk, [&] { return Required(name, isDone); },
        [&] {
            FeatureGetData record{name, LrxFeatureDataCommand, isDone, 0};
            return WithProxy(handle, false, [&](pProxy& proxy, bool) {
                return proxy.SendFeatureRequest(kFeatureGetTag, &record);
            });
        });
    trace.Result(result);
    trace.OutBool("isDone", isDone);
    return result;
}

// Reads a feature as raw bytes. All three pointers are required, so there is no size-only form as
// with strings; LrxFeatureRawLengthQuery answers that question.
LrxErrorType LrxFeatureRawGet(const LrxHandle handle, const char* name, char* buffer, uint32_t bufferSize,
                              uint32_t* sizeFilled)
{
    cCallTrace trace = Trace("LrxFeatureRawGet", handle, "name", name);
    trace.InUInt32("bufferSize", bufferSize);
    const int32_t result = RunCall(
        kRefuseNone, [&] { return EarlyHandle(Required(name, buffer, sizeFilled), handle); },
        [&] {
            FeatureGetData record{name, LrxFeatureDataRaw, buffer, bufferSize};
            const int32_t code = Send(handle, kFeatureGetTag, &record);
            // sizeFilled was required by the checks, so it is written without a test, and for a
            // too small buffer as well.
            if (code == 0 || code == kTooSmall)
                *sizeFilled = record.size;
            return code;
        },
        !IsTemporary(handle));
    trace.Result(result);
    trace.OutPointer("buffer", buffer);
    trace.OutUInt32("sizeFilled", sizeFilled);
    return result;
}

// The length is passed explicitly, since raw data may contain zero bytes and cannot be measured
// like a text.
LrxErrorType LrxFeatureRawSet(const LrxHandle handle, const char* name, const char* buffer,
                              uint32_t bufferSize)
{
    cCallTrace trace = Trace("LrxFeatureRawSet", handle, "name", name);
    trace.InPointer("buffer", buffer);
    trace.InUInt32("bufferSize", bufferSize);
    const int32_t result = RunCall(
        kRefuseInvalidation | kRefuseChunk, [&] { return EarlyHandle(Required(name, buffer), handle); },
        [&] {
            FeatureSetData record{name, LrxFeatureDataRaw, buffer, bufferSize, false};
            return Send(handle, kFeatureSetTag, &record);
        },
        !IsTemporary(handle));
    trace.Result(result);
    return result;
}

LrxErrorType LrxFeatureRawLengthQuery(const LrxHandle handle, const char* name, uint32_t* length)
{
    cCallTrace trace = Trace("LrxFeatureRawLengthQuery", handle, "name", name);
    const int32_t result = RunCall(
        kRefuseNone, [&] { return EarlyHandle(Required(name, length), handle); },
        [&] {
            // Differs from the string length query in its type tag and in checking pointers and
            // handle early.
            FeatureLengthData record{name, LrxFeatureDataRaw, 0};
            const int32_t code = Send(handle, kFeatureLengthTag, &record);
            if (code == 0)
                *length = record.length;
            return code;
        },
        !IsTemporary(handle));
    trace.Result(result);
    trace.OutUInt32("length", length);
    return result;
}

// Adds a callback for the invalidation of the named feature. `userContext` may be null and is
// handed on untouched; a null callback is refused in the early checks.
LrxErrorType LrxFeatureInvalidationRegister(const LrxHandle handle, const char* name,
                                            LrxInvalidationCallback callback, void* userContext)
{
    cCallTrace trace = Trace("LrxFeatureInvalidationRegister", handle, "name", name);
    trace.InPointer("callback", reinterpret_cast<const void*>(callback));
    trace.InPointer("userContext", userContext);
    const int32_t result = RunCall(
        kRefuseChunk, [&] { return Then(Required(name), callback ? 0 : LrxErrorInvalidParameter); },
        [&] {
            // This is not a feature request with a tag and a record: the member function to run
            // and its arguments are packed into one object and sent under kGenericUid. The object
            // is a local, so it must stay in scope until the send returns.
            auto call = MakeGenericRequest(&pActorProxyInterface::RegisterInvalidationCallback, name,
                                           callback, userContext);
            return WithProxy(handle, false, [&](pProxy& proxy, bool) {
                return proxy.SendGenericRequest(kGenericUid, &call);
            });
        });
    trace.Result(result);
    return result;
}

// Takes no userContext: the registration to remove is described by the feature name and the
// callback alone.
LrxErrorType LrxFeatureInvalidationUnregister(const LrxHandle handle, const char* name,
                                              LrxInvalidationCallback callback)
{
    cCallTrace trace = Trace("LrxFeatureInvalidationUnregister", handle, "name", name);
    trace.InPointer("callback", reinterpret_cast<const void*>(callback));
    const int32_t result = RunCall(
        kRefuseChunk, [&] { return Then(Required(name), callback ? 0 : LrxErrorInvalidParameter); },
        [&] {
            auto call =
                MakeGenericRequest(&pActorProxyInterface::UnregisterInvalidationCallback, name, callback);
            // Temporary handles are refused just as at registration, so both calls work on the
            // same kinds of handle.
            return WithProxy(handle, false, [&](pProxy& proxy, bool) {
                return proxy.SendGenericRequest(kGenericUid, &call);
            });
        });
    trace.Result(result);
    return result;
}
