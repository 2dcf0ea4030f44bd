// Fuzz inputs that stand for what a device sends over time: a list of
// messages, each a little-endian 16-bit length followed by that many bytes.
// A record cut short by the end of the input is taken as it is, so every
// input is a valid list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace lorixfuzz {

using Bytes = std::vector<uint8_t>;

std::deque<Bytes> SplitMessages(const uint8_t* data, size_t size);
// The input that SplitMessages turns back into these messages (each at most 65535 bytes).
Bytes JoinMessages(const std::vector<Bytes>& messages);

} // namespace lorixfuzz
