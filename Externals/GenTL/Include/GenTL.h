/* The GenICam GenTL producer interface as this SDK's producers export it and
 * its consumers bind it: types, codes, info commands and function-pointer
 * types, with the values of the GenTL standard up to version 1.6.
 *
 * C and C++; every name lives at global scope as in the standard so that code
 * written against the standard reads the same here. */
#ifndef LORIX_GENTL_H
#define LORIX_GENTL_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define GC_CALLTYPE
/* Exports a symbol even when a producer is built with hidden visibility as its default. Consumers
   bind by name at run time, so an entry point that stays hidden is not found; the extern "C" block
   above keeps the name unmangled for the same lookup. */
#define GC_API_EXPORT __attribute__((visibility("default")))

/* These two numbers describe this header. A loaded producer reports its own through
   TL_INFO_GENTL_VER_MAJOR and TL_INFO_GENTL_VER_MINOR, and an older one may lack the functions
   marked 1.5 and 1.6 below, so a consumer has to cope with a failed lookup of those. */
#define GENTL_VERSION_MAJOR 1
#define GENTL_VERSION_MINOR 6

/* One byte by definition, whereas the size of the language's own bool is left to the
   implementation. The flag pointers below, such as pbChanged, write exactly this byte; pointing
   one at an int would leave its other bytes unset. */
typedef uint8_t bool8_t;

/* ---- Handles ----------------------------------------------------------- */
typedef void* TL_HANDLE;
/* The handle types are one and the same type to the compiler, so passing an interface handle where
   a device handle belongs compiles without a warning and fails at run time at best. The same
   looseness lets a module's handle serve as PORT_HANDLE or EVENTSRC_HANDLE without a cast. */
typedef void* IF_HANDLE;
typedef void* DEV_HANDLE;
typedef void* DS_HANDLE;
typedef void* PORT_HANDLE;
typedef void* BUFFER_HANDLE;
/* The module that raises an event, as opposed to EVENT_HANDLE, which registration returns. Waiting
   and killing take the event handle; unregistering takes the source and the event type again. */
typedef void* EVENTSRC_HANDLE;
typedef void* EVENT_HANDLE;

#define GENTL_INVALID_HANDLE ((void*)0)
/* Fits the 64-bit iTimeout and iNumToAcquire parameters. Keep it in a uint64_t: cut to 32 bits it
   becomes 4294967295, which as a timeout in milliseconds is a finite wait of about 49.7 days. */
#define GENTL_INFINITE 0xFFFFFFFFFFFFFFFFULL

/* ---- Error codes ------------------------------------------------------- */
typedef int32_t GC_ERROR;
/* The enum only supplies names; values cross the library boundary as the int32_t typedef, so their
   width does not depend on how a compiler sizes an enum. The other code groups below follow the
   same pattern. In C++ an enumerator converts to the typedef implicitly, while the way back needs
   a cast. */
enum GC_ERROR_LIST {
    GC_ERR_SUCCESS = 0,
    GC_ERR_ERROR = -1001,
    GC_ERR_NOT_INITIALIZED = -1002,
    GC_ERR_NOT_IMPLEMENTED = -1003,
    GC_ERR_RESOURCE_IN_USE = -1004,
    GC_ERR_ACCESS_DENIED = -1005,
    GC_ERR_INVALID_HANDLE = -1006,
    GC_ERR_INVALID_ID = -1007,
    GC_ERR_NO_DATA = -1008,
    GC_ERR_INVALID_PARAMETER = -1009,
    GC_ERR_IO = -1010,
    GC_ERR_TIMEOUT = -1011,
    GC_ERR_ABORT = -1012,
    GC_ERR_INVALID_BUFFER = -1013,
    GC_ERR_NOT_AVAILABLE = -1014,
    GC_ERR_INVALID_ADDRESS = -1015,
    /* Reported when the size passed in through piSize cannot hold the answer. Text and other
       results of unknown length are therefore fetched in two calls, the first with a null buffer
       to learn the size. */
    GC_ERR_BUFFER_TOO_SMALL = -1016,
    GC_ERR_INVALID_INDEX = -1017,
    GC_ERR_PARSING_CHUNK_DATA = -1018,
    GC_ERR_INVALID_VALUE = -1019,
    GC_ERR_RESOURCE_EXHAUSTED = -1020,
    GC_ERR_OUT_OF_MEMORY = -1021,
    GC_ERR_BUSY = -1022,
    GC_ERR_AMBIGUOUS = -1023,
    /* Producer-specific errors start here and run downwards, so the test is "less than or equal":
       -10001 is custom, -1023 is not. The other CUSTOM_ID values in this header are positive and
       run upwards from 1000. */
    GC_ERR_CUSTOM_ID = -10000
};

/* ---- Info data types --------------------------------------------------- */
typedef int32_t INFO_DATATYPE;
/* An info call reports one of these through piType to say how the bytes in pBuffer are to be read.
   Check it before casting the buffer, since a void pointer gives the compiler nothing to verify. */
enum INFO_DATATYPE_LIST {
    INFO_DATATYPE_UNKNOWN = 0,
    INFO_DATATYPE_STRING = 1,
    /* Several terminated strings back to back, closed by one more zero byte: "a" and "b" take five
       bytes. Reading it as a plain string yields the first entry alone. */
    INFO_DATATYPE_STRINGLIST = 2,
    INFO_DATATYPE_INT16 = 3,
    INFO_DATATYPE_UINT16 = 4,
    INFO_DATATYPE_INT32 = 5,
    INFO_DATATYPE_UINT32 = 6,
    INFO_DATATYPE_INT64 = 7,
    INFO_DATATYPE_UINT64 = 8,
    INFO_DATATYPE_FLOAT64 = 9,
    INFO_DATATYPE_PTR = 10,
    INFO_DATATYPE_BOOL8 = 11,
    /* Like INFO_DATATYPE_PTR and INFO_DATATYPE_PTRDIFF, its width follows the process: 4 bytes in
       a 32-bit one, 8 in a 64-bit one. A uint32_t is too small for it in the latter case. */
    INFO_DATATYPE_SIZET = 12,
    INFO_DATATYPE_BUFFER = 13,
    INFO_DATATYPE_PTRDIFF = 14,
    INFO_DATATYPE_CUSTOM_ID = 1000
};

/* ---- Transport-layer types (TL_INFO_TLTYPE and friends) ---------------- */
#define TLTypeMixedName "Mixed"
/* Transport-layer types travel as text rather than as numbers, so compare the characters, not the
   pointers. Spelling counts: most names are upper case, but "Mixed", "Custom" and "Ethernet" are
   not. */
#define TLTypeCustomName "Custom"
#define TLTypeGEVName "GEV"
#define TLTypeCLName "CL"
#define TLTypeIIDCName "IIDC"
#define TLTypeUVCName "UVC"
#define TLTypeCXPName "CXP"
#define TLTypeCLHSName "CLHS"
#define TLTypeU3VName "U3V"
#define TLTypeETHERNETName "Ethernet"
#define TLTypePCIName "PCI"

/* ---- System module ----------------------------------------------------- */
typedef int32_t TL_INFO_CMD;
/* Shared by PGCGetInfo, which takes no handle and so can be asked before a system is opened, and
   PTLGetInfo, which asks an open one. */
enum TL_INFO_CMD_LIST {
    TL_INFO_ID = 0,
    TL_INFO_VENDOR = 1,
    TL_INFO_MODEL = 2,
    TL_INFO_VERSION = 3,
    TL_INFO_TLTYPE = 4,
    TL_INFO_NAME = 5,
    TL_INFO_PATHNAME = 6,
    TL_INFO_DISPLAYNAME = 7,
    TL_INFO_CHAR_ENCODING = 8,
    TL_INFO_GENTL_VER_MAJOR = 9,
    TL_INFO_GENTL_VER_MINOR = 10,
    TL_INFO_CUSTOM_ID = 1000
};

typedef int32_t TL_CHAR_ENCODING;
/* Answers TL_INFO_CHAR_ENCODING and governs the text a producer returns. ASCII is a subset of
   UTF-8, so a consumer that decodes UTF-8 reads both. */
enum TL_CHAR_ENCODING_LIST {
    TL_CHAR_ENCODING_ASCII = 0,
    TL_CHAR_ENCODING_UTF8 = 1
};

/* ---- Interface module -------------------------------------------------- */
typedef int32_t INTERFACE_INFO_CMD;
/* Used with an ID through PTLGetInterfaceInfo, before the interface is opened, and with an open
   handle through PIFGetInfo. */
enum INTERFACE_INFO_CMD_LIST {
    INTERFACE_INFO_ID = 0,
    INTERFACE_INFO_DISPLAYNAME = 1,
    INTERFACE_INFO_TLTYPE = 2,
    INTERFACE_INFO_CUSTOM_ID = 1000
};

/* ---- Device module ----------------------------------------------------- */
typedef int32_t DEVICE_ACCESS_FLAGS;
/* What the caller asks for in PIFOpenDevice. Do not mix these with DEVICE_ACCESS_STATUS below:
   both are int32_t, yet 3 requests control here and means no access there. */
enum DEVICE_ACCESS_FLAGS_LIST {
    DEVICE_ACCESS_UNKNOWN = 0,
    DEVICE_ACCESS_NONE = 1,
    DEVICE_ACCESS_READONLY = 2,
    DEVICE_ACCESS_CONTROL = 3,
    DEVICE_ACCESS_EXCLUSIVE = 4,
    DEVICE_ACCESS_CUSTOM_ID = 1000
};

typedef int32_t DEVICE_ACCESS_STATUS;
enum DEVICE_ACCESS_STATUS_LIST {
    DEVICE_ACCESS_STATUS_UNKNOWN = 0,
    DEVICE_ACCESS_STATUS_READWRITE = 1,
    DEVICE_ACCESS_STATUS_READONLY = 2,
    DEVICE_ACCESS_STATUS_NOACCESS = 3,
    DEVICE_ACCESS_STATUS_BUSY = 4,
    /* The two OPEN states say that this producer already has the device open, whereas
       DEVICE_ACCESS_STATUS_BUSY points to another user of it. */
    DEVICE_ACCESS_STATUS_OPEN_READWRITE = 5,
    DEVICE_ACCESS_STATUS_OPEN_READONLY = 6,
    DEVICE_ACCESS_STATUS_CUSTOM_ID = 1000
};

typedef int32_t DEVICE_INFO_CMD;
enum DEVICE_INFO_CMD_LIST {
    DEVICE_INFO_ID = 0,
    DEVICE_INFO_VENDOR = 1,
    DEVICE_INFO_MODEL = 2,
    DEVICE_INFO_TLTYPE = 3,
    DEVICE_INFO_DISPLAYNAME = 4,
    DEVICE_INFO_ACCESS_STATUS = 5,
    DEVICE_INFO_USER_DEFINED_NAME = 6,
    DEVICE_INFO_SERIAL_NUMBER = 7,
    DEVICE_INFO_VERSION = 8,
    /* Ticks per second, needed to turn BUFFER_INFO_TIMESTAMP into time: 250000000 ticks at
       125000000 per second are 2 seconds. BUFFER_INFO_TIMESTAMP_NS needs no such conversion. */
    DEVICE_INFO_TIMESTAMP_FREQUENCY = 9,
    DEVICE_INFO_CUSTOM_ID = 1000
};

/* ---- Data stream module ------------------------------------------------ */
typedef int32_t ACQ_START_FLAGS;
enum ACQ_START_FLAGS_LIST {
    ACQ_START_FLAGS_DEFAULT = 0,
    ACQ_START_FLAGS_CUSTOM_ID = 1000
};

typedef int32_t ACQ_STOP_FLAGS;
enum ACQ_STOP_FLAGS_LIST {
    ACQ_STOP_FLAGS_DEFAULT = 0,
    /* Ends acquisition at once, while the default lets a buffer that is being filled finish first. */
    ACQ_STOP_FLAGS_KILL = 1,
    ACQ_STOP_FLAGS_CUSTOM_ID = 1000
};

typedef int32_t ACQ_QUEUE_TYPE;
/* Moves buffers between the input pool, the output queue and the unqueued state; they stay
   announced throughout. With 2 in input, 1 in output and 1 unqueued, INPUT_TO_OUTPUT gives 0, 3,
   1; OUTPUT_DISCARD gives 2, 0, 2; ALL_TO_INPUT gives 4, 0, 0; UNQUEUED_TO_INPUT gives 3, 1, 0;
   ALL_DISCARD gives 0, 0, 4. */
enum ACQ_QUEUE_TYPE_LIST {
    ACQ_QUEUE_INPUT_TO_OUTPUT = 0,
    ACQ_QUEUE_OUTPUT_DISCARD = 1,
    ACQ_QUEUE_ALL_TO_INPUT = 2,
    ACQ_QUEUE_UNQUEUED_TO_INPUT = 3,
    ACQ_QUEUE_ALL_DISCARD = 4,
    ACQ_QUEUE_CUSTOM_ID = 1000
};

typedef int32_t STREAM_INFO_CMD;
enum STREAM_INFO_CMD_LIST {
    STREAM_INFO_ID = 0,
    STREAM_INFO_NUM_DELIVERED = 1,
    STREAM_INFO_NUM_UNDERRUN = 2,
    /* Counts frames lost because no buffer waited in the input pool. A rising value suggests that
       the consumer requeues too slowly or announced too few buffers. */
    STREAM_INFO_NUM_ANNOUNCED = 3,
    STREAM_INFO_NUM_QUEUED = 4,
    STREAM_INFO_NUM_AWAIT_DELIVERY = 5,
    STREAM_INFO_NUM_STARTED = 6,
    STREAM_INFO_PAYLOAD_SIZE = 7,
    STREAM_INFO_IS_GRABBING = 8,
    /* Decides where the buffer size comes from: when true, take STREAM_INFO_PAYLOAD_SIZE,
       otherwise take the payload size from the remote device's own features. Ask this before
       announcing buffers. */
    STREAM_INFO_DEFINES_PAYLOADSIZE = 9,
    STREAM_INFO_TLTYPE = 10,
    STREAM_INFO_NUM_CHUNKS_MAX = 11,
    STREAM_INFO_BUF_ANNOUNCE_MIN = 12,
    STREAM_INFO_BUF_ALIGNMENT = 13,
    STREAM_INFO_FLOW_TABLE = 14,
    STREAM_INFO_GENDC_PREFETCH_DESCRIPTOR = 15,
    STREAM_INFO_CUSTOM_ID = 1000
};

/* ---- Buffers ----------------------------------------------------------- */
typedef int32_t BUFFER_INFO_CMD;
enum BUFFER_INFO_CMD_LIST {
    BUFFER_INFO_BASE = 0,
    BUFFER_INFO_SIZE = 1,
    BUFFER_INFO_USER_PTR = 2,
    BUFFER_INFO_TIMESTAMP = 3,
    BUFFER_INFO_NEW_DATA = 4,
    BUFFER_INFO_IS_QUEUED = 5,
    BUFFER_INFO_IS_ACQUIRING = 6,
    /* True when less arrived than was meant to. For example, a buffer with BUFFER_INFO_SIZE
       1000000, BUFFER_INFO_DATA_SIZE 800000 and BUFFER_INFO_SIZE_FILLED 600000 is incomplete, and
       the 200000 bytes between may still hold an earlier frame. */
    BUFFER_INFO_IS_INCOMPLETE = 7,
    BUFFER_INFO_TLTYPE = 8,
    BUFFER_INFO_SIZE_FILLED = 9,
    BUFFER_INFO_WIDTH = 10,
    BUFFER_INFO_HEIGHT = 11,
    BUFFER_INFO_XOFFSET = 12,
    BUFFER_INFO_YOFFSET = 13,
    BUFFER_INFO_XPADDING = 14,
    BUFFER_INFO_YPADDING = 15,
    BUFFER_INFO_FRAMEID = 16,
    BUFFER_INFO_IMAGEPRESENT = 17,
    BUFFER_INFO_IMAGEOFFSET = 18,
    BUFFER_INFO_PAYLOADTYPE = 19,
    BUFFER_INFO_PIXELFORMAT = 20,
    BUFFER_INFO_PIXELFORMAT_NAMESPACE = 21,
    /* Lines that really arrived, which can be fewer than BUFFER_INFO_HEIGHT when a frame has
       variable height. Loops over rows should be bounded by this value where a producer supplies
       it. */
    BUFFER_INFO_DELIVERED_IMAGEHEIGHT = 22,
    BUFFER_INFO_DELIVERED_CHUNKPAYLOADSIZE = 23,
    BUFFER_INFO_CHUNKLAYOUTID = 24,
    BUFFER_INFO_FILENAME = 25,
    BUFFER_INFO_PIXEL_ENDIANNESS = 26,
    BUFFER_INFO_DATA_SIZE = 27,
    BUFFER_INFO_TIMESTAMP_NS = 28,
    BUFFER_INFO_DATA_LARGER_THAN_BUFFER = 29,
    BUFFER_INFO_CONTAINS_CHUNKDATA = 30,
    /* Marks a buffer whose memory consists of several segments, as announced through
       PDSAnnounceCompositeBuffer. Its addresses and sizes then come per segment from
       PDSGetBufferSegmentInfo. */
    BUFFER_INFO_IS_COMPOSITE = 31,
    BUFFER_INFO_CUSTOM_ID = 1000
};

typedef int32_t BUFFER_PART_INFO_CMD;
/* Numbered independently of BUFFER_INFO_CMD: width is 5 here and 10 there. Both are int32_t, so a
   command from the wrong list compiles and asks for something else. */
enum BUFFER_PART_INFO_CMD_LIST {
    BUFFER_PART_INFO_BASE = 0,
    BUFFER_PART_INFO_DATA_SIZE = 1,
    BUFFER_PART_INFO_DATA_TYPE = 2,
    BUFFER_PART_INFO_DATA_FORMAT = 3,
    BUFFER_PART_INFO_DATA_FORMAT_NAMESPACE = 4,
    BUFFER_PART_INFO_WIDTH = 5,
    BUFFER_PART_INFO_HEIGHT = 6,
    BUFFER_PART_INFO_XOFFSET = 7,
    BUFFER_PART_INFO_YOFFSET = 8,
    BUFFER_PART_INFO_XPADDING = 9,
    BUFFER_PART_INFO_SOURCE_ID = 10,
    BUFFER_PART_INFO_DELIVERED_IMAGEHEIGHT = 11,
    BUFFER_PART_INFO_REGION_ID = 12,
    BUFFER_PART_INFO_DATA_PURPOSE_ID = 13,
    BUFFER_PART_INFO_CUSTOM_ID = 1000
};

typedef int32_t PAYLOADTYPE_INFO_ID;
enum PAYLOADTYPE_INFO_IDS {
    PAYLOAD_TYPE_UNKNOWN = 0,
    PAYLOAD_TYPE_IMAGE = 1,
    PAYLOAD_TYPE_RAW_DATA = 2,
    PAYLOAD_TYPE_FILE = 3,
    PAYLOAD_TYPE_CHUNK_DATA = 4,
    PAYLOAD_TYPE_JPEG = 5,
    PAYLOAD_TYPE_JPEG2000 = 6,
    PAYLOAD_TYPE_H264 = 7,
    PAYLOAD_TYPE_CHUNK_ONLY = 8,
    PAYLOAD_TYPE_DEVICE_SPECIFIC = 9,
    /* The data is split into parts that may differ in type, size and format. Walk them with
       PDSGetNumBufferParts and PDSGetBufferPartInfo instead of relying on the whole-buffer width,
       height and format. */
    PAYLOAD_TYPE_MULTI_PART = 10,
    PAYLOAD_TYPE_GENDC = 11,
    PAYLOAD_TYPE_CUSTOM_ID = 1000
};

typedef int32_t PARTDATATYPE_ID;
/* The PLANE types describe one plane of a planar image, with each plane delivered as a part of its
   own, so a triplanar image has to be put together from three parts. */
enum PARTDATATYPE_IDS {
    PART_DATATYPE_UNKNOWN = 0,
    PART_DATATYPE_2D_IMAGE = 1,
    PART_DATATYPE_2D_PLANE_BIPLANAR = 2,
    PART_DATATYPE_2D_PLANE_TRIPLANAR = 3,
    PART_DATATYPE_2D_PLANE_QUADPLANAR = 4,
    PART_DATATYPE_3D_IMAGE = 5,
    PART_DATATYPE_3D_PLANE_BIPLANAR = 6,
    PART_DATATYPE_3D_PLANE_TRIPLANAR = 7,
    PART_DATATYPE_3D_PLANE_QUADPLANAR = 8,
    PART_DATATYPE_CONFIDENCE_MAP = 9,
    PART_DATATYPE_CHUNKDATA = 10,
    PART_DATATYPE_JPEG = 11,
    PART_DATATYPE_JPEG2000 = 12,
    PART_DATATYPE_CUSTOM_ID = 1000
};

typedef int32_t PIXELFORMAT_NAMESPACE_ID;
/* A pixel format number has meaning only together with its namespace, because the same number can
   stand for different formats in two of them. Query both before choosing a converter. */
enum PIXELFORMAT_NAMESPACE_IDS {
    PIXELFORMAT_NAMESPACE_UNKNOWN = 0,
    PIXELFORMAT_NAMESPACE_GEV = 1,
    PIXELFORMAT_NAMESPACE_IIDC = 2,
    PIXELFORMAT_NAMESPACE_PFNC_16BIT = 3,
    PIXELFORMAT_NAMESPACE_PFNC_32BIT = 4,
    PIXELFORMAT_NAMESPACE_CUSTOM_ID = 1000
};

typedef int32_t PIXELENDIANNESS_ID;
enum PIXELENDIANNESS_IDS {
    PIXELENDIANNESS_UNKNOWN = 0,
    PIXELENDIANNESS_LITTLE = 1,
    PIXELENDIANNESS_BIG = 2
};

typedef int32_t SEGMENT_INFO_CMD;
enum SEGMENT_INFO_CMD_LIST {
    SEGMENT_INFO_BASE = 0,
    SEGMENT_INFO_SIZE = 1,
    SEGMENT_INFO_CUSTOM_ID = 1000
};

typedef int32_t FLOW_INFO_CMD;
enum FLOW_INFO_CMD_LIST {
    FLOW_INFO_SIZE = 0,
    FLOW_INFO_CUSTOM_ID = 1000
};

/* ---- Ports and description URLs ---------------------------------------- */
typedef int32_t PORT_INFO_CMD;
enum PORT_INFO_CMD_LIST {
    PORT_INFO_ID = 0,
    PORT_INFO_VENDOR = 1,
    PORT_INFO_MODEL = 2,
    PORT_INFO_TLTYPE = 3,
    PORT_INFO_MODULE = 4,
    /* Byte order of the port's registers, asked as two separate flags. A 32-bit register holding 1
       reads as 01 00 00 00 from a little-endian port and 00 00 00 01 from a big-endian one, so a
       host of the other order must swap. */
    PORT_INFO_LITTLE_ENDIAN = 5,
    PORT_INFO_BIG_ENDIAN = 6,
    PORT_INFO_ACCESS_READ = 7,
    PORT_INFO_ACCESS_WRITE = 8,
    PORT_INFO_ACCESS_NA = 9,
    PORT_INFO_ACCESS_NI = 10,
    PORT_INFO_VERSION = 11,
    PORT_INFO_PORTNAME = 12,
    PORT_INFO_CUSTOM_ID = 1000
};

typedef int32_t URL_INFO_CMD;
enum URL_INFO_CMD_LIST {
    URL_INFO_URL = 0,
    URL_INFO_SCHEMA_VER_MAJOR = 1,
    URL_INFO_SCHEMA_VER_MINOR = 2,
    URL_INFO_FILE_VER_MAJOR = 3,
    URL_INFO_FILE_VER_MINOR = 4,
    URL_INFO_FILE_VER_SUBMINOR = 5,
    URL_INFO_FILE_SHA1_HASH = 6,
    /* For a description stored in the device: read URL_INFO_FILE_SIZE bytes from this address
       through PGCReadPort. In the URL text both numbers are hexadecimal, so local:cam.xml;10000;40
       means 64 bytes at 0x10000. */
    URL_INFO_FILE_REGISTER_ADDRESS = 7,
    URL_INFO_FILE_SIZE = 8,
    URL_INFO_SCHEME = 9,
    URL_INFO_FILENAME = 10,
    URL_INFO_CUSTOM_ID = 1000
};

typedef int32_t URL_SCHEME_ID;
enum URL_SCHEME_IDS {
    URL_SCHEME_LOCAL = 0,
    URL_SCHEME_HTTP = 1,
    URL_SCHEME_FILE = 2,
    URL_SCHEME_CUSTOM_ID = 1000
};

/* ---- Events ------------------------------------------------------------ */
typedef int32_t EVENT_TYPE;
enum EVENT_TYPE_LIST {
    EVENT_ERROR = 0,
    /* Its event data has the layout of EVENT_NEW_BUFFER_DATA below and names one filled buffer,
       which the consumer must queue again if it is to be reused. */
    EVENT_NEW_BUFFER = 1,
    EVENT_FEATURE_INVALIDATE = 2,
    EVENT_FEATURE_CHANGE = 3,
    EVENT_REMOTE_DEVICE = 4,
    EVENT_MODULE = 5,
    EVENT_CUSTOM_ID = 1000
};

typedef int32_t EVENT_INFO_CMD;
enum EVENT_INFO_CMD_LIST {
    EVENT_EVENT_TYPE = 0,
    EVENT_NUM_IN_QUEUE = 1,
    EVENT_NUM_FIRED = 2,
    /* Largest output of PEventGetData, so one buffer of this size can serve a whole wait loop.
       EVENT_INFO_DATA_SIZE_MAX is the matching limit for values extracted through
       PEventGetDataInfo. */
    EVENT_SIZE_MAX = 3,
    EVENT_INFO_DATA_SIZE_MAX = 4,
    EVENT_INFO_CUSTOM_ID = 1000
};

typedef int32_t EVENT_DATA_INFO_CMD;
enum EVENT_DATA_INFO_CMD_LIST {
    EVENT_DATA_ID = 0,
    EVENT_DATA_VALUE = 1,
    EVENT_DATA_NUMID = 2,
    EVENT_DATA_CUSTOM_ID = 1000
};

/* ---- Records ----------------------------------------------------------- */
#pragma pack(push, 8)

typedef struct S_EVENT_NEW_BUFFER {
    BUFFER_HANDLE BufferHandle;
    /* The pPrivate word given when the buffer was announced, handed back unchanged. It lets a
       consumer reach its own frame object without a lookup by handle. */
    void* pUserPointer;
} EVENT_NEW_BUFFER_DATA;

typedef struct S_PORT_REGISTER_STACK_ENTRY {
    /* The surrounding pack of 8 keeps a tighter packing set by an including file from changing
       this layout. With 8-byte pointers an entry takes 24 bytes, and an array of them is passed as
       it stands to the stacked port calls. */
    uint64_t Address;
    void* pBuffer;
    size_t Size;
} PORT_REGISTER_STACK_ENTRY;

typedef struct S_SINGLE_CHUNK_DATA {
    uint64_t ChunkID;
    /* Counted in bytes from the start of the buffer, so a chunk's data begins at BUFFER_INFO_BASE
       plus this offset. */
    ptrdiff_t ChunkOffset;
    size_t ChunkLength;
} SINGLE_CHUNK_DATA;

#pragma pack(pop)

/* The stacked buffer-information entries are packed to one byte, as the standard lays them out
 * (28 and 32 bytes). */
#pragma pack(push, 1)

/* GenTL 1.6: one entry of DSGetBufferInfoStacked; the buffer is the call's argument. */
typedef struct S_DS_BUFFER_INFO_STACKED {
    /* With 8-byte pointers the fields sit at 0, 4, 8, 16 and 24, and normal alignment would pad
       the entry to 32 bytes. In an array the second entry starts at 28 and its pBuffer at 36,
       which is not a multiple of 8; access such fields through the struct rather than through a
       plain pointer to them. */
    BUFFER_INFO_CMD iInfoCmd;
    INFO_DATATYPE iType;
    void* pBuffer;
    size_t iSize;
    GC_ERROR iResult;
} DS_BUFFER_INFO_STACKED;

/* GenTL 1.6: one entry of DSGetBufferPartInfoStacked. */
typedef struct S_DS_BUFFER_PART_INFO_STACKED {
    uint32_t iPartIndex;
    BUFFER_PART_INFO_CMD iInfoCmd;
    INFO_DATATYPE iType;
    /* Stands before pBuffer here but last in DS_BUFFER_INFO_STACKED, so the two records cannot
       share code that relies on offsets. The four 4-byte fields put pBuffer at 16 and, with 8-byte
       pointers, end the entry at 32. */
    GC_ERROR iResult;
    void* pBuffer;
    size_t iSize;
} DS_BUFFER_PART_INFO_STACKED;

#pragma pack(pop)

/* ---- Function-pointer types -------------------------------------------- */
typedef GC_ERROR(GC_CALLTYPE* PGCGetInfo)(TL_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize);
/* Describes the latest failure on the calling thread. Fetch it there before making another library
   call, which may replace it. */
typedef GC_ERROR(GC_CALLTYPE* PGCGetLastError)(GC_ERROR* piErrorCode, char* sErrText, size_t* piSize);
/* Has to succeed before modules are opened; until then calls answer GC_ERR_NOT_INITIALIZED.
   PGCCloseLib is its counterpart, after which handles obtained in between are no longer usable. */
typedef GC_ERROR(GC_CALLTYPE* PGCInitLib)(void);
typedef GC_ERROR(GC_CALLTYPE* PGCCloseLib)(void);
/* On entry piSize holds the number of bytes wanted, on return the number transferred, so reset it
   before each call in a loop. */
typedef GC_ERROR(GC_CALLTYPE* PGCReadPort)(PORT_HANDLE hPort, uint64_t iAddress, void* pBuffer, size_t* piSize);
typedef GC_ERROR(GC_CALLTYPE* PGCWritePort)(PORT_HANDLE hPort, uint64_t iAddress, const void* pBuffer, size_t* piSize);
typedef GC_ERROR(GC_CALLTYPE* PGCGetPortURL)(PORT_HANDLE hPort, char* sURL, size_t* piSize);
typedef GC_ERROR(GC_CALLTYPE* PGCGetPortInfo)(PORT_HANDLE hPort, PORT_INFO_CMD iInfoCmd, INFO_DATATYPE* piType,
                                               void* pBuffer, size_t* piSize);
typedef GC_ERROR(GC_CALLTYPE* PGCRegisterEvent)(EVENTSRC_HANDLE hEventSrc, EVENT_TYPE iEventID, EVENT_HANDLE* phEvent);
typedef GC_ERROR(GC_CALLTYPE* PGCUnregisterEvent)(EVENTSRC_HANDLE hEventSrc, EVENT_TYPE iEventID);
typedef GC_ERROR(GC_CALLTYPE* PGCGetNumPortURLs)(PORT_HANDLE hPort, uint32_t* piNumURLs);
typedef GC_ERROR(GC_CALLTYPE* PGCGetPortURLInfo)(PORT_HANDLE hPort, uint32_t iURLIndex, URL_INFO_CMD iInfoCmd,
                                                  INFO_DATATYPE* piType, void* pBuffer, size_t* piSize);
/* On return piNumEntries holds how many entries succeeded. If the third of five fails, it is 2,
   which tells the caller where to resume. */
typedef GC_ERROR(GC_CALLTYPE* PGCReadPortStacked)(PORT_HANDLE hPort, PORT_REGISTER_STACK_ENTRY* pEntries,
                                                   size_t* piNumEntries);
typedef GC_ERROR(GC_CALLTYPE* PGCWritePortStacked)(PORT_HANDLE hPort, PORT_REGISTER_STACK_ENTRY* pEntries,
                                                    size_t* piNumEntries);

/* Blocks for up to iTimeout milliseconds, then returns GC_ERR_TIMEOUT. GC_ERR_ABORT means that
   PEventKill ended the wait, which a worker thread should take as its signal to leave the loop. */
typedef GC_ERROR(GC_CALLTYPE* PEventGetData)(EVENT_HANDLE hEvent, void* pBuffer, size_t* piSize, uint64_t iTimeout);
/* Interprets data already fetched: pInBuffer and iInSize are the bytes PEventGetData returned, so
   this call does not consume another event. */
typedef GC_ERROR(GC_CALLTYPE* PEventGetDataInfo)(EVENT_HANDLE hEvent, const void* pInBuffer, size_t iInSize,
                                                  EVENT_DATA_INFO_CMD iInfoCmd, INFO_DATATYPE* piType,
                                                  void* pOutBuffer, size_t* piOutSize);
typedef GC_ERROR(GC_CALLTYPE* PEventGetInfo)(EVENT_HANDLE hEvent, EVENT_INFO_CMD iInfoCmd, INFO_DATATYPE* piType,
                                              void* pBuffer, size_t* piSize);
typedef GC_ERROR(GC_CALLTYPE* PEventFlush)(EVENT_HANDLE hEvent);
/* Releases a thread blocked in PEventGetData. On shutdown, kill the event and let that thread
   finish before unregistering, since unregistering makes the event handle invalid. */
typedef GC_ERROR(GC_CALLTYPE* PEventKill)(EVENT_HANDLE hEvent);

/* First step of the chain of handles: system, interface, device, data stream. Open them in that
   order and close them in reverse, because a child handle depends on its parent. */
typedef GC_ERROR(GC_CALLTYPE* PTLOpen)(TL_HANDLE* phTL);
typedef GC_ERROR(GC_CALLTYPE* PTLClose)(TL_HANDLE hTL);
typedef GC_ERROR(GC_CALLTYPE* PTLGetInfo)(TL_HANDLE hTL, TL_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer,
                                           size_t* piSize);
typedef GC_ERROR(GC_CALLTYPE* PTLGetNumInterfaces)(TL_HANDLE hTL, uint32_t* piNumIfaces);
typedef GC_ERROR(GC_CALLTYPE* PTLGetInterfaceID)(TL_HANDLE hTL, uint32_t iIndex, char* sID, size_t* piSize);
typedef GC_ERROR(GC_CALLTYPE* PTLGetInterfaceInfo)(TL_HANDLE hTL, const char* sIfaceID, INTERFACE_INFO_CMD iInfoCmd,
                                                    INFO_DATATYPE* piType, void* pBuffer, size_t* piSize);
typedef GC_ERROR(GC_CALLTYPE* PTLOpenInterface)(TL_HANDLE hTL, const char* sIfaceID, IF_HANDLE* phIface);
/* Refreshes the list that PTLGetNumInterfaces and PTLGetInterfaceID read. Call it first, then go
   through the indices from 0 to count minus 1; an index may name another interface after the next
   update, so keep the ID instead. */
typedef GC_ERROR(GC_CALLTYPE* PTLUpdateInterfaceList)(TL_HANDLE hTL, bool8_t* pbChanged, uint64_t iTimeout);

typedef GC_ERROR(GC_CALLTYPE* PIFClose)(IF_HANDLE hIface);
typedef GC_ERROR(GC_CALLTYPE* PIFGetInfo)(IF_HANDLE hIface, INTERFACE_INFO_CMD iInfoCmd, INFO_DATATYPE* piType,
                                           void* pBuffer, size_t* piSize);
typedef GC_ERROR(GC_CALLTYPE* PIFGetNumDevices)(IF_HANDLE hIface, uint32_t* piNumDevices);
typedef GC_ERROR(GC_CALLTYPE* PIFGetDeviceID)(IF_HANDLE hIface, uint32_t iIndex, char* sIDeviceID, size_t* piSize);
/* The same refresh for devices: without it a newly attached camera does not show up in
   PIFGetNumDevices. */
typedef GC_ERROR(GC_CALLTYPE* PIFUpdateDeviceList)(IF_HANDLE hIface, bool8_t* pbChanged, uint64_t iTimeout);
typedef GC_ERROR(GC_CALLTYPE* PIFGetDeviceInfo)(IF_HANDLE hIface, const char* sDeviceID, DEVICE_INFO_CMD iInfoCmd,
                                                 INFO_DATATYPE* piType, void* pBuffer, size_t* piSize);
typedef GC_ERROR(GC_CALLTYPE* PIFOpenDevice)(IF_HANDLE hIface, const char* sDeviceID, DEVICE_ACCESS_FLAGS iOpenFlags,
                                              DEV_HANDLE* phDevice);
typedef GC_ERROR(GC_CALLTYPE* PIFGetParentTL)(IF_HANDLE hIface, TL_HANDLE* phSystem);

/* Returns the port of the camera itself. Using the DEV_HANDLE as a port reaches the producer's
   local device module instead, which has its own registers and description. */
typedef GC_ERROR(GC_CALLTYPE* PDevGetPort)(DEV_HANDLE hDevice, PORT_HANDLE* phRemoteDevice);
typedef GC_ERROR(GC_CALLTYPE* PDevGetNumDataStreams)(DEV_HANDLE hDevice, uint32_t* piNumDataStreams);
typedef GC_ERROR(GC_CALLTYPE* PDevGetDataStreamID)(DEV_HANDLE hDevice, uint32_t iIndex, char* sDataStreamID,
                                                    size_t* piSize);
typedef GC_ERROR(GC_CALLTYPE* PDevOpenDataStream)(DEV_HANDLE hDevice, const char* sDataStreamID,
                                                   DS_HANDLE* phDataStream);
typedef GC_ERROR(GC_CALLTYPE* PDevGetInfo)(DEV_HANDLE hDevice, DEVICE_INFO_CMD iInfoCmd, INFO_DATATYPE* piType,
                                            void* pBuffer, size_t* piSize);
typedef GC_ERROR(GC_CALLTYPE* PDevClose)(DEV_HANDLE hDevice);
typedef GC_ERROR(GC_CALLTYPE* PDevGetParentIF)(DEV_HANDLE hDevice, IF_HANDLE* phIface);

/* The memory stays the caller's and must outlive the announcement, since the producer writes into
   it until the buffer is revoked. Announcing does not queue it; PDSQueueBuffer or PDSFlushQueue
   does that. */
typedef GC_ERROR(GC_CALLTYPE* PDSAnnounceBuffer)(DS_HANDLE hDataStream, void* pBuffer, size_t iSize, void* pPrivate,
                                                  BUFFER_HANDLE* phBuffer);
typedef GC_ERROR(GC_CALLTYPE* PDSAllocAndAnnounceBuffer)(DS_HANDLE hDataStream, size_t iSize, void* pPrivate,
                                                          BUFFER_HANDLE* phBuffer);
typedef GC_ERROR(GC_CALLTYPE* PDSFlushQueue)(DS_HANDLE hDataStream, ACQ_QUEUE_TYPE iOperation);
/* iNumToAcquire limits the number of frames; GENTL_INFINITE runs until PDSStopAcquisition. */
typedef GC_ERROR(GC_CALLTYPE* PDSStartAcquisition)(DS_HANDLE hDataStream, ACQ_START_FLAGS iStartFlags,
                                                    uint64_t iNumToAcquire);
typedef GC_ERROR(GC_CALLTYPE* PDSStopAcquisition)(DS_HANDLE hDataStream, ACQ_STOP_FLAGS iStopFlags);
typedef GC_ERROR(GC_CALLTYPE* PDSGetInfo)(DS_HANDLE hDataStream, STREAM_INFO_CMD iInfoCmd, INFO_DATATYPE* piType,
                                           void* pBuffer, size_t* piSize);
typedef GC_ERROR(GC_CALLTYPE* PDSGetBufferID)(DS_HANDLE hDataStream, uint32_t iIndex, BUFFER_HANDLE* phBuffer);
typedef GC_ERROR(GC_CALLTYPE* PDSClose)(DS_HANDLE hDataStream);
/* Hands back the memory pointer and the private word so the caller can free its own. For a buffer
   from PDSAllocAndAnnounceBuffer the memory belongs to the producer, and the pointer comes back
   null. */
typedef GC_ERROR(GC_CALLTYPE* PDSRevokeBuffer)(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, void** pBuffer,
                                                void** pPrivate);
typedef GC_ERROR(GC_CALLTYPE* PDSQueueBuffer)(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer);
typedef GC_ERROR(GC_CALLTYPE* PDSGetBufferInfo)(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer,
                                                 BUFFER_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer,
                                                 size_t* piSize);
/* piNumChunks counts array entries, not bytes. With a null pChunkData it returns the number
   needed, after which the call is repeated with an array of that length. */
typedef GC_ERROR(GC_CALLTYPE* PDSGetBufferChunkData)(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer,
                                                      SINGLE_CHUNK_DATA* pChunkData, size_t* piNumChunks);
typedef GC_ERROR(GC_CALLTYPE* PDSGetParentDev)(DS_HANDLE hDataStream, DEV_HANDLE* phDevice);

/* GenTL 1.5 */
typedef GC_ERROR(GC_CALLTYPE* PDSGetNumBufferParts)(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer,
                                                     uint32_t* piNumParts);
typedef GC_ERROR(GC_CALLTYPE* PDSGetBufferPartInfo)(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, uint32_t iPartIndex,
                                                     BUFFER_PART_INFO_CMD iInfoCmd, INFO_DATATYPE* piType,
                                                     void* pBuffer, size_t* piSize);

/* GenTL 1.6 */
typedef GC_ERROR(GC_CALLTYPE* PDSAnnounceCompositeBuffer)(DS_HANDLE hDataStream, size_t iNumSegments,
                                                           void** ppSegments, size_t* piSizes, void* pPrivate,
                                                           BUFFER_HANDLE* phBuffer);
/* iNumInfos is passed by value, unlike the count of the stacked port calls, so no number of
   successes comes back. Look at iResult in each entry before using its buffer. */
typedef GC_ERROR(GC_CALLTYPE* PDSGetBufferInfoStacked)(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer,
                                                        DS_BUFFER_INFO_STACKED* pInfoStacked, size_t iNumInfos);
typedef GC_ERROR(GC_CALLTYPE* PDSGetBufferPartInfoStacked)(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer,
                                                            DS_BUFFER_PART_INFO_STACKED* pInfoStacked,
                                                            size_t iNumInfos);
typedef GC_ERROR(GC_CALLTYPE* PDSGetNumFlows)(DS_HANDLE hDataStream, uint32_t* piNumFlows);
/* Valid flow indices run from 0 to the count from PDSGetNumFlows minus 1; FLOW_INFO_SIZE gives the
   size for one flow. */
typedef GC_ERROR(GC_CALLTYPE* PDSGetFlowInfo)(DS_HANDLE hDataStream, uint32_t iFlowIndex, FLOW_INFO_CMD iInfoCmd,
                                               INFO_DATATYPE* piType, void* pBuffer, size_t* piSize);
typedef GC_ERROR(GC_CALLTYPE* PDSGetNumBufferSegments)(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer,
                                                        uint32_t* piNumSegments);
/* Combines a segment index below the count from PDSGetNumBufferSegments with SEGMENT_INFO_BASE or
   SEGMENT_INFO_SIZE, so describing one segment fully takes two calls. */
typedef GC_ERROR(GC_CALLTYPE* PDSGetBufferSegmentInfo)(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer,
                                                        uint32_t iSegmentIndex, SEGMENT_INFO_CMD iInfoCmd,
                                                        INFO_DATATYPE* piType, void* pBuffer, size_t* piSize);

#ifdef __cplusplus
}
#endif

#endif /* LORIX_GENTL_H */
