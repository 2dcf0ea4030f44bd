// Byte layouts of the public records, which applications rely on at the level of bytes.
#include "LrxC.h"

#include <gtest/gtest.h>

#include <cstddef>

// Pins the sizes and field offsets of the public records at compile time, so a moved field stops
// the build instead of failing a test. The single runtime test compares the C++ size of LrxFrame
// with the one a C source file returns through the function declared here, whose C linkage lets
// both languages share one symbol.
extern "C" unsigned LrxCFrameSizeFromC(void);

// The message is put together from the arguments, so a wrong offset of width in LrxFrame is
// reported as "LrxFrame.width".
#define LRX_AT(record, field, offset) static_assert(offsetof(record, field) == (offset), #record "." #field)

static_assert(sizeof(LrxFeatureInfo) == 88);
LRX_AT(LrxFeatureInfo, category, 8);
LRX_AT(LrxFeatureInfo, featureNamespace, 40);
LRX_AT(LrxFeatureInfo, representation, 56);
LRX_AT(LrxFeatureInfo, dataType, 64);
LRX_AT(LrxFeatureInfo, flags, 68);
LRX_AT(LrxFeatureInfo, pollingTime, 72);
LRX_AT(LrxFeatureInfo, visibility, 76);
LRX_AT(LrxFeatureInfo, isStreamable, 80);
// One byte after isStreamable, so that flag takes a single byte; the record size of 88 is the next
// multiple of 8 and includes padding.
LRX_AT(LrxFeatureInfo, hasSelectedFeatures, 81);

static_assert(sizeof(LrxFeatureEnumEntry) == 56);
LRX_AT(LrxFeatureEnumEntry, description, 24);
LRX_AT(LrxFeatureEnumEntry, intValue, 32);
LRX_AT(LrxFeatureEnumEntry, featureNamespace, 40);
LRX_AT(LrxFeatureEnumEntry, visibility, 48);

static_assert(sizeof(LrxCameraInfo) == 80);
LRX_AT(LrxCameraInfo, serialNumber, 32);
LRX_AT(LrxCameraInfo, transportLayerHandle, 40);
LRX_AT(LrxCameraInfo, interfaceHandle, 48);
LRX_AT(LrxCameraInfo, localDeviceHandle, 56);
LRX_AT(LrxCameraInfo, streamHandles, 64);
LRX_AT(LrxCameraInfo, streamCount, 72);
LRX_AT(LrxCameraInfo, permittedAccess, 76);

static_assert(sizeof(LrxTransportLayerInfo) == 64);
LRX_AT(LrxTransportLayerInfo, path, 40);
LRX_AT(LrxTransportLayerInfo, transportLayerHandle, 48);
LRX_AT(LrxTransportLayerInfo, type, 56);

static_assert(sizeof(LrxInterfaceInfo) == 40);
LRX_AT(LrxInterfaceInfo, interfaceHandle, 16);
LRX_AT(LrxInterfaceInfo, transportLayerHandle, 24);
LRX_AT(LrxInterfaceInfo, interfaceType, 32);

// The last field starts at 108, and the size of 112 counts the padding behind it, which matters to
// applications that keep frames in arrays.
static_assert(sizeof(LrxFrame) == 112);
LRX_AT(LrxFrame, bufferSize, 8);
LRX_AT(LrxFrame, context, 16);
LRX_AT(LrxFrame, receiveStatus, 48);
LRX_AT(LrxFrame, frameId, 56);
LRX_AT(LrxFrame, timestamp, 64);
LRX_AT(LrxFrame, imageData, 72);
LRX_AT(LrxFrame, receiveFlags, 80);
LRX_AT(LrxFrame, pixelFormat, 84);
LRX_AT(LrxFrame, width, 88);
LRX_AT(LrxFrame, height, 92);
LRX_AT(LrxFrame, offsetX, 96);
LRX_AT(LrxFrame, offsetY, 100);
LRX_AT(LrxFrame, payloadType, 104);
LRX_AT(LrxFrame, chunkDataPresent, 108);

static_assert(sizeof(LrxVersionInfo) == 12);
LRX_AT(LrxVersionInfo, minor, 4);
LRX_AT(LrxVersionInfo, patch, 8);

static_assert(sizeof(LrxFeaturePersistSettings) == 16);
LRX_AT(LrxFeaturePersistSettings, maxIterations, 8);
LRX_AT(LrxFeaturePersistSettings, loggingLevel, 12);

static_assert(sizeof(LrxHandle) == 8 && sizeof(LrxErrorType) == 4 && sizeof(LrxBool) == 1);

TEST(Records, CAndCxxAgreeOnTheFrameLayout)
{
    EXPECT_EQ(LrxCFrameSizeFromC(), sizeof(LrxFrame));
}
