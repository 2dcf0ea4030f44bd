// Pure parsers of the data a camera appends or sends: the chunk data of GigE Vision, USB3 Vision,
// DCAM and GenDC payloads and the event messages of GigE Vision, USB3 Vision, Camera Link and
// IEEE 1394. The bytes come from the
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

// DCAM (IIDC): as above, big-endian, but each trailer holds the id, the data length and the
// length's bitwise complement, which must match.
bool ParseDcamChunks(const uint8_t* payload, uint64_t size, std::vector<tChunkSpan>* chunks);

// A GenDC container (little-endian): the container header ("GNDC", major version 1) lists its
// components, each component header its parts; every header lies inside the descriptor. The
// data of each GenICam chunk part (header type 0x4000) lies, by its offset from the start of the
// container, inside the container's data and holds little-endian chunk trailers as USB3 Vision
// does. Chunk parts may not overlap.
bool ParseGenDcChunks(const uint8_t* container, uint64_t size, std::vector<tChunkSpan>* chunks);

// The chunk layouts a typed chunk adapter reads.
enum class eChunkLayout
{
    kGev,
    kU3v,
    kDcam,
    kGenDc
};
bool ParseChunks(eChunkLayout layout, const uint8_t* payload, uint64_t size, std::vector<tChunkSpan>* chunks);

// A GigE Vision message-channel packet (8-byte GVCP header, then EVENT entries of 16 bytes, or
// 24 with extended ids, or one EVENTDATA entry with its data), or one bare event entry of at
// least 16 bytes. Each span covers a whole entry; the id is the entry's event identifier.
bool ParseGevEvents(const uint8_t* message, uint64_t size, std::vector<tEventSpan>* events);

// A USB3 Vision event: the optional 12-byte "U3VE" prefix, then GenCP events, each with its
// size (2 bytes, at least 12), id (2), timestamp (8) and data, little-endian. Each span covers a
// whole event.
bool ParseU3vEvents(const uint8_t* message, uint64_t size, std::vector<tEventSpan>* events);

// A Camera Link GenCP event: the optional 8-byte serial prefix (preamble 0x0100, two checksums,
// channel id) with the 8-byte command header (EVENT command, data length), then GenCP events as
// for USB3 Vision.
bool ParseClEvents(const uint8_t* message, uint64_t size, std::vector<tEventSpan>* events);

// An IEEE 1394 event: one event per message, its id the first quadlet (big-endian); the span is
// the whole message.
bool Parse1394Events(const uint8_t* message, uint64_t size, std::vector<tEventSpan>* events);

} // namespace lrx::nodes
