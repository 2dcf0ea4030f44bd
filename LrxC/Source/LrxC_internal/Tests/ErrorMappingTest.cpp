/*
 * Checks how GenTL codes and internal codes are turned into public API codes. Each table row goes
 * through both MapResultCode and ToApiCode, which must agree on these inputs. ToApiCode is also
 * given codes that are already API codes, and those must come back as they are.
 */
#include "ErrorMapping.h"
#include "LrxC.h"

#include <gtest/gtest.h>

namespace {

struct tCase
{
    int32_t code;
    int32_t api;
};

TEST(ErrorMapping, GenTLAndInternalCodesMapThroughTheOneTable)
{
    // Several inputs may share one answer: -1013 and -1016 both become LrxErrorMoreData, so the
    // input cannot be recovered from the API code. Values past the known ranges, such as -1023 and
    // the two int32_t extremes, give LrxErrorUnknown.
    const tCase cases[] = {
        {0, 0},
        // GenTL codes, GC_ERR_ERROR to GC_ERR_BUSY, and beyond.
        {-1001, LrxErrorGenTLUnspecified}, {-1002, LrxErrorNotInitialized}, {-1003, LrxErrorNotImplemented},
        {-1004, LrxErrorInUse}, {-1005, LrxErrorInvalidAccess}, {-1006, LrxErrorInvalidHandle},
        {-1007, LrxErrorNotFound}, {-1008, LrxErrorNoData}, {-1009, LrxErrorInvalidParameter},
        {-1010, LrxErrorIO}, {-1011, LrxErrorTimeout}, {-1012, LrxErrorAborted}, {-1013, LrxErrorMoreData},
        {-1014, LrxErrorNotAvailable}, {-1015, LrxErrorInvalidAddress}, {-1016, LrxErrorMoreData},
        {-1017, LrxErrorInvalidParameter}, {-1018, LrxErrorParsingChunkData}, {-1019, LrxErrorInvalidValue},
        {-1020, LrxErrorResources}, {-1021, LrxErrorResources}, {-1022, LrxErrorBusy},
        {-1023, LrxErrorUnknown}, {-10000, LrxErrorUnknown}, {INT32_MIN, LrxErrorUnknown},
        // Internal codes.
        {1, LrxErrorUnknown}, {2, LrxErrorResources}, {3, LrxErrorResources}, {4, LrxErrorUnexpectedFault},
        {12, LrxErrorUnexpectedFault}, {5, LrxErrorNotFound}, {6, LrxErrorTimeout}, {7, LrxErrorLoadFailed},
        {8, LrxErrorNotImplemented}, {9, LrxErrorInvalidValue}, {10, LrxErrorInvalidValue},
        {15, LrxErrorInvalidValue}, {11, LrxErrorAborted}, {16, LrxErrorAborted}, {13, LrxErrorInUse},
        {14, LrxErrorOther}, {17, LrxErrorAlready}, {18, LrxErrorMoreData}, {19, LrxErrorUnknown},
        {22, LrxErrorUnknown}, {23, LrxErrorXml}, {24, LrxErrorUnknown}, {99, LrxErrorUnknown},
        {100, LrxErrorNotInitialized}, {101, LrxErrorXml}, {103, LrxErrorXml}, {104, LrxErrorWrongType},
        {105, LrxErrorInvalidAccess}, {107, LrxErrorInvalidAccess}, {108, LrxErrorUnknown},
        {201, LrxErrorUnknown}, {202, LrxErrorNoTransportLayers}, {203, LrxErrorTlNotLoaded},
        {204, LrxErrorUnknown}, {INT32_MAX, LrxErrorUnknown},
    };
    for (const tCase& c : cases) {
        EXPECT_EQ(lrx::MapResultCode(c.code), c.api) << c.code;
        EXPECT_EQ(lrx::ToApiCode(c.code), c.api) << c.code;
    }
}

TEST(ErrorMapping, ApiCodesPassUnchanged)
{
    // -1000 is the edge: it passes through, while -1001, one lower, is the first GenTL code and is
    // mapped in the table above.
    for (int32_t code : {-1, -2, -15, -29, -41, -999, -1000})
        EXPECT_EQ(lrx::ToApiCode(code), code);
}

} // namespace
