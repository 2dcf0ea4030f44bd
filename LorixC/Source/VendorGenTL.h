// Entry-point types of the vendor extensions that GigE-like producers export beside the
// standard GenTL functions. Only the union, combined-buffer and GCInitLibEx calls are used by
// this library; the others are bound so that every producer call passes one table.
#pragma once

#include "GenTL.h"

#include <cstdint>

namespace lrx {

using UNION_HANDLE = void*;

using PGCInitLibEx = GC_ERROR (*)(uint32_t iFlags);
using PEventCreate = GC_ERROR (*)(EVENT_TYPE iEventID, EVENT_HANDLE* phEvent, size_t iMaxDataSize);
using PEventDelete = GC_ERROR (*)(EVENT_HANDLE hEvent);
using PEventSetData = GC_ERROR (*)(EVENT_HANDLE hEvent, int32_t iId, const void* pBuffer, size_t iSize);
using PEventGetDataStacked = GC_ERROR (*)(EVENT_HANDLE hEvent, void* pStack, size_t iCount, size_t* piFilled,
                                          uint64_t iTimeout);
using PEventWait = GC_ERROR (*)(EVENT_HANDLE hEvent, uint64_t iTimeout);
using PUnionCreate = GC_ERROR (*)(UNION_HANDLE* phUnion);
using PUnionDelete = GC_ERROR (*)(UNION_HANDLE hUnion);
using PUnionLinkup = GC_ERROR (*)(UNION_HANDLE hUnion, EVENT_HANDLE hEvent);
using PUnionUnlink = GC_ERROR (*)(UNION_HANDLE hUnion, EVENT_HANDLE hEvent);
using PUnionGetData = GC_ERROR (*)(UNION_HANDLE hUnion, EVENT_HANDLE* phEvent, void* pBuffer, size_t* piSize,
                                   uint64_t iTimeout);
using PUnionGetDataStacked = GC_ERROR (*)(UNION_HANDLE hUnion, void* pItems, size_t iCount, size_t* piFilled,
                                          uint64_t iTimeout);
using PUnionGetDataInfo = GC_ERROR (*)(UNION_HANDLE hUnion, const void* pData, size_t iDataSize,
                                       EVENT_DATA_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pOutBuffer,
                                       size_t* piOutSize);
using PUnionFlush = GC_ERROR (*)(UNION_HANDLE hUnion);
using PUnionKill = GC_ERROR (*)(UNION_HANDLE hUnion);
// The time-out is unsigned in the producer's declaration; -1 passes as 0xFFFFFFFF, no limit.
using PUnionWait = GC_ERROR (*)(UNION_HANDLE hUnion, EVENT_HANDLE* phEvent, uint32_t iTimeout);
using PDSAnnounceAndQueueBuffer = GC_ERROR (*)(DS_HANDLE hDataStream, void* pBuffer, size_t iSize,
                                               void* pPrivate, BUFFER_HANDLE* phBuffer);
using PDSGetBufferInfoAndRevoke = GC_ERROR (*)(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, void* pBlock);

// Vendor buffer information: every fact of a delivered buffer in one 176-byte block.
constexpr int32_t kBufferInfoAll = 1001;
constexpr size_t kBufferInfoAllSize = 176;

} // namespace lrx
