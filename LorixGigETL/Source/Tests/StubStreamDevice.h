// A device module stand-in for stream tests without a camera: every camera
// register reads 0 except the packet size (0xFFFF with the do-not-fragment
// bit), writes succeed, nothing is resent.
#pragma once

#include "StreamDevice.h"

namespace gige::test {

class StubStreamDevice : public pStreamDevice
{
public:
    int32_t ReadRegisters(const uint32_t* addresses, uint32_t* values, size_t count) override
    {
        for (size_t i = 0; i < count; ++i)
            values[i] = addresses[i] == kRegStreamPacketSize ? kPacketSizeDoNotFragment | 0xFFFF : 0;
        return 0;
    }
    int32_t WriteRegisters(const uint32_t*, const uint32_t*, size_t) override { return 0; }
    bool ExtendedIds() override { return false; }
    void RequestResend(uint64_t, uint32_t, uint32_t) override {}
};

} // namespace gige::test
