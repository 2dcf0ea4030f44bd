// The datagrams of one synthetic Mono8 frame for the stream benchmarks, and
// the next block id stamped into them, as a camera numbers its frames.
#pragma once

#include <gige/Gvsp.h>

#include <cstdint>
#include <vector>

namespace gige::bench {

inline std::vector<std::vector<uint8_t>> SyntheticFrame(uint32_t width, uint32_t height, uint32_t packetSize)
{
    tGvspLeader leader;
    leader.payloadType = kGvspPayloadImage;
    leader.pixelFormat = 0x01080001;
    leader.sizeX = width;
    leader.sizeY = height;
    std::vector<uint8_t> image(size_t(width) * height);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = uint8_t(i >> 10);
    return PacketizeGvspImage(1, leader, image.data(), image.size(), packetSize, false);
}

// The block id after previous (0 is never used), written into every packet.
inline uint16_t StampNextBlock(std::vector<std::vector<uint8_t>>& packets, uint16_t previous)
{
    const uint16_t block = uint16_t(previous == 0xFFFF ? 1 : previous + 1);
    for (auto& p : packets) {
        p[2] = uint8_t(block >> 8);
        p[3] = uint8_t(block);
    }
    return block;
}

} // namespace gige::bench
