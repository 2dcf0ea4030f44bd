// Public record layouts and the error mapping of LorixC.
#include "ErrorMapping.h"
#include "LorixC.h"

#include <gtest/gtest.h>

#include <cstddef>

// Pins the byte layout of the public records at compile time, then checks at run time how MapError
// translates codes and that C and C++ agree on the frame size. A moved, widened or newly padded
// field stops the build here, before an application built against the earlier layout could misread
// a record. The run-time part is a table of code pairs and one call into a C source file.
static_assert(sizeof(LrxVersionInfo) == 12);
static_assert(sizeof(LrxCameraInfo) == 48);
static_assert(offsetof(LrxCameraInfo, allowedAccess) == 32);
static_assert(offsetof(LrxCameraInfo, interfaceId) == 40);
static_assert(sizeof(LrxInterfaceInfo) == 40);
static_assert(offsetof(LrxInterfaceInfo, interfaceName) == 16);
static_assert(offsetof(LrxInterfaceInfo, allowedAccess) == 32);
static_assert(sizeof(LrxFeatureInfo) == 96);
static_assert(offsetof(LrxFeatureInfo, category) == 16);
static_assert(offsetof(LrxFeatureInfo, pollingTime) == 32);
static_assert(offsetof(LrxFeatureInfo, unit) == 40);
static_assert(offsetof(LrxFeatureInfo, visibility) == 56);
static_assert(offsetof(LrxFeatureInfo, tooltip) == 64);
static_assert(offsetof(LrxFeatureInfo, nameSpace) == 80);
static_assert(offsetof(LrxFeatureInfo, streamable) == 88);
static_assert(offsetof(LrxFeatureInfo, selectsOthers) == 90);
static_assert(sizeof(LrxFeatureEnumEntry) == 56);
static_assert(offsetof(LrxFeatureEnumEntry, visibility) == 16);
static_assert(offsetof(LrxFeatureEnumEntry, tooltip) == 24);
static_assert(offsetof(LrxFeatureEnumEntry, value) == 48);
// The frame ends at 104 and timestamp starts at 96, so the last eight bytes are taken and a field
// added behind them changes the size.
static_assert(sizeof(LrxFrame) == 104);
static_assert(offsetof(LrxFrame, bufferSize) == 8);
static_assert(offsetof(LrxFrame, userData) == 12);
static_assert(offsetof(LrxFrame, status) == 48);
static_assert(offsetof(LrxFrame, filledFields) == 52);
static_assert(offsetof(LrxFrame, imageSize) == 56);
static_assert(offsetof(LrxFrame, chunkDataSize) == 60);
static_assert(offsetof(LrxFrame, pixelFormat) == 64);
static_assert(offsetof(LrxFrame, offsetY) == 80);
static_assert(offsetof(LrxFrame, frameId) == 88);
static_assert(offsetof(LrxFrame, timestamp) == 96);
// Save and load take this size from the caller: 12 passes, while 11 is answered with
// LrxErrorInvalidStructSize.
static_assert(sizeof(LrxFeaturePersistSettings) == 12);

namespace {

// Codes such as 0, -7 and -1000 pass unchanged, several share one result (-1004, -1005 and -1014
// all give -6), and unknown ones fall to -13. The neighbours of mapped codes are tried too: -9999
// and -10001 around -10000, 104 and 109 around 105 to 108.
TEST(MapError, MapsEveryKindOfCode)
{
    const struct {
        int32_t code;
        LrxErrorType expected;
    } cases[] = {
        {0, 0},        {-7, -7},       {-1000, -1000}, {-1001, -13},  {-1002, -1},  {-1003, -1},
        {-1004, -6},   {-1005, -6},    {-1014, -6},    {-1006, -4},   {-1007, -3},  {-1008, -13},
        {-1009, -7},   {-1017, -7},    {-1010, -20},   {-1011, -12},  {-1012, -19}, {-10000, -19},
        {-1013, -9},   {-1016, -9},    {-1015, -13},   {-1018, -13},  {-1019, -11}, {-1020, -14},
        {-1021, -14},  {-1022, -13},   {-10001, -13},  {-9999, -13},  {1, -13},     {2, -14},
        {3, -14},      {4, -1},        {5, -3},        {6, -12},      {7, -13},     {8, -17},
        {9, -11},      {10, -11},      {11, -19},      {12, -1},      {13, -13},    {14, -13},
        {15, -11},     {16, -19},      {17, -13},      {18, -9},      {19, -13},    {104, -13},
        {105, -10},    {106, -6},      {107, -6},      {108, -6},     {109, -13},   {INT32_MAX, -13},
        {INT32_MIN, -13},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lrx::MapError(c.code), c.expected) << "code " << c.code;
}

}  // namespace

// Declared by hand with C linkage, so this signature must be kept equal to the definition in the C
// file; the linker does not compare the types.
extern "C" unsigned LorixCFrameSizeFromC(void);

// The assertions above hold for the C++ compiler alone; here the C compiler's own sizeof is
// compared with it.
TEST(PublicHeader, CAndCxxAgreeOnTheFrameRecord)
{
    EXPECT_EQ(LorixCFrameSizeFromC(), sizeof(LrxFrame));
}
