// Parameter records of the generic feature requests (request class 10, sub-tags 10 to 20). A
// record lives on the caller's stack while the caller waits; the actor reads and writes it on
// its worker. Fields not used by a request are 0.
#pragma once

#include <cstdint>

namespace lrx {

constexpr int32_t kFeatureRequest = 10;

enum eFeatureSubTag : int32_t {
    kSubList = 10,
    kSubInfo = 11,
    kSubRange = 12,
    kSubAccess = 13,
    kSubGet = 14,
    kSubSet = 15,
    kSubEnumEntry = 16,
    kSubEntryName = 17,
    kSubInvalidation = 18,
    kSubValueSize = 19,
    kSubIncrement = 20,
};

// Application function of an invalidation callback: (handle, feature name, user context).
using tInvalidationCallback = void (*)(void* handle, const char* name, void* context);

struct tListRecord
{
    const char* name;
    bool selected;
    void* buffer;
    uint32_t recordSize;
    uint32_t count; // in: capacity, out: count
};

struct tInfoRecord
{
    const char* name;
    void* buffer;
    uint32_t size;
};

struct tRangeRecord
{
    const char* name;
    uint32_t type;
    void* minimum;
    void* maximum;
    const char** entries;
    uint32_t count;
};

struct tAccessRecord
{
    const char* name;
    bool readable;
    bool writable;
};

struct tValueRecord
{
    const char* name;
    uint32_t type;
    void* value;
    uint32_t size;
};

struct tEntryRecord
{
    const char* name;
    const char* entry;
    bool available;
    int64_t* value;
    void* record;
};

struct tEntryNameRecord
{
    const char* name;
    int64_t value;
    const char* entry;
};

struct tInvalidationRecord
{
    const char* name;
    bool enable;
    tInvalidationCallback callback;
    void* context;
};

struct tSizeRecord
{
    const char* name;
    uint32_t type;
    uint32_t size;
};

struct tIncrementRecord
{
    const char* name;
    uint32_t type;
    void* increment;
    bool hasIncrement;
};

} // namespace lrx
