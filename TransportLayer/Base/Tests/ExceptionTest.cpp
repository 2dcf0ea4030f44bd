/*
 * Checks how an error code becomes a name and then part of an exception's full text. The first
 * test feeds codes straight to the static lookup. The others build exceptions and compare message,
 * code and combined string, also through a reference to the base class, and finally through a copy
 * of a derived object.
 */
#include "KPX/TransportLayer/Base/Exception.h"

#include <gtest/gtest.h>

#include <string>

using KPX::TransportLayer::Base::Exception;

TEST(BaseException, ErrorNameTable)
{
    // The last row probes the neighbours of the known codes: -1000 and -1023 lie just outside the
    // run from -1001 to -1022, so the lookup has to answer "Unknown" there.
    const struct {
        GC_ERROR code;
        const char* name;
    } cases[] = {
        {0, "Success"}, {-1001, "Error"}, {-1002, "Not Initialized"}, {-1003, "Not Implemented"},
        {-1004, "Resource In Use"}, {-1005, "Access Denied"}, {-1006, "Invalid Handle"}, {-1007, "Invalid ID"},
        {-1008, "No Data"}, {-1009, "Invalid Parameter"}, {-1010, "IO"}, {-1011, "Timeout"}, {-1012, "Abort"},
        {-1013, "Invalid Buffer"}, {-1014, "Not Available"}, {-1015, "Invalid Address"},
        {-1016, "Buffer too small"}, {-1017, "Invalid Index"}, {-1018, "Parsing Chunk Data"},
        {-1019, "Invalid Value"}, {-1020, "Resource Exhausted"}, {-1021, "Out of Memory"}, {-1022, "Busy"},
        {-10000, "Cancelled"}, {-10001, "Size Mismatch"},
        {-1023, "Unknown"}, {-1000, "Unknown"}, {1, "Unknown"}, {-10002, "Unknown"}, {-9999, "Unknown"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(c.name, Exception::GetErrorName(c.code)) << c.code;
}

TEST(BaseException, TextAndCode)
{
    const Exception e("Invalid handle passed.", GC_ERR_INVALID_HANDLE);
    EXPECT_EQ("Invalid handle passed. - Error: Invalid Handle (-1006)", e.ToString());
    EXPECT_EQ("Invalid handle passed.", e.GetMessage());
    EXPECT_EQ(GC_ERR_INVALID_HANDLE, e.GetErrorCode());

    // Caught as the base library's exception, the full text is still there.
    try {
        throw Exception("Buffer too small.", GC_ERR_BUFFER_TOO_SMALL);
    } catch (const KPX::System::Exception& caught) {
        EXPECT_EQ("Buffer too small. - Error: Buffer too small (-1016)", caught.ToString());
    }
}

namespace {

class Derived : public Exception
{
public:
    // The system exception is a virtual base, so the most derived class has to construct it
    // itself.
    Derived() : KPX::System::Exception("derived"), Exception("derived", GC_ERR_ERROR) {}
    GC_ERROR GetErrorCode() const override { return GC_ERR_BUSY; }
};

} // namespace

TEST(BaseException, CopyKeepsMessageAndMemberOnly)
{
    const Derived derived;
    EXPECT_EQ("derived - Error: Busy (-1022)", derived.ToString());
    // The copy is a plain Exception, so the override is gone and the stored -1001 shows again.
    const Exception copy(derived);
    EXPECT_EQ(GC_ERR_ERROR, copy.GetErrorCode());
    EXPECT_EQ("derived - Error: Error (-1001)", copy.ToString());
}
