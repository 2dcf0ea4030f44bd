/* Vendor extensions of the GigE Vision GenTL producer LorixGigETL.cti:
 * function types a consumer binds with dlsym next to the standard ones, the
 * stacked item layouts and the vendor ids that cross the interface.
 *
 * Every function returns a GenTL error code and stores it as the calling
 * thread's last error (GCGetLastError). Timeouts of the Union functions are
 * milliseconds, 0 polls. C and C++.
 *
 * Unloading. A wait for event or union data (EventGetData,
 * EventGetDataStacked, EventWait, UnionGetData, UnionGetDataStacked,
 * UnionWait with a time limit other than 0) holds the producer loaded with a
 * reference of its own, so that a dlclose while it waits never unmaps the
 * code it runs in. When the wait ends, the reference stays with its thread
 * until that thread calls any export of the producer again or ends, or until
 * a GCCloseLib succeeds (a consumer that calls it has ended every wait). So
 * the consumer's last dlclose unloads the producer (and closes what it left
 * open) except:
 * - while a wait runs: the producer stays loaded, initialised and with its
 *   threads (GCCloseLib answers GC_ERR_RESOURCE_IN_USE then), and a later
 *   dlopen of the same file gets that copy, whose GCInitLib answers
 *   GC_ERR_RESOURCE_IN_USE. It is unloaded once those waits and their threads
 *   have ended, or closed at the process's end, which also ends the waits
 *   without a time limit;
 * - while a thread that ended a wait still runs and has called no export
 *   since, and no GCCloseLib has succeeded since: it stays loaded, and
 *   initialised, until that thread calls in or ends. A consumer that loads
 *   and ends the producer with GCCloseLib and dlclose, from any thread, once
 *   its calls have returned, gets it unloaded while threads that waited live
 *   on.
 * A child made by fork has only the thread that forked. Where the parent had
 * the library initialised (GCInitLib, and no GCCloseLib yet), none of the
 * parent's systems, interfaces, devices, ports, streams, buffers, events and
 * unions is usable in the child (the threads behind them are not there): every
 * function answers at once, without a lock, GC_ERR_NOT_INITIALIZED (GCInitLib
 * and GCInitLibEx GC_ERR_RESOURCE_IN_USE, GCGetLastError the thread's last
 * error) until the child's GCCloseLib. That ends the inherited copy without a
 * wait (what the parent opened stays as it is, its cameras with the parent)
 * and answers 0; a GCInitLib after it starts the library anew in the child,
 * discovery and opening included. A child of a process in which the library
 * was not initialised uses it as its own. The child drops what the parent's
 * other threads parked or held for their waits (they do not exist there) at
 * its first call of any export, or at its GCCloseLib; only the forking
 * thread's own stays. Nothing is unloaded inside fork itself: a copy the
 * parent no longer held stays mapped in the child until the child ends or
 * execs.
 *
 * EventKill ends one call that waits on the event when it comes (one that no
 * earlier kill ended, the longest first), whatever is posted, flushed or
 * polled meanwhile; a kill that finds no call waiting ends the next
 * EventGetData, or the next wait of EventGetDataStacked or EventWait (that
 * one unless data is posted first). UnionKill ends every call waiting on the
 * union when it comes. */
#ifndef LORIX_GIGETL_EXTENSIONS_H
#define LORIX_GIGETL_EXTENSIONS_H

#include <GenTL.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A union of events: one thread waits on many events at once. */
typedef void* UNION_HANDLE;

/* Vendor event types. */
enum LORIX_GIGETL_EVENT_TYPE {
    LORIX_EVENT_INTERFACE_LIST_CHANGED = 1000, /* on the system handle */
    LORIX_EVENT_DEVICE_LIST_CHANGED = 1001     /* on an interface handle */
};

/* Vendor device information and buffer information commands, open flag. */
#define LORIX_DEVICE_INFO_SERIAL_NUMBER 1000
#define LORIX_BUFFER_INFO_BUNDLE 1001
#define LORIX_BUFFER_INFO_BUNDLE_SIZE 176
#define LORIX_DEVICE_ACCESS_CONFIGURATION 1000

/* Producer codes reported for a buffer. */
#define LORIX_ERR_ACQUISITION_CANCELED (-10000)
#define LORIX_ERR_BUFFER_TOO_SMALL_FOR_FRAME (-10001)

#pragma pack(push, 1)
/* One item of EventGetDataStacked (24 bytes). The call never writes pBuffer
 * or iSize, so the same items can be handed to it again as they are.
 * *piFilled counts the items filled, from the first on; each of those has
 * iFilled set to the bytes written (0 for an item with a null pBuffer, which
 * discards its record). The call stops at an item too small for the record
 * at the head: the record stays queued and that item's iFilled is set to the
 * size the record needs, above its iSize. The call answers 0 when at least
 * one item was filled (the items after the last filled one have iFilled 0,
 * or the size needed for the one that stopped it), else the failure of the
 * first item: GC_ERR_BUFFER_TOO_SMALL, at once whatever the timeout, when the
 * first item is too small; every later call answers so too until a first
 * item of at least the size named takes that record. */
typedef struct S_LORIX_EVENT_DATA_ITEM
{
    void* pBuffer;    /* in */
    uint64_t iSize;   /* in: the size of pBuffer */
    uint64_t iFilled; /* out: the bytes written; for the item that stopped the call, the size needed */
} LORIX_EVENT_DATA_ITEM;

/* One item of UnionGetDataStacked (32 bytes); filled, counted and stopped as
 * EventGetDataStacked's items (a null pBuffer: GC_ERR_INVALID_PARAMETER). */
typedef struct S_LORIX_UNION_DATA_ITEM
{
    void* pBuffer;       /* in */
    uint64_t iSize;      /* in: the size of pBuffer */
    uint64_t iFilled;    /* out: as in LORIX_EVENT_DATA_ITEM */
    EVENT_HANDLE hEvent; /* out: the event the data came from */
} LORIX_UNION_DATA_ITEM;
#pragma pack(pop)

typedef GC_ERROR(GC_CALLTYPE* PGCInitLibEx)(uint32_t iFlags);
typedef GC_ERROR(GC_CALLTYPE* PDevGetDataStreamInfo)(DEV_HANDLE hDevice, const char* sDataStreamID,
                                                     STREAM_INFO_CMD iInfoCmd, INFO_DATATYPE* piType,
                                                     void* pBuffer, size_t* piSize);
typedef GC_ERROR(GC_CALLTYPE* PDSAnnounceAndQueueBuffer)(DS_HANDLE hDataStream, void* pBuffer, size_t iSize,
                                                         void* pPrivate, BUFFER_HANDLE* phBuffer);
typedef GC_ERROR(GC_CALLTYPE* PDSGetBufferInfoAndRevoke)(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer,
                                                         void* pBundle);

typedef GC_ERROR(GC_CALLTYPE* PEventCreate)(EVENT_TYPE iEventID, EVENT_HANDLE* phEvent, size_t iMaxDataSize);
typedef GC_ERROR(GC_CALLTYPE* PEventDelete)(EVENT_HANDLE hEvent);
typedef GC_ERROR(GC_CALLTYPE* PEventSetData)(EVENT_HANDLE hEvent, int32_t iId, const void* pBuffer,
                                             size_t iSize);
typedef GC_ERROR(GC_CALLTYPE* PEventGetDataStacked)(EVENT_HANDLE hEvent, LORIX_EVENT_DATA_ITEM* pStack,
                                                    size_t iCount, size_t* piFilled, uint64_t iTimeout);
typedef GC_ERROR(GC_CALLTYPE* PEventWait)(EVENT_HANDLE hEvent, uint64_t iTimeout);

typedef GC_ERROR(GC_CALLTYPE* PUnionCreate)(UNION_HANDLE* phUnion);
typedef GC_ERROR(GC_CALLTYPE* PUnionDelete)(UNION_HANDLE hUnion);
typedef GC_ERROR(GC_CALLTYPE* PUnionLinkup)(UNION_HANDLE hUnion, EVENT_HANDLE hEvent);
typedef GC_ERROR(GC_CALLTYPE* PUnionUnlink)(UNION_HANDLE hUnion, EVENT_HANDLE hEvent);
typedef GC_ERROR(GC_CALLTYPE* PUnionGetData)(UNION_HANDLE hUnion, EVENT_HANDLE* phEvent, void* pBuffer,
                                             size_t* piSize, uint32_t iTimeout);
typedef GC_ERROR(GC_CALLTYPE* PUnionGetDataStacked)(UNION_HANDLE hUnion, LORIX_UNION_DATA_ITEM* pItems,
                                                    size_t iCount, size_t* piFilled, uint32_t iTimeout);
typedef GC_ERROR(GC_CALLTYPE* PUnionGetDataInfo)(UNION_HANDLE hUnion, const void* pData, size_t iDataSize,
                                                 EVENT_DATA_INFO_CMD iInfoCmd, INFO_DATATYPE* piType,
                                                 void* pOutBuffer, size_t* piOutSize);
typedef GC_ERROR(GC_CALLTYPE* PUnionFlush)(UNION_HANDLE hUnion);
typedef GC_ERROR(GC_CALLTYPE* PUnionKill)(UNION_HANDLE hUnion);
typedef GC_ERROR(GC_CALLTYPE* PUnionWait)(UNION_HANDLE hUnion, EVENT_HANDLE* phEvent, uint32_t iTimeout);

/* The untraced twins: the same arguments as their traced exports, no retry,
 * no null checks. */
typedef GC_ERROR(GC_CALLTYPE* PTLClose_)(TL_HANDLE hTL);
typedef GC_ERROR(GC_CALLTYPE* PIFClose_)(IF_HANDLE hIface);
typedef GC_ERROR(GC_CALLTYPE* PDevClose_)(DEV_HANDLE hDevice);
typedef GC_ERROR(GC_CALLTYPE* PDSClose_)(DS_HANDLE hDataStream);
typedef GC_ERROR(GC_CALLTYPE* PDSRevokeBuffer_)(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, void** pBuffer,
                                                void** pPrivate);
typedef GC_ERROR(GC_CALLTYPE* PEventDelete_)(EVENT_HANDLE hEvent);
typedef GC_ERROR(GC_CALLTYPE* PUnionDelete_)(UNION_HANDLE hUnion);
typedef GC_ERROR(GC_CALLTYPE* PIFOpenDevice_)(IF_HANDLE hIface, const char* sDeviceID,
                                              DEVICE_ACCESS_FLAGS iOpenFlags, DEV_HANDLE* phDevice);
typedef GC_ERROR(GC_CALLTYPE* PIFGetDeviceID_)(IF_HANDLE hIface, uint32_t iIndex, char* sIDeviceID,
                                               size_t* piSize);
typedef GC_ERROR(GC_CALLTYPE* PIFGetDeviceInfo_)(IF_HANDLE hIface, const char* sDeviceID,
                                                 DEVICE_INFO_CMD iInfoCmd, INFO_DATATYPE* piType,
                                                 void* pBuffer, size_t* piSize);
typedef GC_ERROR(GC_CALLTYPE* PIFUpdateDeviceList_)(IF_HANDLE hIface, bool8_t* pbChanged, uint64_t iTimeout);

#ifdef __cplusplus
}
#endif

#endif /* LORIX_GIGETL_EXTENSIONS_H */
