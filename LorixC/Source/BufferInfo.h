// Reading what a producer knows of a delivered buffer into the 176-byte block of buffer
// information 1001, and filling the application's frame record from that block.
//
// Block layout (little-endian): 0 mask of the facts present; 64-bit fields at 8 base (0x1),
// 16 size (0x2), 24 user pointer (0x4), 32 timestamp (0x8), 40 frame id (0x10); 48 flags
// (32 bits, not read); 52 transfer status (signed 32 bits, 0x400); 64-bit fields at 56 size
// filled (0x800), 64 width (0x1000), 72 height (0x2000), 80 x offset (0x4000), 88 y offset
// (0x8000), 96 x padding, 104 y padding, 112 image offset, 120 image size (0x80000), 128 payload
// type, 136 pixel format (0x200000), 144 pixel format namespace, 152 delivered image height,
// 160 delivered chunk payload size (0x1000000), 168 chunk layout id.
// Producers may set every bit of the mask or only the bits of the facts they filled: each field
// is read by its own bit.
//
// Threads: pure functions over the caller's block; producer calls as cProducer allows.
#pragma once

#include "GenTL.h"
#include "LorixC.h"
#include "VendorGenTL.h"

#include <cstdint>

namespace lrx {

class cProducer;

namespace buffer_info {
constexpr uint64_t kTimestamp = 0x8;
constexpr uint64_t kStatus = 0x400;
constexpr uint64_t kSizeFilled = 0x800;
constexpr uint64_t kWidth = 0x1000;
constexpr uint64_t kHeight = 0x2000;
constexpr uint64_t kOffsetX = 0x4000;
constexpr uint64_t kOffsetY = 0x8000;
constexpr uint64_t kImageSize = 0x80000;
constexpr uint64_t kChunkSize = 0x1000000;
constexpr int32_t kSizeMismatch = -10001;
} // namespace buffer_info

// Whether the producer holds the buffer queued (in its input pool or output queue); false when
// it cannot tell.
bool IsBufferQueued(const cProducer* producer, DS_HANDLE stream, BUFFER_HANDLE buffer);

// Information 1001, else one query per fact (the status from "incomplete" and "image present").
// False when not a single fact could be read.
bool ReadBufferInfo(const cProducer* producer, DS_HANDLE stream, BUFFER_HANDLE buffer,
                    uint8_t (&block)[kBufferInfoAllSize]);

// Information 1001 and the revoke of a buffer that was announced for one delivery only. A busy
// buffer (-1004, -1022) is tried again every 50 ms, at most 20 times. Without the vendor call
// the buffer is revoked even when its information cannot be read, so that it does not stay
// announced. False when the information could not be read.
bool ReadBufferInfoAndRevoke(const cProducer* producer, DS_HANDLE stream, BUFFER_HANDLE buffer,
                             uint8_t (&block)[kBufferInfoAllSize]);

// Writes status, filledFields, imageSize, chunkDataSize, pixelFormat, width, height, offsets,
// frameId and timestamp; nothing else of the record is touched.
void FillFrameRecord(const uint8_t (&block)[kBufferInfoAllSize], LrxFrame* frame);

} // namespace lrx
