// The data records of the feature requests (request id 5, tags 10 to 22). A record lives on the
// sender's stack for the call; the actor reads its inputs and writes its outputs, straight into
// the application's memory where the record carries the application's pointer and into the
// record's own fields otherwise (the sender copies those after the request).
#pragma once

#include "LrxC.h"

#include <cstdint>
#include <exception>
#include <functional>

namespace lrx {

class IFeatures;
class pActor;

namespace Request {

// Tag 10: the features a selector selects, or all listed features without one.
struct FeatureListData
{
    const char* selector = nullptr;
    LrxFeatureInfo* list = nullptr; // may be absent: the count only
    uint32_t length = 0;
    uint32_t count = 0; // out
};

// Tag 11.
struct FeatureInfoData
{
    const char* name = nullptr;
    LrxFeatureInfo* info = nullptr;
};

// Tag 12: kind 1 int64_t bounds, kind 2 double bounds (each optional), kind 3 the entry names.
struct FeatureRangeData
{
    const char* name = nullptr;
    uint32_t kind = 0;
    void* minimum = nullptr;
    void* maximum = nullptr;
    const char** entries = nullptr;
    uint32_t count = 0; // in the capacity of entries, out the number of entries
};

// Tag 13.
struct FeatureAccessData
{
    const char* name = nullptr;
    bool readable = false;  // out
    bool writeable = false; // out
};

// Tag 14, by data type (LrxFeatureDataType): value points to int64_t, double, const char*, the
// string buffer (may be absent: the size only), LrxBool, LrxBool (command done) or the raw
// buffer. size: the buffer's size for types 4 and 7; type 4 writes back the size needed.
struct FeatureGetData
{
    const char* name = nullptr;
    uint32_t dataType = 0;
    void* value = nullptr;
    uint32_t size = 0;
};

// Tag 15: value points to int64_t, double, the entry name, the text, LrxBool or the raw bytes
// (none for a command). node: set a node of the node map by name (types 1 and 5 only).
struct FeatureSetData
{
    const char* name = nullptr;
    uint32_t dataType = 0;
    const void* value = nullptr;
    uint32_t size = 0;
    bool node = false;
};

// Tag 16.
struct EnumEntryData
{
    const char* name = nullptr;
    const char* entry = nullptr;
    LrxFeatureEnumEntry* record = nullptr;
};

// Tag 17: mode 0 entry name to integer, 1 integer to entry name, 2 whether the entry is available.
struct EnumConvertData
{
    static constexpr uint32_t kAsInt = 0, kAsString = 1, kIsAvailable = 2;
    uint32_t mode = 0;
    const char* name = nullptr;
    const char* text = nullptr;
    int64_t intValue = 0;          // in for mode 1, out for mode 0
    const char* textOut = nullptr; // out for mode 1
    bool available = false;        // out for mode 2
};

// Tag 18: the maximum length of a string (kind 4) or the length of a feature's raw value.
struct FeatureLengthData
{
    const char* name = nullptr;
    uint32_t kind = 0;
    uint32_t length = 0; // out
};

// Tag 19: kind 1 int64_t increment, kind 2 double increment (the output may be absent).
struct FeatureIncrementData
{
    const char* name = nullptr;
    uint32_t kind = 0;
    void* increment = nullptr;
    bool hasIncrement = false; // out
};

// Tag 20.
struct ValidValueSetData
{
    const char* name = nullptr;
    int64_t* values = nullptr; // may be absent: the count only
    uint32_t count = 0;        // in the capacity, out the number of values
};

// Tags 21 and 22: the settings code runs its save or load on the actor's worker, with
// invalidation batching on around it. An exception it throws is kept here and the request's
// result is then 0; the sender rethrows it (RethrowKept).
struct FeatureSettingsData
{
    std::function<int32_t(pActor& actor, IFeatures& features)> run;
    std::exception_ptr error;
};

// After a settings request: rethrows what the actor kept when the result is 0.
inline void RethrowKept(int32_t result, const FeatureSettingsData& data)
{
    if (result == 0 && data.error)
        std::rethrow_exception(data.error);
}

} // namespace Request
} // namespace lrx
