// The bodies of the Union exports: a union (cDescriptorPostOffice in the union
// table) lets one thread wait on many events at once. Timeouts are
// milliseconds, 0 polls.
//
// Every function runs inside the export frame and answers a GenTL or internal
// code that the export maps. Each takes the global lock for lookups and drops
// it, with the union's in-use count raised, while it waits or takes data;
// any number of threads may call them at once.
#pragma once

#include <GenTL.h>
#include <LorixGigETLExtensions.h>
#include <cstdint>

namespace gige {

int32_t CreateUnion(UNION_HANDLE* handle);
// UnionDelete_: GC_ERR_RESOURCE_IN_USE while a call uses the union.
int32_t DeleteUnion(const void* handle);
// Deletes every union (teardown). Called with the global lock held; the
// first union in use ends it with GC_ERR_RESOURCE_IN_USE.
int32_t DeleteAllUnions();
// The producer's end: every wait on a union ends and every later one fails at
// once. Takes the global lock.
void ShutAllUnions();

int32_t LinkEvent(const void* handle, const void* event);
int32_t UnlinkEvent(const void* handle, const void* event);

// Answers 0 only with the handle of an event that had data stored.
int32_t WaitOnUnion(const void* handle, EVENT_HANDLE* event, uint32_t timeout);
// A record that does not fit the caller's buffer stays queued
// (GC_ERR_BUFFER_TOO_SMALL, *size set to the size it needs).
int32_t GetUnionData(const void* handle, EVENT_HANDLE* event, void* buffer, size_t* size, uint32_t timeout);
// The items' contract is the public header's (LORIX_UNION_DATA_ITEM).
int32_t GetUnionDataStacked(const void* handle, LORIX_UNION_DATA_ITEM* items, size_t count, size_t* filled,
                            uint32_t timeout);
int32_t GetUnionDataInfo(const void* handle, const void* data, size_t size, EVENT_DATA_INFO_CMD command,
                         INFO_DATATYPE* type, void* out, size_t* outSize);
int32_t FlushUnion(const void* handle);
int32_t KillUnion(const void* handle);

} // namespace gige
