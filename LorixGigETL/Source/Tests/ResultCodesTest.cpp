/*
 * Checks how internal result codes turn into GenTL codes and which text belongs to a GenTL code.
 */
#include "ResultCodes.h"

#include <gtest/gtest.h>

namespace {

TEST(MapResult, InternalCodesMapToGenTLCodes)
{
    // Indexed by internal code: 5 becomes -1007, and codes without a counterpart of their own
    // become -1001.
    const int32_t expected[23] = {0,     -1001, -1001, -1001, -1001, -1007, -1011, -1001,
                                  -1003, -1001, -1001, -1014, -1001, -1022, -1001, -1017,
                                  -1001, -1001, -1016, -1001, -1001, -1015, -1001};
    for (int32_t code = 0; code <= 22; ++code)
        EXPECT_EQ(gige::MapResult(code), expected[code]) << "internal code " << code;
    EXPECT_EQ(gige::MapResult(1000), -1001);
    // Negative codes are in GenTL form already and pass through unchanged.
    EXPECT_EQ(gige::MapResult(-1006), -1006);
    EXPECT_EQ(gige::MapResult(-10000), -10000);
}

TEST(ErrorText, KnownAndUnknownCodes)
{
    EXPECT_STREQ(gige::ErrorText(0), "No error occurred");
    EXPECT_STREQ(gige::ErrorText(-1002), "Module not initialized");
    EXPECT_STREQ(gige::ErrorText(-10001), "Buffer too small to fit frame");
    EXPECT_STREQ(gige::ErrorText(-1023), "Unknown error code");
    // Internal codes have no text here; they must go through MapResult first.
    EXPECT_STREQ(gige::ErrorText(5), "Unknown error code");
}

} // namespace
