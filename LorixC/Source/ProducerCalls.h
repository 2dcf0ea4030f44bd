// The entry points of a producer's call table, listed once for the declarations in
// Producer.h and the definitions in Producer.cpp.
//
// LRX_STANDARD_ENTRY_POINTS(X): the 46 standard names in binding order, X(Name); every one is
// required except the last.
// LRX_VENDOR_ENTRY_POINTS(X): the 17 optional vendor names in binding order.
// LRX_PRODUCER_CALLS(X): the call operations that follow the common rule,
// X(Name, (parameters), (arguments)); the arguments may name `tl`, the producer's system module.
#pragma once

// Fixes the slot number of each entry point and the signature of the calls that share one pattern,
// by applying a macro X, supplied by the including file, to entry after entry. Producer.h expands
// the standard names and then the vendor names into eEntryPoint, so position decides the slot:
// GCGetInfo is 0, DSGetBufferChunkData 45, EventCreate 46. kRequiredEntryCount equals the slot of
// DSGetBufferChunkData, which makes 0 to 44 the required range; a new required name therefore
// belongs before it, an optional one after it. The call list is expanded on its own, and its order
// has no effect on the slots.
#define LRX_STANDARD_ENTRY_POINTS(X)                                                                         \
    X(GCGetInfo) X(GCGetLastError) X(TLUpdateInterfaceList) X(TLGetNumInterfaces) X(TLGetInterfaceID)        \
    X(TLGetInterfaceInfo) X(TLOpenInterface) X(GCRegisterEvent) X(GCUnregisterEvent) X(EventGetData)         \
    X(EventGetDataInfo) X(EventFlush) X(EventKill) X(EventGetInfo) X(GCReadPort) X(GCWritePort)              \
    X(GCReadPortStacked) X(GCWritePortStacked) X(GCGetPortInfo) X(GCGetPortURL) X(GCGetNumPortURLs)          \
    X(GCGetPortURLInfo) X(IFClose) X(IFGetInfo) X(IFUpdateDeviceList) X(IFGetNumDevices) X(IFGetDeviceID)    \
    X(IFGetDeviceInfo) X(IFOpenDevice) X(DevClose) X(DevGetPort) X(DevGetInfo) X(DevGetNumDataStreams)       \
    X(DevGetDataStreamID) X(DevOpenDataStream) X(DSClose) X(DSGetInfo) X(DSAnnounceBuffer)                   \
    X(DSAllocAndAnnounceBuffer) X(DSRevokeBuffer) X(DSGetBufferInfo) X(DSQueueBuffer) X(DSFlushQueue)        \
    X(DSStartAcquisition) X(DSStopAcquisition) X(DSGetBufferChunkData)

// These names continue the enum after the standard ones: EventCreate gets slot 46,
// DSGetBufferInfoAndRevoke 62, and kEntryCount becomes 63. EventCreate must stay first, because
// kStandardEntryCount is defined as its slot; one vendor name put ahead of it would raise that
// count to 47 and make the name pass for a standard one. A name added further back only shifts the
// slots behind it, which is harmless while code uses the kEntry constants and not the numbers.
// DSAnnounceAndQueueBuffer and DSGetBufferInfoAndRevoke have no row in the call list; cProducer
// declares AnnounceAndQueueBuffer and GetBufferInfoAndRevoke by hand.
#define LRX_VENDOR_ENTRY_POINTS(X)                                                                           \
    X(EventCreate) X(EventDelete) X(EventSetData) X(EventGetDataStacked) X(UnionCreate) X(UnionDelete)       \
    X(UnionLinkup) X(UnionUnlink) X(UnionGetData) X(UnionGetDataStacked) X(UnionGetDataInfo) X(UnionFlush)   \
    X(UnionKill) X(EventWait) X(UnionWait) X(DSAnnounceAndQueueBuffer) X(DSGetBufferInfoAndRevoke)

// The parentheses around parameters and arguments keep their commas from splitting the macro call,
// so X receives exactly three arguments; LRX_EXPAND in Producer.h strips them again. The
// declaration appends ", int32_t* result" to the parameters, so a row needs at least one
// parameter, or a stray comma is left. DSClose, for example, becomes bool DSClose(DS_HANDLE
// stream, int32_t* result = nullptr) const. The four TL rows pass `tl` as first argument without
// listing it as a parameter, so callers cannot supply another system module. GCGetLastError,
// TLGetNumInterfaces and UnionWait have slots but no row, since Producer.h declares them
// separately.
#define LRX_PRODUCER_CALLS(X)                                                                                \
    X(GCGetInfo, (TL_INFO_CMD cmd, INFO_DATATYPE* type, void* buffer, size_t* size), (cmd, type, buffer, size)) \
    X(TLUpdateInterfaceList, (bool8_t* changed, uint64_t timeout), (tl, changed, timeout))                   \
    X(TLGetInterfaceID, (uint32_t index, char* id, size_t* size), (tl, index, id, size))                     \
    X(TLGetInterfaceInfo, (const char* id, INTERFACE_INFO_CMD cmd, INFO_DATATYPE* type, void* buffer,         \
                           size_t* size), (tl, id, cmd, type, buffer, size))                                   \
    X(TLOpenInterface, (const char* id, IF_HANDLE* iface), (tl, id, iface))                                  \
    X(GCRegisterEvent, (EVENTSRC_HANDLE source, EVENT_TYPE event, EVENT_HANDLE* handle),                     \
      (source, event, handle))                                                                               \
    X(GCUnregisterEvent, (EVENTSRC_HANDLE source, EVENT_TYPE event), (source, event))                        \
    X(EventCreate, (EVENT_TYPE event, EVENT_HANDLE* handle, size_t maxSize), (event, handle, maxSize))        \
    X(EventDelete, (EVENT_HANDLE event), (event))                                                            \
    X(EventGetInfo, (EVENT_HANDLE event, EVENT_INFO_CMD cmd, INFO_DATATYPE* type, void* buffer, size_t* size), \
      (event, cmd, type, buffer, size))                                                                      \
    X(EventFlush, (EVENT_HANDLE event), (event))                                                             \
    X(EventKill, (EVENT_HANDLE event), (event))                                                              \
    X(EventWait, (EVENT_HANDLE event, uint64_t timeout), (event, timeout))                                   \
    X(EventGetData, (EVENT_HANDLE event, void* buffer, size_t* size, uint64_t timeout),                      \
      (event, buffer, size, timeout))                                                                        \
    X(EventGetDataStacked, (EVENT_HANDLE event, void* stack, size_t count, size_t* filled, uint64_t timeout), \
      (event, stack, count, filled, timeout))                                                                \
    X(EventGetDataInfo, (EVENT_HANDLE event, const void* in, size_t inSize, EVENT_DATA_INFO_CMD cmd,          \
                         INFO_DATATYPE* type, void* out, size_t* outSize),                                    \
      (event, in, inSize, cmd, type, out, outSize))                                                          \
    X(EventSetData, (EVENT_HANDLE event, int32_t id, const void* buffer, size_t size), (event, id, buffer, size)) \
    X(GCReadPort, (PORT_HANDLE port, uint64_t address, void* buffer, size_t* size), (port, address, buffer, size)) \
    X(GCWritePort, (PORT_HANDLE port, uint64_t address, const void* buffer, size_t* size),                   \
      (port, address, buffer, size))                                                                         \
    X(GCReadPortStacked, (PORT_HANDLE port, PORT_REGISTER_STACK_ENTRY* entries, size_t* count),               \
      (port, entries, count))                                                                                \
    X(GCWritePortStacked, (PORT_HANDLE port, PORT_REGISTER_STACK_ENTRY* entries, size_t* count),              \
      (port, entries, count))                                                                                \
    X(GCGetPortInfo, (PORT_HANDLE port, PORT_INFO_CMD cmd, INFO_DATATYPE* type, void* buffer, size_t* size),  \
      (port, cmd, type, buffer, size))                                                                       \
    X(GCGetPortURL, (PORT_HANDLE port, char* url, size_t* size), (port, url, size))                          \
    X(GCGetNumPortURLs, (PORT_HANDLE port, uint32_t* count), (port, count))                                  \
    X(GCGetPortURLInfo, (PORT_HANDLE port, uint32_t index, URL_INFO_CMD cmd, INFO_DATATYPE* type, void* buffer, \
                         size_t* size), (port, index, cmd, type, buffer, size))                              \
    X(IFClose, (IF_HANDLE iface), (iface))                                                                   \
    X(IFGetInfo, (IF_HANDLE iface, INTERFACE_INFO_CMD cmd, INFO_DATATYPE* type, void* buffer, size_t* size),  \
      (iface, cmd, type, buffer, size))                                                                      \
    X(IFUpdateDeviceList, (IF_HANDLE iface, bool8_t* changed, uint64_t timeout), (iface, changed, timeout))   \
    X(IFGetNumDevices, (IF_HANDLE iface, uint32_t* count), (iface, count))                                   \
    X(IFGetDeviceID, (IF_HANDLE iface, uint32_t index, char* id, size_t* size), (iface, index, id, size))     \
    X(IFGetDeviceInfo, (IF_HANDLE iface, const char* id, DEVICE_INFO_CMD cmd, INFO_DATATYPE* type, void* buffer, \
                        size_t* size), (iface, id, cmd, type, buffer, size))                                 \
    X(IFOpenDevice, (IF_HANDLE iface, const char* id, DEVICE_ACCESS_FLAGS flags, DEV_HANDLE* device),         \
      (iface, id, flags, device))                                                                            \
    X(DevClose, (DEV_HANDLE device), (device))                                                               \
    X(DevGetPort, (DEV_HANDLE device, PORT_HANDLE* port), (device, port))                                    \
    X(DevGetInfo, (DEV_HANDLE device, DEVICE_INFO_CMD cmd, INFO_DATATYPE* type, void* buffer, size_t* size),  \
      (device, cmd, type, buffer, size))                                                                     \
    X(DevGetNumDataStreams, (DEV_HANDLE device, uint32_t* count), (device, count))                           \
    X(DevGetDataStreamID, (DEV_HANDLE device, uint32_t index, char* id, size_t* size), (device, index, id, size)) \
    X(DevOpenDataStream, (DEV_HANDLE device, const char* id, DS_HANDLE* stream), (device, id, stream))        \
    X(DSClose, (DS_HANDLE stream), (stream))                                                                 \
    X(DSStartAcquisition, (DS_HANDLE stream, ACQ_START_FLAGS flags, uint64_t count), (stream, flags, count))  \
    X(DSStopAcquisition, (DS_HANDLE stream, ACQ_STOP_FLAGS flags), (stream, flags))                          \
    X(DSGetInfo, (DS_HANDLE stream, STREAM_INFO_CMD cmd, INFO_DATATYPE* type, void* buffer, size_t* size),    \
      (stream, cmd, type, buffer, size))                                                                     \
    X(DSAnnounceBuffer, (DS_HANDLE stream, void* buffer, size_t size, void* userData, BUFFER_HANDLE* handle),  \
      (stream, buffer, size, userData, handle))                                                              \
    X(DSAllocAndAnnounceBuffer, (DS_HANDLE stream, size_t size, void* userData, BUFFER_HANDLE* handle),       \
      (stream, size, userData, handle))                                                                      \
    X(DSRevokeBuffer, (DS_HANDLE stream, BUFFER_HANDLE handle, void** buffer, void** userData),               \
      (stream, handle, buffer, userData))                                                                    \
    X(DSGetBufferInfo, (DS_HANDLE stream, BUFFER_HANDLE handle, BUFFER_INFO_CMD cmd, INFO_DATATYPE* type,     \
                        void* buffer, size_t* size), (stream, handle, cmd, type, buffer, size))              \
    X(DSQueueBuffer, (DS_HANDLE stream, BUFFER_HANDLE handle), (stream, handle))                             \
    X(DSFlushQueue, (DS_HANDLE stream, ACQ_QUEUE_TYPE operation), (stream, operation))                       \
    X(DSGetBufferChunkData, (DS_HANDLE stream, BUFFER_HANDLE handle, SINGLE_CHUNK_DATA* chunks, size_t* count), \
      (stream, handle, chunks, count))                                                                       \
    X(UnionCreate, (UNION_HANDLE* handle), (handle))                                                         \
    X(UnionDelete, (UNION_HANDLE handle), (handle))                                                          \
    X(UnionLinkup, (UNION_HANDLE handle, EVENT_HANDLE event), (handle, event))                               \
    X(UnionUnlink, (UNION_HANDLE handle, EVENT_HANDLE event), (handle, event))                               \
    X(UnionGetData, (UNION_HANDLE handle, EVENT_HANDLE* event, void* buffer, size_t* size, uint64_t timeout), \
      (handle, event, buffer, size, timeout))                                                                \
    X(UnionGetDataStacked, (UNION_HANDLE handle, void* items, size_t count, size_t* filled, uint64_t timeout), \
      (handle, items, count, filled, timeout))                                                               \
    X(UnionGetDataInfo, (UNION_HANDLE handle, const void* data, size_t dataSize, EVENT_DATA_INFO_CMD cmd,     \
                         INFO_DATATYPE* type, void* out, size_t* outSize),                                    \
      (handle, data, dataSize, cmd, type, out, outSize))                                                     \
    X(UnionFlush, (UNION_HANDLE handle), (handle))                                                           \
    X(UnionKill, (UNION_HANDLE handle), (handle))
