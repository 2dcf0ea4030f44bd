/*
 * LrxImageTransform: pixel-format conversion, demosaicing and colour correction
 * of camera images held in the caller's memory.
 *
 * Contract shared by every function:
 * - The result is an LrxErrorType code: 0 on success, a negative code otherwise.
 * - Pointers must not be null unless a function calls them optional; a null
 *   pointer gives LrxErrorInvalidParameter before anything is written.
 * - Every LrxImage passed in must have Size set to sizeof(LrxImage) (56);
 *   any other value gives LrxErrorInvalidStructSize before any other field
 *   is read.
 * - The library allocates no image memory for the caller and never keeps a
 *   pointer after a call returns: Data buffers stay the caller's. Source
 *   buffers are only read, destination buffers only written.
 * - No function takes a lock or keeps per-call state; calls on different
 *   records and buffers may run on any threads at once. Two calls must not
 *   write the same destination record or buffer at the same time.
 */
#ifndef LRX_IMAGE_TRANSFORM_H
#define LRX_IMAGE_TRANSFORM_H

#include <stdint.h>

#if defined(__GNUC__)
#define LRX_IMGTF_API __attribute__((visibility("default")))
#else
#define LRX_IMGTF_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Result of every function; one of the LrxError... values below. The codes
 * mean the same in every Lorix C library; a program may include this header
 * together with a camera library's. */
#ifndef LRX_ERROR_CODES_BASE_DEFINED
#define LRX_ERROR_CODES_BASE_DEFINED
typedef int32_t LrxErrorType;
enum LrxErrorCodes {
    LrxErrorSuccess = 0,
    LrxErrorUnexpectedFault = -1,
    LrxErrorNotStarted = -2,
    LrxErrorNotFound = -3,
    LrxErrorInvalidHandle = -4,
    LrxErrorDeviceNotOpen = -5,
    LrxErrorInvalidAccess = -6,
    LrxErrorInvalidParameter = -7,
    LrxErrorInvalidStructSize = -8,
    LrxErrorMoreData = -9,
    LrxErrorWrongType = -10,
    LrxErrorInvalidValue = -11,
    LrxErrorTimeout = -12,
    LrxErrorOther = -13,
    LrxErrorResources = -14,
    LrxErrorInvalidCall = -15,
    LrxErrorNoTransportLayers = -16,
    LrxErrorNotImplemented = -17,
    LrxErrorNotSupported = -18
};
#endif

/* Values of LrxPixelInfo.PixelLayout. */
enum LrxPixelLayout {
    LrxPixelLayoutMono = 0,
    LrxPixelLayoutMonoPacked = 1, /* two 12-bit pixels in three bytes */
    LrxPixelLayoutRaw = 2,        /* Bayer mosaic, 8 bits or a 16-bit word */
    LrxPixelLayoutRawPacked = 3,  /* Bayer mosaic packed like layout 1 */
    LrxPixelLayoutRgb = 4,
    LrxPixelLayoutBgr = 5,
    LrxPixelLayoutRgba = 6,
    LrxPixelLayoutBgra = 7,
    LrxPixelLayoutYuv411 = 8,         /* U, Y, Y, V, Y, Y */
    LrxPixelLayoutYuv411_Yyuyyv = 9,  /* Y, Y, U, Y, Y, V */
    LrxPixelLayoutYuv422 = 10,        /* U, Y, V, Y */
    LrxPixelLayoutYuv422_Yuyv = 11,   /* Y, U, Y, V */
    LrxPixelLayoutYuv444 = 12,        /* U, Y, V */
    LrxPixelLayoutYuv444_Yuv = 13,    /* Y, U, V */
    LrxPixelLayoutMonoLsbPacked = 14, /* Mono10p, Mono12p */
    LrxPixelLayoutRawLsbPacked = 16   /* BayerXX10p, BayerXX12p */
};

/* Values of LrxPixelInfo.BayerPattern: colours of the top-left 2x2 cell. */
enum LrxBayerPattern {
    LrxBayerPatternRG = 0,
    LrxBayerPatternGB = 1,
    LrxBayerPatternGR = 2,
    LrxBayerPatternBG = 3,
    LrxBayerPatternNone = 255
};

/* Values of LrxPixelInfo.ColorStandard. */
enum LrxColorStandard {
    LrxColorStandardRec601 = 0,
    LrxColorStandardRec709 = 1,
    LrxColorStandardRec601Mono = 2
};

/* Values of LrxTransformInfo.TransformType. */
enum LrxTransformType {
    LrxTransformTypeDebayerMode = 1,
    LrxTransformTypeColorCorrectionMatrix = 2,
    LrxTransformTypeGammaCorrection = 3
};

/* Values of LrxTransformInfo.Parameter.DebayerMode. */
enum LrxDebayerMode {
    LrxDebayerMode2x2 = 0,
    LrxDebayerMode3x3 = 1,
    LrxDebayerModeLcaa = 2,
    LrxDebayerModeLcaaV = 3,
    LrxDebayerModeYuv422 = 4
};

typedef struct LrxPixelInfo
{
    uint32_t BitsPerPixel;  /* storage bits of one pixel */
    uint32_t BitsUsed;      /* bits carrying data (sum over channels for colour) */
    uint32_t Alignment;     /* 1: used bits at the least significant end, 0: at the top */
    uint32_t Endianness;    /* 0 little-endian, 1 big-endian */
    uint32_t PixelLayout;   /* LrxPixelLayout */
    uint32_t BayerPattern;  /* LrxBayerPattern */
    uint32_t ColorStandard; /* LrxColorStandard */
} LrxPixelInfo;

typedef struct LrxImageInfo
{
    uint32_t Width;
    uint32_t Height;
    uint32_t Stride; /* pixels per row; rows are always dense, so equal to Width */
    LrxPixelInfo PixelInfo;
} LrxImageInfo;

typedef struct LrxImage
{
    uint32_t Size; /* sizeof(LrxImage), set by the caller */
    void* Data;    /* the caller's pixel buffer; no setter touches it */
    LrxImageInfo ImageInfo;
} LrxImage;

typedef struct LrxTransformInfo
{
    uint32_t TransformType; /* LrxTransformType */
    union {
        uint32_t DebayerMode; /* LrxDebayerMode */
        float Matrix[9];      /* row 0 yields red, row 1 green, row 2 blue */
        float Gamma;          /* accepted, never applied */
    } Parameter;
} LrxTransformInfo;

/* Twelve flags, each 0 or 1, for processor technologies the library uses. */
typedef struct LrxTechnoInfo
{
    uint8_t Flags[12];
} LrxTechnoInfo;

/* Writes the library version word. */
LRX_IMGTF_API LrxErrorType LrxGetImageTransformVersion(uint32_t* value);

/* Reports the processor technologies used (all flags 0 in this library). */
LRX_IMGTF_API LrxErrorType LrxGetTechnoInfo(LrxTechnoInfo* technoInfo);

/* Copies the text of errorCode into info. A text longer than maxInfoLength - 1
 * is cut to maxInfoLength characters without a terminator and gives
 * LrxErrorMoreData. An unknown code writes the terminated (possibly cut) text
 * "return code not found" and gives LrxErrorInvalidParameter. */
LRX_IMGTF_API LrxErrorType LrxGetErrorInfo(LrxErrorType errorCode, char* info, uint32_t maxInfoLength);

/* Copies a build information string (0 configuration and architecture,
 * 1 architecture, 2 configuration, others empty); always terminated, silently
 * cut to the buffer; nothing is written when maxInfoLength is 0. */
LRX_IMGTF_API LrxErrorType LrxGetApiInfoString(uint32_t infoType, char* info, uint32_t maxInfoLength);

/* Parameter setters: write the type word and its value, nothing else. */
LRX_IMGTF_API LrxErrorType LrxSetDebayerMode(uint32_t debayerMode, LrxTransformInfo* transformInfo);
LRX_IMGTF_API LrxErrorType LrxSetColorCorrectionMatrix3x3(const float* matrix,
                                                          LrxTransformInfo* transformInfo);
LRX_IMGTF_API LrxErrorType LrxSetGammaCorrection(float gamma, LrxTransformInfo* transformInfo);

/* Image description setters: write Width, Height, Stride and PixelInfo, never
 * Size or Data. In the last two, bitsPerPixel is the size of one channel of the
 * output: 8 or 16 (any other value gives -17), whatever the number of
 * channels the output layout has. */
LRX_IMGTF_API LrxErrorType LrxSetImageInfoFromPixelFormat(uint32_t pixelFormat, uint32_t width,
                                                          uint32_t height, LrxImage* image);
LRX_IMGTF_API LrxErrorType LrxSetImageInfoFromString(const char* imageFormat, uint32_t width, uint32_t height,
                                                     LrxImage* image);
LRX_IMGTF_API LrxErrorType LrxSetImageInfoFromInputParameters(uint32_t inputPixelFormat, uint32_t width,
                                                              uint32_t height, uint32_t outputPixelLayout,
                                                              uint32_t bitsPerPixel, LrxImage* outputImage);
LRX_IMGTF_API LrxErrorType LrxSetImageInfoFromInputImage(const LrxImage* inputImage,
                                                         uint32_t outputPixelLayout, uint32_t bitsPerPixel,
                                                         LrxImage* outputImage);

/* Converts the pixels of source into the format of destination. parameters
 * (optional) points to parameterCount records. Both Data buffers must hold
 * Width x Height pixels of their format; an image of width or height 0 gives
 * -7 whatever its format. */
LRX_IMGTF_API LrxErrorType LrxImageTransform(const LrxImage* source, LrxImage* destination,
                                             const LrxTransformInfo* parameters, uint32_t parameterCount);

#ifdef __cplusplus
}
#endif

#endif /* LRX_IMAGE_TRANSFORM_H */
