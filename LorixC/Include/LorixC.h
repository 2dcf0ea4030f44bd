/* LorixC: the C API for GenICam cameras over GenTL producers.
 *
 * Every function returns an LrxErrorType: 0 for success, a negative code for
 * failure. Records passed in are checked by size (the sizeof... arguments);
 * texts the library hands out are owned by the library and stay valid while
 * the library is loaded (camera and interface records) or while the module
 * exists (feature records). Call LrxStartup first and LrxShutdown last.
 * Threads, callbacks and the library's end: THREADING.md at the source root. */
#ifndef LORIXC_H
#define LORIXC_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define LRX_API __attribute__((visibility("default")))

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
enum LorixCErrorCodes {
    /* aborted or not completed: a transport-layer abort or failure of its own, a closed or stopping
     * module, or a register transfer of fewer elements than asked */
    LrxErrorAborted = -19,
    /* an input or output failure reported by the transport layer */
    LrxErrorIO = -20
};

/* ---- Handles and small value sets ------------------------------------------ */
/* Opaque handle; 1 names the API's own module once LrxStartup has succeeded. */
typedef void* LrxHandle;
#define LRX_API_HANDLE ((LrxHandle)1)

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
    LrxFeatureFlagsConst = 4,
    LrxFeatureFlagsVolatile = 8,
    LrxFeatureFlagsWriteAround = 16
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
    LrxAccessModeFull = 1,
    LrxAccessModeRead = 2,
    LrxAccessModeConfig = 4,   /* GigE Vision cameras only */
    LrxAccessModeStream = 8    /* data stream and register port, no feature map */
};

typedef uint32_t LrxInterfaceType;
enum LrxInterfaceKinds {
    LrxInterfaceUnknown = 0,
    LrxInterfaceFirewire = 1,
    LrxInterfaceEthernet = 2,
    LrxInterfaceUsb = 3,
    LrxInterfaceCL = 4,
    LrxInterfaceCSI2 = 5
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
    LrxFrameFlagsTimestamp = 8
};

/* ---- Records ------------------------------------------------------------------ */
typedef struct LrxVersionInfo {
    uint32_t major;
    uint32_t minor;
    uint32_t patch;
} LrxVersionInfo;

typedef struct LrxCameraInfo {
    const char* cameraId;       /* the id LrxCameraOpen takes */
    const char* cameraName;
    const char* modelName;
    const char* serialNumber;   /* "N/A" when the producer has none */
    LrxAccessModeType allowedAccess;
    const char* interfaceId;
} LrxCameraInfo;

typedef struct LrxInterfaceInfo {
    const char* interfaceId;
    LrxInterfaceType interfaceKind;
    const char* interfaceName;
    const char* serialNumber;
    LrxAccessModeType allowedAccess;
} LrxInterfaceInfo;

typedef struct LrxFeatureInfo {
    const char* name;
    LrxFeatureDataType dataType;
    LrxFeatureFlagsType flags;
    const char* category;
    const char* displayName;
    uint32_t pollingTime;       /* milliseconds, 0 for none */
    const char* unit;
    const char* representation;
    LrxFeatureVisibilityType visibility;
    const char* tooltip;
    const char* description;
    const char* nameSpace;
    LrxBool streamable;
    LrxBool affectsOthers;
    LrxBool selectsOthers;
} LrxFeatureInfo;

typedef struct LrxFeatureEnumEntry {
    const char* name;
    const char* displayName;
    LrxFeatureVisibilityType visibility;
    const char* tooltip;
    const char* description;
    const char* nameSpace;
    int64_t value;
} LrxFeatureEnumEntry;

/* Owned by the application; announced, queued, and read after delivery. */
typedef struct LrxFrame {
    void* buffer;               /* written by the library when it allocated the buffer, and set
                                   back to NULL when it revokes that buffer (LrxFrameRevoke,
                                   LrxFrameRevokeAll) */
    uint32_t bufferSize;
    uint32_t userData;          /* the application's own; never touched */
    void* context[4];           /* the application's own; never touched */
    LrxFrameStatusType status;
    LrxFrameFlagsType filledFields;
    uint32_t imageSize;
    uint32_t chunkDataSize;     /* chunk data starts 8 bytes after the image */
    uint32_t pixelFormat;
    uint32_t width;
    uint32_t height;
    uint32_t offsetX;
    uint32_t offsetY;
    uint64_t frameId;
    uint64_t timestamp;
} LrxFrame;

typedef struct LrxFeaturePersistSettings {
    uint32_t persistType;       /* 0 all, 1 streamable only, 2 all but look-up tables */
    int32_t maxIterations;      /* 1 to 9 */
    int32_t loggingLevel;       /* 1 to 4 */
} LrxFeaturePersistSettings;

/* ---- Callbacks ---------------------------------------------------------------- */
/* Runs on the camera's frame-callback thread after the frame's fields are written. */
typedef void (*LrxFrameCallback)(const LrxHandle cameraHandle, LrxFrame* pFrame);
/* Runs on an invalidation-callback thread; handle is the one registered with. */
typedef void (*LrxInvalidationCallback)(const LrxHandle handle, const char* name, void* userContext);

/* ---- Functions ------------------------------------------------------------------ */
LRX_API LrxErrorType LrxVersionQuery(LrxVersionInfo* pVersionInfo, uint32_t sizeofVersionInfo);
/* A child forked (fork) while the library is in use (started, or a start-up or a shutdown under
 * way on any thread) has none of the library's threads. There every function answers -15
 * (LrxErrorInvalidCall) at once, LrxStartup included, LrxShutdown returns at once, and the
 * library's handler at the child's exit does nothing: the child may call exit, or exec another
 * program, and use the library no further. Its cameras stay with the parent. A child forked while
 * the library is not in use (never started, or shut down with LrxShutdown before the fork) may
 * start it itself, provided no other thread of the parent was inside the library at the fork. */
/* Loads the producers (.cti files) found in the working directory and in every
 * folder of GENICAM_GENTL64_PATH. GigE Vision discovery stays off until asked
 * for: DefaultDeviceDiscovery set to Auto in LorixGigETL.xml beside the
 * producer; or, once started, the command "GeVDiscoveryAllAuto" (or
 * "GeVDiscoveryAllOnce") of this API's module (handle 1), or an interface's
 * feature "DiscoveryMode" set to Auto or Once or its command
 * "DeviceUpdateList" (LrxInterfaceOpen). Discovery goes on in the background:
 * right after it starts the camera list may still be empty. Poll
 * LrxCamerasList (for example every 100 ms for a few seconds) until the camera
 * you expect is listed. -16: no producer could be loaded (is
 * GENICAM_GENTL64_PATH set to the folder with LorixGigETL.cti and
 * LorixUSBTL.cti?).
 * At the process's exit (exit called anywhere, main returning) a start-up starts
 * nothing once the library's exit handler (armed by an earlier successful
 * start-up) has run or the library is being unloaded: it answers -2, or -16 when
 * that handler closes the producers to it while it loads them. */
LRX_API LrxErrorType LrxStartup(void);
/* Ends every camera's capture and frame waits first, then waits for the calls and
 * callbacks that run. Called while another thread's LrxShutdown runs, it returns
 * once that one is over; on a callback thread it does nothing.
 * A process that ends without LrxShutdown (exit anywhere, main returning) is
 * shut down by the library's exit handler, on the exiting thread, which waits
 * for no callback and for no call that waits for one: a callback may wait for a
 * lock the exiting thread holds. The callbacks and calls still running then may
 * go on while the process ends; every function answers them at once (-2).
 * From LrxStartup to LrxShutdown the library holds a reference to itself: a
 * dlclose of the started library leaves it loaded and running, and the
 * LrxShutdown that ends it lets go of that reference as it returns (unloading
 * the library there when the application has closed it before); a start-up
 * that cannot take that reference answers -14. */
LRX_API void LrxShutdown(void);

LRX_API LrxErrorType LrxCamerasList(LrxCameraInfo* pCameraInfo, uint32_t listLength, uint32_t* pNumFound,
                                    uint32_t sizeofCameraInfo);
LRX_API LrxErrorType LrxCameraInfoQuery(const char* idString, LrxCameraInfo* pInfo, uint32_t sizeofCameraInfo);
/* idString: a cameraId of LrxCamerasList. -7 (or -6) when the camera refuses the access mode: another
 * application holds it. A GigE Vision camera whose controlling application was
 * killed stays held until its heartbeat expires (typically 10-30 s). The open returns once the
 * camera's features are built; a camera whose description cannot be read (a read still timing
 * out on a lossy link after being tried three times gives -12) or turned into features is not
 * opened. */
LRX_API LrxErrorType LrxCameraOpen(const char* idString, LrxAccessModeType accessMode, LrxHandle* pCameraHandle);
LRX_API LrxErrorType LrxCameraClose(const LrxHandle cameraHandle);

LRX_API LrxErrorType LrxInterfacesList(LrxInterfaceInfo* pInterfaceInfo, uint32_t listLength, uint32_t* pNumFound,
                                       uint32_t sizeofInterfaceInfo);
LRX_API LrxErrorType LrxInterfaceOpen(const char* idString, LrxHandle* pInterfaceHandle);
LRX_API LrxErrorType LrxInterfaceClose(const LrxHandle interfaceHandle);

LRX_API LrxErrorType LrxAncillaryDataOpen(LrxFrame* pFrame, LrxHandle* pHandle);
LRX_API LrxErrorType LrxAncillaryDataClose(LrxHandle handle);

LRX_API LrxErrorType LrxFeaturesList(const LrxHandle handle, LrxFeatureInfo* pFeatureInfoList, uint32_t listLength,
                                     uint32_t* pNumFound, uint32_t sizeofFeatureInfo);
LRX_API LrxErrorType LrxFeatureInfoQuery(const LrxHandle handle, const char* name, LrxFeatureInfo* pFeatureInfo,
                                         uint32_t sizeofFeatureInfo);
LRX_API LrxErrorType LrxFeatureListAffected(const LrxHandle handle, const char* name,
                                            LrxFeatureInfo* pFeatureInfoList, uint32_t listLength,
                                            uint32_t* pNumFound, uint32_t sizeofFeatureInfo);
LRX_API LrxErrorType LrxFeatureListSelected(const LrxHandle handle, const char* name,
                                            LrxFeatureInfo* pFeatureInfoList, uint32_t listLength,
                                            uint32_t* pNumFound, uint32_t sizeofFeatureInfo);
LRX_API LrxErrorType LrxFeatureAccessQuery(const LrxHandle handle, const char* name, LrxBool* pIsReadable,
                                           LrxBool* pIsWriteable);

LRX_API LrxErrorType LrxFeatureIntGet(const LrxHandle handle, const char* name, int64_t* pValue);
LRX_API LrxErrorType LrxFeatureIntSet(const LrxHandle handle, const char* name, int64_t value);
LRX_API LrxErrorType LrxFeatureIntRangeQuery(const LrxHandle handle, const char* name, int64_t* pMin, int64_t* pMax);
LRX_API LrxErrorType LrxFeatureIntIncrementQuery(const LrxHandle handle, const char* name, int64_t* pValue);

LRX_API LrxErrorType LrxFeatureFloatGet(const LrxHandle handle, const char* name, double* pValue);
LRX_API LrxErrorType LrxFeatureFloatSet(const LrxHandle handle, const char* name, double value);
LRX_API LrxErrorType LrxFeatureFloatRangeQuery(const LrxHandle handle, const char* name, double* pMin, double* pMax);
LRX_API LrxErrorType LrxFeatureFloatIncrementQuery(const LrxHandle handle, const char* name, LrxBool* pHasIncrement,
                                                   double* pValue);

LRX_API LrxErrorType LrxFeatureEnumGet(const LrxHandle handle, const char* name, const char** pValue);
LRX_API LrxErrorType LrxFeatureEnumSet(const LrxHandle handle, const char* name, const char* value);
LRX_API LrxErrorType LrxFeatureEnumRangeQuery(const LrxHandle handle, const char* name, const char** pNameArray,
                                              uint32_t arrayLength, uint32_t* pSizeFilled);
LRX_API LrxErrorType LrxFeatureEnumIsAvailable(const LrxHandle handle, const char* name, const char* value,
                                               LrxBool* pIsAvailable);
LRX_API LrxErrorType LrxFeatureEnumAsInt(const LrxHandle handle, const char* name, const char* value,
                                         uint64_t* pIntVal);
LRX_API LrxErrorType LrxFeatureEnumAsString(const LrxHandle handle, const char* name, int64_t intValue,
                                            const char** pStringValue);
LRX_API LrxErrorType LrxFeatureEnumEntryGet(const LrxHandle handle, const char* featureName, const char* entryName,
                                            LrxFeatureEnumEntry* pFeatureEnumEntry, uint32_t sizeofFeatureEnumEntry);

LRX_API LrxErrorType LrxFeatureStringGet(const LrxHandle handle, const char* name, char* buffer, uint32_t bufferSize,
                                         uint32_t* pSizeFilled);
LRX_API LrxErrorType LrxFeatureStringSet(const LrxHandle handle, const char* name, const char* value);
LRX_API LrxErrorType LrxFeatureStringMaxlengthQuery(const LrxHandle handle, const char* name, uint32_t* pMaxLength);

LRX_API LrxErrorType LrxFeatureBoolGet(const LrxHandle handle, const char* name, LrxBool* pValue);
LRX_API LrxErrorType LrxFeatureBoolSet(const LrxHandle handle, const char* name, LrxBool value);

LRX_API LrxErrorType LrxFeatureCommandRun(const LrxHandle handle, const char* name);
LRX_API LrxErrorType LrxFeatureCommandIsDone(const LrxHandle handle, const char* name, LrxBool* pIsDone);

LRX_API LrxErrorType LrxFeatureRawGet(const LrxHandle handle, const char* name, char* pBuffer, uint32_t bufferSize,
                                      uint32_t* pSizeFilled);
LRX_API LrxErrorType LrxFeatureRawSet(const LrxHandle handle, const char* name, const char* pBuffer,
                                      uint32_t bufferSize);
LRX_API LrxErrorType LrxFeatureRawLengthQuery(const LrxHandle handle, const char* name, uint32_t* pLength);

LRX_API LrxErrorType LrxFeatureInvalidationRegister(const LrxHandle handle, const char* name,
                                                    LrxInvalidationCallback callback, void* userContext);
LRX_API LrxErrorType LrxFeatureInvalidationUnregister(const LrxHandle handle, const char* name,
                                                      LrxInvalidationCallback callback);

/* A frame whose buffer is NULL gets a buffer of the producer's, freed at
 * revocation; a buffer the application gives stays the application's and must
 * outlive the frame's announcement. Either way the frame's bufferSize must be
 * set (the camera's PayloadSize): 0 gives -7. Some producers (LorixUSBTL.cti)
 * refuse to mix the two kinds of frame in one stream: a frame of the other kind
 * than those announced gives -13. */
/* A camera's frame callbacks run one at a time on its frame-callback thread.
 * LrxCaptureEnd, LrxCaptureQueueFlush, LrxFrameRevoke, LrxFrameRevokeAll,
 * LrxCameraClose and LrxShutdown first end what they end, without waiting: they
 * drop the callbacks not started yet and end every LrxCaptureFrameWait of the
 * camera (of every camera for LrxShutdown), which then answers -19 (0 after a
 * flush: its frames are queued no more; the revocations take no queued frame and
 * end no wait). Only then do they wait for the callback that runs, and return
 * once it has returned: the application may free the frames and their memory
 * then. A callback must therefore never wait for a thread inside one of these
 * calls.
 * On a callback thread of this library (a frame callback of any camera, an
 * invalidation callback) no call waits for a callback: LrxCaptureEnd,
 * LrxCaptureQueueFlush and LrxCameraClose, where allowed, drop and end as above
 * and return at once, without waiting for a callback that runs, of the camera or
 * of any other; LrxFrameRevoke and LrxFrameRevokeAll answer -15 for a frame
 * whose callback runs. The application may then not assume that the other
 * callbacks have returned, nor free their frames; it may once the same call on a
 * thread that runs no callback has returned. On a frame-callback thread,
 * LrxFrameAnnounce, LrxFrameRevoke, LrxFrameRevokeAll, LrxCaptureStart,
 * LrxCaptureEnd and LrxCameraClose answer -15 and LrxShutdown does nothing;
 * LrxCaptureFrameQueue, LrxCaptureFrameWait and LrxCaptureQueueFlush work there.
 * LrxCameraClose of a camera that captures ends the capture first. */
LRX_API LrxErrorType LrxFrameAnnounce(const LrxHandle cameraHandle, LrxFrame* pFrame, uint32_t sizeofFrame);
LRX_API LrxErrorType LrxFrameRevoke(const LrxHandle cameraHandle, const LrxFrame* pFrame);
LRX_API LrxErrorType LrxFrameRevokeAll(const LrxHandle cameraHandle);
LRX_API LrxErrorType LrxCaptureStart(const LrxHandle cameraHandle);
LRX_API LrxErrorType LrxCaptureEnd(const LrxHandle cameraHandle);
LRX_API LrxErrorType LrxCaptureFrameQueue(const LrxHandle cameraHandle, LrxFrame* pFrame, LrxFrameCallback callback);
LRX_API LrxErrorType LrxCaptureFrameWait(const LrxHandle cameraHandle, const LrxFrame* pFrame, uint32_t timeout);
LRX_API LrxErrorType LrxCaptureQueueFlush(const LrxHandle cameraHandle);

LRX_API LrxErrorType LrxMemoryRead(const LrxHandle handle, uint64_t address, uint32_t bufferSize, char* dataBuffer,
                                   uint32_t* pSizeComplete);
LRX_API LrxErrorType LrxMemoryWrite(const LrxHandle handle, uint64_t address, uint32_t bufferSize,
                                    const char* dataBuffer, uint32_t* pSizeComplete);
LRX_API LrxErrorType LrxRegistersRead(const LrxHandle handle, uint32_t readCount, const uint64_t* pAddressArray,
                                      uint64_t* pDataArray, uint32_t* pNumCompleteReads);
LRX_API LrxErrorType LrxRegistersWrite(const LrxHandle handle, uint32_t writeCount, const uint64_t* pAddressArray,
                                       const uint64_t* pDataArray, uint32_t* pNumCompleteWrites);

/* pSettings may be null; a record given is normalised in place (out-of-range fields become
   their defaults: persist type 2, 5 iterations, logging level 4). */
LRX_API LrxErrorType LrxCameraSettingsSave(const LrxHandle cameraHandle, const char* filePath,
                                           LrxFeaturePersistSettings* pSettings, uint32_t sizeofSettings);
LRX_API LrxErrorType LrxCameraSettingsLoad(const LrxHandle cameraHandle, const char* filePath,
                                           LrxFeaturePersistSettings* pSettings, uint32_t sizeofSettings);

#ifdef __cplusplus
}
#endif

#endif /* LORIXC_H */
