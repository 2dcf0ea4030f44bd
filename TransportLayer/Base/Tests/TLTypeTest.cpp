/*
 * Checks how the transport layer type numbers 0 to 11 map to names, with larger ones refused, and
 * how a pixel format code yields its bits per pixel.
 */
#include "KPX/TransportLayer/Base/Exception.h"
#include "KPX/TransportLayer/Base/PixelFormat.h"
#include "KPX/TransportLayer/Base/TLType.h"

#include <gtest/gtest.h>

#include "CodeOf.h"

using namespace KPX::TransportLayer::Base;

TEST(TLType, NamesAndRange)
{
    const char* names[] = {"Mixed", "Custom", "GEV", "CL", "IIDC", "UVC", "CXP", "CLHS", "U3V", "Ethernet", "PCI", "CSI-2"};
    for (std::uint32_t i = 0; i < 12; ++i)
        EXPECT_EQ(names[i], TLTypeToString(i));
    for (std::uint32_t type : {12u, 0xFFFFFFFFu}) {
        std::string message;
        EXPECT_EQ(GC_ERR_INVALID_PARAMETER, KpxTest::CodeOf([type] { TLTypeToString(type); }, &message));
        EXPECT_EQ("Invalid TL type passed.", message);
    }
}

TEST(PixelFormat, BitsPerPixel)
{
    // The expected bits are the code's bits 16 to 23: 0x02180014 has 0x18 there, which is 24.
    const struct {
        std::uint32_t code, bits;
    } cases[] = {{0x01080001, 8}, {0x02180014, 24}, {0x010C0006, 12}, {0x0110002E, 16}, {0, 0}, {0xFFFFFFFF, 255}};
    for (const auto& c : cases)
        EXPECT_EQ(c.bits, PixelFormatBitsPerPixel(c.code)) << std::hex << c.code;
}
