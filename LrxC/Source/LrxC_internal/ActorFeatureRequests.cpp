// The feature requests every module actor serves (request id 5), on the actor's worker or, for
// the direct senders, on the calling thread.
#include "Actor.h"
#include "ActorFeatureData.h"
#include "ExitingThread.h"
#include "FeatureRequests.h"
#include "RequestIds.h"
#include "llk/Console.h"
#include "llk/Request.h"

namespace lrx {

namespace {

using namespace Request;

// Negative codes leave through the uint32_t cast at the end of ServeFeatureRequest, so a sender
// must read the result back as signed: -7 travels as 0xFFFFFFF9 and -10 as 0xFFFFFFF6.
constexpr int32_t kMissingRecord = 7;
constexpr int32_t kMissingOutput = -7;
constexpr int32_t kWrongType = -10;

// The cast is unchecked. The request's tag alone decides the record type, so the tag and the
// record a sender attaches must agree, and Data() must have been tested for null first.
template <class Record> Record* RecordOf(llk::cRequest* request)
{
    return static_cast<Record*>(request->Data());
}

int32_t List(IFeatures& f, FeatureListData& d)
{
    return d.selector ? f.FeatureListSelected(d.selector, d.list, d.length, &d.count)
                      : f.FeaturesList(d.list, d.length, &d.count);
}

int32_t Range(IFeatures& f, FeatureRangeData& d)
{
    switch (d.kind) {
    case LrxFeatureDataInt:
        // With neither end wanted the answer is 0 without asking the features, so not even the
        // name is checked. A single null end is passed on as it is.
        if (!d.minimum && !d.maximum)
            return 0;
        return f.IntRangeQuery(d.name, static_cast<int64_t*>(d.minimum), static_cast<int64_t*>(d.maximum));
    case LrxFeatureDataFloat:
        if (!d.minimum && !d.maximum)
            return 0;
        return f.FloatRangeQuery(d.name, static_cast<double*>(d.minimum), static_cast<double*>(d.maximum));
    case LrxFeatureDataEnum:
        return f.EnumRangeQuery(d.name, d.entries, &d.count);
    default:
        return kWrongType;
    }
}

int32_t Get(IFeatures& f, FeatureGetData& d)
{
    // This first pass covers just the types whose value pointer must be present. String and raw
    // reads pass a null value on to the features, and an unlisted type falls through to the second
    // switch, so it gives -10 even when the value is null too.
    switch (d.dataType) {
    case LrxFeatureDataInt:
    case LrxFeatureDataFloat:
    case LrxFeatureDataEnum:
    case LrxFeatureDataBool:
    case LrxFeatureDataCommand:
        if (!d.value)
            return kMissingOutput;
        break;
    default:
        break;
    }
    switch (d.dataType) {
    case LrxFeatureDataInt:
        return f.IntGet(d.name, static_cast<int64_t*>(d.value));
    case LrxFeatureDataFloat:
        return f.FloatGet(d.name, static_cast<double*>(d.value));
    case LrxFeatureDataEnum:
        return f.EnumGet(d.name, static_cast<const char**>(d.value));
    case LrxFeatureDataString:
        return f.StringGet(d.name, static_cast<char*>(d.value), &d.size);
    case LrxFeatureDataBool:
        return f.BoolGet(d.name, static_cast<uint8_t*>(d.value));
    case LrxFeatureDataCommand: {
        // The answer goes through a local bool because the caller's slot is an LrxBool. On a
        // failing code that slot is left untouched.
        bool done = false;
        const int32_t code = f.CommandIsDone(d.name, &done);
        if (code == 0)
            *static_cast<LrxBool*>(d.value) = done ? 1 : 0;
        return code;
    }
    case LrxFeatureDataRaw:
        return f.RawGet(d.name, d.value, d.size);
    default:
        return kWrongType;
    }
}

int32_t Set(IFeatures& f, const FeatureSetData& d)
{
    // A command carries no value, so it alone may come without one. This test runs before the type
    // is looked at: an unlisted type with a null value gives -7 here, while Get gives -10 for the
    // same pair.
    if (!d.value && d.dataType != LrxFeatureDataCommand)
        return kMissingOutput;
    // Node writes exist for integers and booleans only. A command with the node flag passes the
    // null test above and is then refused here as not supported.
    if (d.node) {
        switch (d.dataType) {
        case LrxFeatureDataInt:
            return f.NodeIntSet(d.name, *static_cast<const int64_t*>(d.value));
        case LrxFeatureDataBool:
            return f.NodeBoolSet(d.name, *static_cast<const uint8_t*>(d.value));
        default:
            return llk::kNotSupported;
        }
    }
    switch (d.dataType) {
    case LrxFeatureDataInt:
        return f.IntSet(d.name, *static_cast<const int64_t*>(d.value));
    case LrxFeatureDataFloat:
        return f.FloatSet(d.name, *static_cast<const double*>(d.value));
    case LrxFeatureDataEnum:
        return f.EnumSet(d.name, static_cast<const char*>(d.value));
    case LrxFeatureDataString:
        return f.StringSet(d.name, static_cast<const char*>(d.value));
    case LrxFeatureDataBool:
        return f.BoolSet(d.name, *static_cast<const uint8_t*>(d.value));
    case LrxFeatureDataCommand:
        return f.CommandRun(d.name);
    case LrxFeatureDataRaw:
        return f.RawSet(d.name, d.value, d.size);
    default:
        return kWrongType;
    }
}

// The mode decides which fields are input and which are output: kAsInt reads text and fills
// intValue, kAsString reads intValue and fills textOut, kIsAvailable reads text and fills
// available.
int32_t Convert(IFeatures& f, EnumConvertData& d)
{
    switch (d.mode) {
    case EnumConvertData::kAsInt:
        return f.EnumAsInt(d.name, d.text, &d.intValue);
    case EnumConvertData::kAsString:
        return f.EnumAsString(d.name, d.intValue, &d.textOut);
    case EnumConvertData::kIsAvailable:
        return f.EnumIsAvailable(d.name, d.text, &d.available);
    default:
        return llk::kClosed;
    }
}

int32_t Length(IFeatures& f, FeatureLengthData& d)
{
    // A string is asked for its maximum length directly, with no type query before it; a name of
    // another type is left to StringMaxlengthQuery to judge.
    if (d.kind == LrxFeatureDataString)
        return f.StringMaxlengthQuery(d.name, &d.length);
    LrxFeatureDataType type = LrxFeatureDataUnknown;
    const int32_t code = f.DataTypeQuery(d.name, &type);
    if (code != 0)
        return code;
    // Raw accepts a feature of whatever type, while the other kinds must match the feature's own
    // type. For a float feature, kind Int gives -10 and kind Raw goes on to RawLengthQuery.
    if (d.kind != LrxFeatureDataRaw && type != d.kind)
        return kWrongType;
    return f.RawLengthQuery(d.name, &d.length);
}

int32_t Increment(IFeatures& f, FeatureIncrementData& d)
{
    switch (d.kind) {
    case LrxFeatureDataInt:
        return f.IntIncrementQuery(d.name, static_cast<int64_t*>(d.increment), &d.hasIncrement);
    case LrxFeatureDataFloat:
        return f.FloatIncrementQuery(d.name, static_cast<double*>(d.increment), &d.hasIncrement);
    default:
        return kWrongType;
    }
}

// Save or load with invalidation batching on around it; a throw is kept for the sender.
int32_t Settings(pActor& actor, IFeatures& f, FeatureSettingsData& d)
{
    // Tested before batching is switched on, so this early return has nothing to undo.
    if (!d.run)
        return kMissingRecord;
    f.SetInvalidationBatching(true);
    int32_t code = 0;
    try {
        code = d.run(actor, f);
    } catch (...) {
        // Code 0 here does not mean success: the exception travels in the record, so the sender
        // has to look at error as well as at the result. Catching everything also guarantees that
        // the line switching batching off is reached.
        d.error = std::current_exception();
        code = 0;
    }
    f.SetInvalidationBatching(false);
    return code;
}

} // namespace

// Returning true means the request has its result. False is returned for one case only, a write
// held back by a blocking callback run; it has no result yet and has to be served again later.
bool pActor::ServeFeatureRequest(llk::cRequest* request)
{
    if (!mFeatureData || !mFeatureData->features) {
        request->SetResult(llk::kClosed);
        return true;
    }
    IFeatures& f = *mFeatureData->features;
    const auto tag = static_cast<RequestTag>(request->SubTag());
    // This range test is also what makes the default case of the switch below valid. A tag added
    // inside the range needs its own case, or its record would be read as FeatureSettingsData.
    if (tag < kFeatureListTag || tag > kSettingsLoadTag) {
        llk::LogTrace("%s::OnRequest - unknown tag (%x) for request", ClassName(), tag);
        request->SetResult(llk::kClosed);
        return true;
    }
    // The cases below dereference the record without a further test, so a request without one has
    // to end here.
    if (!request->Data()) {
        request->SetResult(kMissingRecord);
        return true;
    }
    // Writes wait for a blocking callback run: its callbacks may read the values being replaced.
    // Once the exit-time stop has begun the run may wait for what the exiting thread holds: a write
    // then answers at once, unserved.
    if (tag == kFeatureSetTag && !NoBlockingRun()) {
        if (!ExitBegun())
            return false;
        request->SetResult(llk::kClosed);
        return true;
    }
    int32_t code = 0;
    switch (tag) {
    case kFeatureListTag:
        code = List(f, *RecordOf<FeatureListData>(request));
        break;
    case kFeatureInfoTag: {
        auto* d = RecordOf<FeatureInfoData>(request);
        code = f.FeatureInfoQuery(d->name, d->info);
        break;
    }
    case kFeatureRangeTag:
        code = Range(f, *RecordOf<FeatureRangeData>(request));
        break;
    case kFeatureAccessTag: {
        auto* d = RecordOf<FeatureAccessData>(request);
        code = f.AccessQuery(d->name, &d->readable, &d->writeable);
        break;
    }
    case kFeatureGetTag:
        code = Get(f, *RecordOf<FeatureGetData>(request));
        break;
    case kFeatureSetTag:
        code = Set(f, *RecordOf<FeatureSetData>(request));
        break;
    case kEnumEntryTag: {
        auto* d = RecordOf<EnumEntryData>(request);
        code = f.EnumEntryGet(d->name, d->entry, d->record);
        break;
    }
    case kEnumConvertTag:
        code = Convert(f, *RecordOf<EnumConvertData>(request));
        break;
    case kFeatureLengthTag:
        code = Length(f, *RecordOf<FeatureLengthData>(request));
        break;
    case kFeatureIncrementTag:
        code = Increment(f, *RecordOf<FeatureIncrementData>(request));
        break;
    case kValidValueSetTag: {
        auto* d = RecordOf<ValidValueSetData>(request);
        code = f.IntValidValueSetQuery(d->name, d->values, &d->count);
        break;
    }
    default: // tags 21 and 22
        code = Settings(*this, f, *RecordOf<FeatureSettingsData>(request));
        break;
    }
    request->SetResult(static_cast<uint32_t>(code));
    return true;
}

} // namespace lrx
