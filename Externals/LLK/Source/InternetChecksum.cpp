#include "llk/InternetChecksum.h"

#include <cstring>

namespace llk {

uint16_t InternetChecksum(const void* bytes, uint16_t length)
{
    const auto* p = static_cast<const uint8_t*>(bytes);
    // At most 32768 words of 0xFFFF: the sum fits 32 bits before folding.
    uint32_t sum = 0;
    size_t i = 0;
    for (; i + 1 < length; i += 2) {
        uint16_t word;
        std::memcpy(&word, p + i, sizeof word);
        sum += word;
    }
    if (i < length)
        sum += p[i];
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

} // namespace llk
