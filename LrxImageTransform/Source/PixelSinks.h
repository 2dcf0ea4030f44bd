// Writers of one pixel into a target buffer, one per destination code of the
// 8-bit targets and the 16-bit grey targets. Converters pick one at run time
// with WithPixelSink and get a loop specialised for it. A sink never writes
// the fourth (alpha) byte of a 4-byte pixel.
#pragma once

#include "ByteOrder.h"
#include "DestinationCode.h"
#include "Luminance.h"
#include "YuvPixel.h"

#include <cstdint>

namespace lrx::imgtf {

struct SinkMono8
{
    static constexpr bool kRec709 = false;
    static constexpr uint32_t kBytes = 1;
    static void Put(uint8_t* p, Rgb8 c) { p[0] = LumaRec601(c.r, c.g, c.b); }
    static void PutGrey(uint8_t* p, uint8_t v) { p[0] = v; }
};

struct SinkMono8Rec709
{
    static constexpr bool kRec709 = true;
    static constexpr uint32_t kBytes = 1;
    static void Put(uint8_t* p, Rgb8 c) { p[0] = LumaRec709(c.r, c.g, c.b); }
    static void PutGrey(uint8_t* p, uint8_t v) { p[0] = v; }
};

struct SinkBgr8
{
    static constexpr uint32_t kBytes = 3;
    static constexpr bool kRedFirst = false;
    static void Put(uint8_t* p, Rgb8 c)
    {
        p[0] = c.b;
        p[1] = c.g;
        p[2] = c.r;
    }
    static void PutGrey(uint8_t* p, uint8_t v) { p[0] = p[1] = p[2] = v; }
};

struct SinkRgb8
{
    static constexpr uint32_t kBytes = 3;
    static constexpr bool kRedFirst = true;
    static void Put(uint8_t* p, Rgb8 c)
    {
        p[0] = c.r;
        p[1] = c.g;
        p[2] = c.b;
    }
    static void PutGrey(uint8_t* p, uint8_t v) { p[0] = p[1] = p[2] = v; }
};

struct SinkBgra8 : SinkBgr8
{
    static constexpr uint32_t kBytes = 4;
};

struct SinkRgba8 : SinkRgb8
{
    static constexpr uint32_t kBytes = 4;
};

// Grey value 0..255 in a little-endian word, not scaled.
struct SinkMono16
{
    static constexpr bool kRec709 = false;
    static constexpr uint32_t kBytes = 2;
    static void Put(uint8_t* p, Rgb8 c) { StoreLe16(p, LumaRec601(c.r, c.g, c.b)); }
    static void PutGrey(uint8_t* p, uint8_t v) { StoreLe16(p, v); }
};

struct SinkMono16Rec709
{
    static constexpr bool kRec709 = true;
    static constexpr uint32_t kBytes = 2;
    static void Put(uint8_t* p, Rgb8 c) { StoreLe16(p, LumaRec709(c.r, c.g, c.b)); }
    static void PutGrey(uint8_t* p, uint8_t v) { StoreLe16(p, v); }
};

// Calls body(Sink{}) with the sink of an 8-bit target (codes 0..5) and returns
// its result; any other code gives LrxErrorNotImplemented without calling body.
template <typename Body> LrxErrorType WithPixelSink(uint32_t code, Body&& body)
{
    switch (code) {
    case kDestMono8:
        return body(SinkMono8{});
    case kDestBgr8:
        return body(SinkBgr8{});
    case kDestBgra8:
        return body(SinkBgra8{});
    case kDestRgb8:
        return body(SinkRgb8{});
    case kDestRgba8:
        return body(SinkRgba8{});
    case kDestMono8Rec709:
        return body(SinkMono8Rec709{});
    default:
        return LrxErrorNotImplemented;
    }
}

} // namespace lrx::imgtf
