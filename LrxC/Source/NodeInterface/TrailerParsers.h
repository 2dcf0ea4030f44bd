// Pure parsers of the data a camera appends or sends: chunk trailers of GigE Vision and USB3
// Vision payloads and GigE Vision and USB3 Vision event messages. The bytes come from the
// device: every length is checked against what was received, counts are capped, and a
// malformed layout answers false with nothing half-filled.
#pragma once

#include <cstdint>
#include <vector>

namespace lrx::nodes {

struct tChunkSpan;

// Where one event's bytes lie in a message, and its id.
struct tEventSpan
{
    uint64_t id;
    uint64_t offset;
    uint64_t length;
};

// At most this many chunks or events are taken from one buffer or message.
constexpr uint32_t kMaxSpans = 4096;

// Walks the chunks from the end of the payload: each chunk's data is followed by its id and its
// data length, 4 bytes each (big-endian for GigE Vision, little-endian for USB3 Vision).
bool ParseChunkTrailers(const uint8_t* payload, uint64_t size, bool bigEndian, std::vector<tChunkSpan>* chunks);

// A GigE Vision message-channel packet (8-byte GVCP header, then EVENT entries of 16 bytes, or
// 24 with extended ids, or one EVENTDATA entry with its data), or one bare event entry of at
// least 16 bytes. Each span covers a whole entry; the id is the entry's event identifier.
bool ParseGevEvents(const uint8_t* message, uint64_t size, std::vector<tEventSpan>* events);

// A USB3 Vision event: the optional 12-byte "U3VE" prefix, then GenCP events, each with its
// size (2 bytes, at least 12), id (2), timestamp (8) and data, little-endian. Each span covers a
// whole event.
bool ParseU3vEvents(const uint8_t* message, uint64_t size, std::vector<tEventSpan>* events);

} // namespace lrx::nodes
