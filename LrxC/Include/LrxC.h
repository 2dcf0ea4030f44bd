/* LrxC: the C API for GenICam cameras over GenTL producers.
 *
 * Every function returns an LrxErrorType: 0 for success, a negative code for
 * failure. The application allocates every record and passes its size; texts
 * the library hands out are owned by it and stay valid until it is unloaded.
 * Call LrxStartup first and LrxShutdown last. */
/* Threads, callbacks and the library's end: THREADING.md at the source root. */
#ifndef LRXC_H
#define LRXC_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define LRXC_API __attribute__((visibility("default")))

/* ---- Result codes ---------------------------------------------------------- */
/* The codes from 0 to -18 mean the same in every Lorix C library; a program
 * may include this header together with another library's. */
#ifndef LRX_ERROR_CODES_BASE_DEFINED
#define LRX_ERROR_CODES_BASE_DEFINED
typedef int32_t LrxErrorType;
enum LrxErrorCodes {
    /* success */
    LrxErrorSuccess = 0,
    /* an internal fault of the library or the transport layer (the call trace says more) */
    LrxErrorUnexpectedFault = -1,
    /* LrxStartup was not called or did not succeed, or LrxShutdown has run */
    LrxErrorNotStarted = -2,
    /* the named camera, interface, feature or entry is unknown */
    LrxErrorNotFound = -3,
    /* the handle names nothing, or nothing of the kind the function takes */
    LrxErrorInvalidHandle = -4,
    /* the handle does not name an open camera */
    LrxErrorDeviceNotOpen = -5,
    /* not allowed with the current access: the feature is not readable or writable now, or access
     * was denied */
    LrxErrorInvalidAccess = -6,
    /* an argument is invalid, usually a null pointer (LrxCameraOpen: see there) */
    LrxErrorInvalidParameter = -7,
    /* the record size passed is not this library's size of the record */
    LrxErrorInvalidStructSize = -8,
    /* the output did not fit the caller's buffer or list */
    LrxErrorMoreData = -9,
    /* the access function does not fit the feature's type */
    LrxErrorWrongType = -10,
    /* the value is out of range or not a multiple of the increment */
    LrxErrorInvalidValue = -11,
    /* a wait ended without a result */
    LrxErrorTimeout = -12,
    /* any other failure */
    LrxErrorOther = -13,
    /* memory or another resource could not be obtained */
    LrxErrorResources = -14,
    /* not allowed here: on a callback thread, in the library's current state, or in a forked child
     * (see LrxStartup) */
    LrxErrorInvalidCall = -15,
    /* LrxStartup could load no transport layer (no .cti file found or none usable) */
    LrxErrorNoTransportLayers = -16,
    /* the transport layer, camera or feature does not implement the operation */
    LrxErrorNotImplemented = -17,
    /* not supported (defined for applications; the libraries do not return it) */
    LrxErrorNotSupported = -18
};
#endif
enum LrxCErrorCodes {
    /* aborted: the module is closing, was flushed or refused the request */
    LrxErrorAborted = -19,
    /* input or output failed: in the transport layer, or a settings file could not be read or
     * written */
    LrxErrorIO = -20,
    /* LrxFeatureIntValidValueSetQuery on an integer whose values are not a list */
    LrxErrorValidValueSetNotPresent = -21,
    /* the transport layer reported its unspecified error */
    LrxErrorGenTLUnspecified = -22,
    /* a transport layer could not be loaded or opened, or a module's description could not be
     * turned into features */
    LrxErrorLoadFailed = -23,
    /* the transport layer or the camera is busy */
    LrxErrorBusy = -24,
    /* the transport layer has no data */
    LrxErrorNoData = -25,
    /* chunk data could not be parsed or attached to the features */
    LrxErrorParsingChunkData = -26,
    /* in use: a camera entry busy, or a queued frame not yet filled */
    LrxErrorInUse = -27,
    /* a code without a meaning of its own */
    LrxErrorUnknown = -28,
    /* an XML file (configuration or settings) could not be read or interpreted */
    LrxErrorXml = -29,
    /* the feature or information is not available now */
    LrxErrorNotAvailable = -30,
    /* the transport layer or module is not initialised */
    LrxErrorNotInitialized = -31,
    /* the address is not valid for the port */
    LrxErrorInvalidAddress = -32,
    /* already done: library started, callback registered, module enabled */
    LrxErrorAlready = -33,
    /* LrxChunkDataAccess on a frame without chunk data */
    LrxErrorNoChunkData = -34,
    /* the application's chunk access callback threw an exception */
    LrxErrorUserCallbackException = -35,
    /* the camera's features offer no access to chunk data */
    LrxErrorNoChunkAccess = -36,
    /* a transport layer that the configuration requires was not loaded */
    LrxErrorTlNotLoaded = -37,
    /* -38 is not used. */
    /* LrxSettingsLoad: two transport layers or interfaces match the file */
    LrxErrorAmbiguous = -39,
    /* LrxSettingsLoad: values still differ from the file after the last pass */
    LrxErrorIncomplete = -40,
    /* LrxCaptureStart: the transport layer refused to start with its invalid-buffer code */
    LrxErrorInvalidBuffer = -41
};

/* ---- Handles and value sets -------------------------------------------------- */
/* Kind in the top four bits, a serial in the low 60; 0 is never a handle. */
typedef uint64_t LrxHandle;
#define LRXC_SUPERVISOR_HANDLE ((LrxHandle)0x1000000000000001ull)

typedef uint8_t LrxBool;

typedef uint32_t LrxFeatureDataType;
enum LrxFeatureDataTypes {
    LrxFeatureDataUnknown = 0,
    LrxFeatureDataInt = 1,
    LrxFeatureDataFloat = 2,
    LrxFeatureDataEnum = 3,
    LrxFeatureDataString = 4,
    LrxFeatureDataBool = 5,
    LrxFeatureDataCommand = 6,
    LrxFeatureDataRaw = 7,
    LrxFeatureDataNone = 8
};

typedef uint32_t LrxFeatureFlagsType;
enum LrxFeatureFlags {
    LrxFeatureFlagsRead = 1,
    LrxFeatureFlagsWrite = 2,
    LrxFeatureFlagsVolatile = 8,
    LrxFeatureFlagsModifyWrite = 16
};

typedef uint32_t LrxFeatureVisibilityType;
enum LrxFeatureVisibilities {
    LrxFeatureVisibilityUnknown = 0,
    LrxFeatureVisibilityBeginner = 1,
    LrxFeatureVisibilityExpert = 2,
    LrxFeatureVisibilityGuru = 3,
    LrxFeatureVisibilityInvisible = 4
};

typedef uint32_t LrxAccessModeType;
enum LrxAccessModes {
    LrxAccessModeNone = 0,
    LrxAccessModeFull = 1,
    LrxAccessModeRead = 2,
    LrxAccessModeUnknown = 4,
    LrxAccessModeExclusive = 8
};

typedef int32_t LrxFrameStatusType;
enum LrxFrameStatuses {
    LrxFrameStatusComplete = 0,
    LrxFrameStatusIncomplete = -1,
    LrxFrameStatusTooSmall = -2,
    LrxFrameStatusInvalid = -4
};

typedef uint32_t LrxFrameFlagsType;
enum LrxFrameFlags {
    LrxFrameFlagsDimension = 1,
    LrxFrameFlagsOffset = 2,
    LrxFrameFlagsFrameID = 4,
    LrxFrameFlagsTimestamp = 8,
    LrxFrameFlagsImageData = 16,
    LrxFrameFlagsPayloadType = 32,
    LrxFrameFlagsChunkDataPresent = 64
};

typedef uint32_t LrxPayloadType;
enum LrxPayloadTypes {
    LrxPayloadTypeUnknown = 0,
    LrxPayloadTypeImage = 1,
    LrxPayloadTypeRaw = 2,
    LrxPayloadTypeFile = 3,
    LrxPayloadTypeJPEG = 5,
    LrxPayloadTypeJPEG2000 = 6,
    LrxPayloadTypeH264 = 7,
    LrxPayloadTypeChunkOnly = 8,
    LrxPayloadTypeDeviceSpecific = 9,
    LrxPayloadTypeGenDC = 11
};

typedef uint32_t LrxTransportLayerType;
enum LrxTransportLayerTypes {
    LrxTransportLayerTypeUnknown = 0,
    LrxTransportLayerTypeGEV = 1,
    LrxTransportLayerTypeCL = 2,
    LrxTransportLayerTypeIIDC = 3,
    LrxTransportLayerTypeUVC = 4,
    LrxTransportLayerTypeCXP = 5,
    LrxTransportLayerTypeCLHS = 6,
    LrxTransportLayerTypeU3V = 7,
    LrxTransportLayerTypeEthernet = 8,
    LrxTransportLayerTypePCI = 9,
    LrxTransportLayerTypeCustom = 10,
    LrxTransportLayerTypeMixed = 11
};

/* ---- Records (x86-64 layout; sizes are checked by the functions) ------------ */
typedef struct LrxFeatureInfo {
    const char* name;
    const char* category;
    const char* displayName;
    const char* tooltip;
    const char* description;
    const char* featureNamespace;
    const char* unit;
    const char* representation;
    LrxFeatureDataType dataType;
    LrxFeatureFlagsType flags;
    uint32_t pollingTime;
    LrxFeatureVisibilityType visibility;
    LrxBool isStreamable;
    LrxBool hasSelectedFeatures;
} LrxFeatureInfo;

typedef struct LrxFeatureEnumEntry {
    const char* name;
    const char* displayName;
    const char* tooltip;
    const char* description;
    int64_t intValue;
    const char* featureNamespace;
    LrxFeatureVisibilityType visibility;
} LrxFeatureEnumEntry;

typedef struct LrxCameraInfo {
    const char* idString;
    const char* idExtended;
    const char* displayName;
    const char* modelName;
    const char* serialNumber;
    LrxHandle transportLayerHandle;
    LrxHandle interfaceHandle;
    LrxHandle localDeviceHandle;
    const LrxHandle* streamHandles;
    uint32_t streamCount;
    uint32_t permittedAccess;
} LrxCameraInfo;

typedef struct LrxTransportLayerInfo {
    const char* idString;
    const char* displayName;
    const char* modelName;
    const char* vendor;
    const char* version;
    const char* path;
    LrxHandle transportLayerHandle;
    LrxTransportLayerType type;
} LrxTransportLayerInfo;

typedef struct LrxInterfaceInfo {
    const char* idString;
    const char* displayName;
    LrxHandle interfaceHandle;
    LrxHandle transportLayerHandle;
    LrxTransportLayerType interfaceType;
} LrxInterfaceInfo;

typedef struct LrxFrame {
    void* buffer;
    uint32_t bufferSize;
    void* context[4];
    LrxFrameStatusType receiveStatus;
    uint64_t frameId;
    uint64_t timestamp;
    void* imageData;
    LrxFrameFlagsType receiveFlags;
    uint32_t pixelFormat;
    uint32_t width;
    uint32_t height;
    uint32_t offsetX;
    uint32_t offsetY;
    LrxPayloadType payloadType;
    LrxBool chunkDataPresent;
} LrxFrame;

typedef struct LrxVersionInfo {
    uint32_t major;
    uint32_t minor;
    uint32_t patch;
} LrxVersionInfo;

typedef struct LrxFeaturePersistSettings {
    uint32_t persistType;        /* 0 all, 1 streamable only, 2 all but LUTs */
    uint32_t modulePersistFlags; /* 1 TL, 2 interface, 4 remote device, 8 local device, 16 streams */
    uint32_t maxIterations;
    uint32_t loggingLevel;       /* 0 none, 1 error, 2 debug, 3 warn, 4 all */
} LrxFeaturePersistSettings;

/* ---- Callbacks ---------------------------------------------------------------- */
/* Feature invalidated: the module's handle, the feature's name, the registered context. */
typedef void (*LrxInvalidationCallback)(const LrxHandle handle, const char* name, void* userContext);
/* Frame filled: the camera handle, the stream handle and the frame; the result is not used. */
typedef void (*LrxFrameCallback)(const LrxHandle cameraHandle, const LrxHandle streamHandle, LrxFrame* frame);
/* Chunk data attached: a feature-access handle valid for this call only. */
typedef LrxErrorType (*LrxChunkAccessCallback)(const LrxHandle featureAccessHandle, void* userContext);
/* On a callback thread of this library (any camera's frame callback, an invalidation callback, a
 * chunk access callback) no function waits for a callback: the functions that would are refused
 * there with -15 (LrxCameraOpen on a frame or chunk callback; LrxCameraClose, LrxCaptureStart
 * and LrxCaptureEnd on every callback; LrxFrameAnnounce, LrxFrameRevoke and LrxFrameRevokeAll on
 * a frame or chunk callback), and LrxShutdown returns at once without shutting down. A callback
 * may read features, queue frames (its own again) and wait for a frame with LrxCaptureFrameWait
 * (a capture end, flush, close or shutdown ends that wait with -19). It must
 * not wait, by means of its own, for another callback of the library or for a thread that is in
 * one of the ending calls (LrxCaptureEnd, LrxCameraClose, LrxShutdown): those calls wait for the
 * callbacks that run. A process that ends without LrxShutdown (exit anywhere, main returning) is
 * shut down on the exiting thread, which waits for no callback and for no call that waits for one:
 * a callback may wait for a lock the exiting thread holds. The callbacks and calls running then
 * may go on while the process ends; every function answers them at once (-15). */

/* ---- Start-up, shutdown, version ---------------------------------------------- */
/* A child forked (fork) while the library is in use (started, or a start-up or a shutdown under
 * way on any thread) has none of the library's threads. There every function answers -15
 * (LrxErrorInvalidCall) at once, LrxStartup included, LrxShutdown returns at once, and the
 * library's handler at the child's exit does nothing: the child may call exit, or exec another
 * program, and use the library no further. Its cameras stay with the parent. A child forked while
 * the library is not in use (never started, or shut down with LrxShutdown before the fork) may
 * start it itself, provided no other thread of the parent was inside the library at the fork. */
/* Loads the producers. pathConfiguration: NULL, or a list separated by ':' of
 * folders and .cti files to load (one entry ending in .xml names the
 * configuration file instead). With none named there or in the configuration,
 * the folders of GENICAM_GENTL64_PATH are searched; -3 when that variable is
 * not set, -16 when no producer could be loaded. GigE Vision discovery stays
 * off until asked for: DefaultDeviceDiscovery set to Auto in LorixGigETL.xml
 * beside the producer; or, once started, an interface's feature
 * "DiscoveryMode" set to Auto or Once or its command "DeviceUpdateList" (the
 * interfaceHandle of LrxInterfacesList). Discovery goes on in the background:
 * right after it starts the camera list may still be empty. Poll
 * LrxCamerasList (for example every 100 ms for a few seconds) until the camera
 * you expect is listed. At the process's exit (exit called anywhere, main returning) a start-up
 * starts nothing once the exit handler of an earlier successful start-up has run, or the library is
 * being unloaded: it answers -15. */
LRXC_API LrxErrorType LrxStartup(const char* pathConfiguration);
/* Ends, without waiting, every frame wait and the callbacks not yet started of every open camera,
 * then waits for the callbacks that run, closes the cameras and unloads the producers. Once it
 * has returned, no callback of the library runs. A call while another thread's shutdown is under
 * way returns when that one is over; on a callback thread it returns at once and does nothing.
 * From LrxStartup to LrxShutdown the library holds a reference to itself: a dlclose of the started
 * library leaves it loaded and running, and the LrxShutdown that ends it lets go of that reference
 * as it returns (unloading the library there when the application has closed it before); a
 * start-up that cannot take that reference answers -14. */
LRXC_API void LrxShutdown(void);
LRXC_API LrxErrorType LrxVersionQuery(LrxVersionInfo* versionInfo, uint32_t sizeofVersionInfo);

/* ---- Transport layers, interfaces, memory --------------------------------------- */
LRXC_API LrxErrorType LrxTransportLayersList(LrxTransportLayerInfo* transportLayerInfo, uint32_t listLength,
                                            uint32_t* numFound, uint32_t sizeofTransportLayerInfo);
LRXC_API LrxErrorType LrxInterfacesList(LrxInterfaceInfo* interfaceInfo, uint32_t listLength, uint32_t* numFound,
                                       uint32_t sizeofInterfaceInfo);
LRXC_API LrxErrorType LrxMemoryRead(const LrxHandle handle, uint64_t address, uint32_t bufferSize, char* dataBuffer,
                                   uint32_t* sizeComplete);
LRXC_API LrxErrorType LrxMemoryWrite(const LrxHandle handle, uint64_t address, uint32_t bufferSize,
                                    const char* dataBuffer, uint32_t* sizeComplete);

/* ---- Cameras ---------------------------------------------------------------------- */
LRXC_API LrxErrorType LrxCamerasList(LrxCameraInfo* cameraInfo, uint32_t listLength, uint32_t* numFound,
                                    uint32_t sizeofCameraInfo);
LRXC_API LrxErrorType LrxCameraInfoQuery(const char* idString, LrxCameraInfo* info, uint32_t sizeofCameraInfo);
LRXC_API LrxErrorType LrxCameraInfoQueryByHandle(const LrxHandle cameraHandle, LrxCameraInfo* info,
                                                uint32_t sizeofCameraInfo);
/* idString: a cameraId of LrxCamerasList. -7 (or -6) when the camera refuses the access mode: another
 * application holds it. A GigE Vision camera whose controlling application was
 * killed stays held until its heartbeat expires (typically 10-30 s). */
LRXC_API LrxErrorType LrxCameraOpen(const char* idString, LrxAccessModeType accessMode, LrxHandle* cameraHandle);
LRXC_API LrxErrorType LrxCameraClose(const LrxHandle cameraHandle);

/* ---- Features ------------------------------------------------------------------------ */
LRXC_API LrxErrorType LrxFeaturesList(const LrxHandle handle, LrxFeatureInfo* featureInfoList, uint32_t listLength,
                                     uint32_t* numFound, uint32_t sizeofFeatureInfo);
LRXC_API LrxErrorType LrxFeatureInfoQuery(const LrxHandle handle, const char* name, LrxFeatureInfo* featureInfo,
                                         uint32_t sizeofFeatureInfo);
LRXC_API LrxErrorType LrxFeatureListSelected(const LrxHandle handle, const char* name,
                                            LrxFeatureInfo* featureInfoList, uint32_t listLength,
                                            uint32_t* numFound, uint32_t sizeofFeatureInfo);
LRXC_API LrxErrorType LrxFeatureAccessQuery(const LrxHandle handle, const char* name, LrxBool* isReadable,
                                           LrxBool* isWriteable);
LRXC_API LrxErrorType LrxFeatureIntGet(const LrxHandle handle, const char* name, int64_t* value);
LRXC_API LrxErrorType LrxFeatureIntSet(const LrxHandle handle, const char* name, int64_t value);
LRXC_API LrxErrorType LrxFeatureIntRangeQuery(const LrxHandle handle, const char* name, int64_t* min, int64_t* max);
LRXC_API LrxErrorType LrxFeatureIntIncrementQuery(const LrxHandle handle, const char* name, int64_t* value);
LRXC_API LrxErrorType LrxFeatureIntValidValueSetQuery(const LrxHandle handle, const char* featureName,
                                                     int64_t* buffer, uint32_t bufferSize, uint32_t* setSize);
LRXC_API LrxErrorType LrxFeatureFloatGet(const LrxHandle handle, const char* name, double* value);
LRXC_API LrxErrorType LrxFeatureFloatSet(const LrxHandle handle, const char* name, double value);
LRXC_API LrxErrorType LrxFeatureFloatRangeQuery(const LrxHandle handle, const char* name, double* min, double* max);
LRXC_API LrxErrorType LrxFeatureFloatIncrementQuery(const LrxHandle handle, const char* name, LrxBool* hasIncrement,
                                                   double* value);
LRXC_API LrxErrorType LrxFeatureEnumGet(const LrxHandle handle, const char* name, const char** value);
LRXC_API LrxErrorType LrxFeatureEnumSet(const LrxHandle handle, const char* name, const char* value);
LRXC_API LrxErrorType LrxFeatureEnumRangeQuery(const LrxHandle handle, const char* name, const char** nameArray,
                                              uint32_t arrayLength, uint32_t* numFound);
LRXC_API LrxErrorType LrxFeatureEnumIsAvailable(const LrxHandle handle, const char* name, const char* value,
                                               LrxBool* isAvailable);
LRXC_API LrxErrorType LrxFeatureEnumAsInt(const LrxHandle handle, const char* name, const char* value,
                                         int64_t* intVal);
LRXC_API LrxErrorType LrxFeatureEnumAsString(const LrxHandle handle, const char* name, int64_t intValue,
                                            const char** stringValue);
LRXC_API LrxErrorType LrxFeatureEnumEntryGet(const LrxHandle handle, const char* featureName,
                                            const char* entryName, LrxFeatureEnumEntry* featureEnumEntry,
                                            uint32_t sizeofFeatureEnumEntry);
LRXC_API LrxErrorType LrxFeatureStringGet(const LrxHandle handle, const char* name, char* buffer,
                                         uint32_t bufferSize, uint32_t* sizeFilled);
LRXC_API LrxErrorType LrxFeatureStringSet(const LrxHandle handle, const char* name, const char* value);
LRXC_API LrxErrorType LrxFeatureStringMaxlengthQuery(const LrxHandle handle, const char* name, uint32_t* maxLength);
LRXC_API LrxErrorType LrxFeatureBoolGet(const LrxHandle handle, const char* name, LrxBool* value);
LRXC_API LrxErrorType LrxFeatureBoolSet(const LrxHandle handle, const char* name, LrxBool value);
LRXC_API LrxErrorType LrxFeatureCommandRun(const LrxHandle handle, const char* name);
LRXC_API LrxErrorType LrxFeatureCommandIsDone(const LrxHandle handle, const char* name, LrxBool* isDone);
LRXC_API LrxErrorType LrxFeatureRawGet(const LrxHandle handle, const char* name, char* buffer, uint32_t bufferSize,
                                      uint32_t* sizeFilled);
LRXC_API LrxErrorType LrxFeatureRawSet(const LrxHandle handle, const char* name, const char* buffer,
                                      uint32_t bufferSize);
LRXC_API LrxErrorType LrxFeatureRawLengthQuery(const LrxHandle handle, const char* name, uint32_t* length);
LRXC_API LrxErrorType LrxFeatureInvalidationRegister(const LrxHandle handle, const char* name,
                                                    LrxInvalidationCallback callback, void* userContext);
LRXC_API LrxErrorType LrxFeatureInvalidationUnregister(const LrxHandle handle, const char* name,
                                                      LrxInvalidationCallback callback);

/* ---- Frames and capture ----------------------------------------------------------------- */
/* The frame functions take the camera's handle (they act on its first stream)
 * or a stream's handle. A frame whose buffer is NULL gets a buffer of the
 * producer's (its address and size written into the frame), freed at
 * revocation, which gives the frame its NULL buffer and the bufferSize it was
 * announced with back; a buffer the application gives stays the
 * application's and must outlive the frame's announcement. Either way
 * LrxFrameAnnounce needs the frame's bufferSize (LrxPayloadSizeGet): 0 gives
 * -9. Some producers (LorixUSBTL.cti) refuse to mix the two kinds of frame in
 * one stream: a frame of the other kind than those announced gives -22. */
LRXC_API LrxErrorType LrxPayloadSizeGet(const LrxHandle handle, uint32_t* payloadSize);
LRXC_API LrxErrorType LrxFrameAnnounce(const LrxHandle handle, LrxFrame* frame, uint32_t sizeofFrame);
/* Revocation never waits for a callback: a frame queued, or whose callback has not returned,
 * gives -27; LrxFrameRevokeAll gives -27 while the capture runs (end it first). */
LRXC_API LrxErrorType LrxFrameRevoke(const LrxHandle handle, LrxFrame* frame);
LRXC_API LrxErrorType LrxFrameRevokeAll(const LrxHandle handle);
LRXC_API LrxErrorType LrxCaptureStart(const LrxHandle handle);
/* LrxCaptureEnd stops the acquisition, ends every LrxCaptureFrameWait on the stream (that wait
 * answers -19, a frame callback's own included) and drops the frame callbacks not yet started;
 * only then does it wait for a frame callback that runs, and it unlocks the camera's parameters.
 * Once it has returned, no callback of that capture runs. */
LRXC_API LrxErrorType LrxCaptureEnd(const LrxHandle handle);
LRXC_API LrxErrorType LrxCaptureFrameQueue(const LrxHandle handle, LrxFrame* frame, LrxFrameCallback callback);
/* Waits until the queued frame is filled or the time-out (ms) ends. LrxCaptureEnd,
 * LrxCaptureQueueFlush, LrxCameraClose and LrxShutdown end a wait in progress with -19. A wait
 * begun while the stream does not capture (or while its capture ends) answers -19 at once. */
LRXC_API LrxErrorType LrxCaptureFrameWait(const LrxHandle handle, LrxFrame* frame, uint32_t timeout);
/* Never waits for a callback: -27 while the capture runs (end it first). */
LRXC_API LrxErrorType LrxCaptureQueueFlush(const LrxHandle handle);
LRXC_API LrxErrorType LrxChunkDataAccess(const LrxFrame* frame, LrxChunkAccessCallback chunkAccessCallback,
                                        void* userContext);

/* ---- Settings ------------------------------------------------------------------------- */
LRXC_API LrxErrorType LrxSettingsSave(const LrxHandle handle, const char* filePath,
                                     const LrxFeaturePersistSettings* settings, uint32_t sizeofSettings);
LRXC_API LrxErrorType LrxSettingsLoad(const LrxHandle handle, const char* filePath,
                                     const LrxFeaturePersistSettings* settings, uint32_t sizeofSettings);

#ifdef __cplusplus
}
#endif

#endif /* LRXC_H */
