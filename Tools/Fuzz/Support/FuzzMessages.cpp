/*
 * Packs a list of messages into one flat fuzz input and unpacks it again, so that a joined list
 * splits into the same list.
 */
#include "FuzzMessages.h"

#include <algorithm>
#include <stdexcept>

namespace lorixfuzz {

std::deque<Bytes> SplitMessages(const uint8_t* data, size_t size)
{
    std::deque<Bytes> messages;
    size_t offset = 0;
    while (offset + 2 <= size) {
        const size_t length = data[offset] | size_t(data[offset + 1]) << 8;
        offset += 2;
        // For 05 00 41 42 the length is 5 but 2 bytes remain, so the message is 41 42. A single
        // leftover byte is dropped.
        const size_t taken = std::min(length, size - offset);
        messages.emplace_back(data + offset, data + offset + taken);
        offset += taken;
    }
    return messages;
}

Bytes JoinMessages(const std::vector<Bytes>& messages)
{
    Bytes input;
    for (const Bytes& message : messages) {
        if (message.size() > 0xFFFF)
            throw std::length_error("a message holds at most 65535 bytes");
        input.push_back(uint8_t(message.size()));
        input.push_back(uint8_t(message.size() >> 8));
        input.insert(input.end(), message.begin(), message.end());
    }
    return input;
}

} // namespace lorixfuzz
