// The faults of the test producer's information answers, set with its export
// TestProducerSetInfoFaults (test control, not GenTL): the producer and the tests
// that drive it share these values.
#pragma once

#include <cstdint>

namespace testproducer {

// A text fills the caller's whole buffer ('#' after the text) and has no NUL.
constexpr uint32_t kInfoTextUnterminated = 1;
// A successful answer writes back a size 64 bytes beyond the caller's buffer.
constexpr uint32_t kInfoSizeOverstated = 2;
// Texts are typed as raw buffers, every other value as a text.
constexpr uint32_t kInfoTypeWrong = 4;
// A size query (no buffer) answers SIZE_MAX.
constexpr uint32_t kInfoSizeHuge = 8;
// A successful answer writes back half the size it filled.
constexpr uint32_t kInfoSizeUnderstated = 16;
// A stacked port access (GCReadPortStacked, GCWritePortStacked) writes back a count 8 beyond the
// entries it was given.
constexpr uint32_t kStackedCountOverstated = 32;
// A size answered as a value (INFO_DATATYPE_SIZET, an event's EVENT_SIZE_MAX for one) is SIZE_MAX:
// no memory holds it.
constexpr uint32_t kInfoSizeValueHuge = 64;
// A port read fills the first half of the caller's buffer, then fails with GC_ERR_TIMEOUT, as a
// transport whose device stopped answering part way through a long read.
constexpr uint32_t kPortReadCutShort = 128;
// A raw buffer is answered without its first four bytes, as another view of the same data.
constexpr uint32_t kInfoBufferShifted = 256;
// The command that aims the faults at every information command of the export.
constexpr int64_t kInfoEveryCommand = -1;

// TestProducerSetInfoFaults(function, command, faults, answers): the next `answers` answers (every
// one for 0) of export `function` (every export for null) to `command` misbehave as `faults` say;
// faults 0 ends them.
using tSetInfoFaults = void (*)(const char* function, int64_t command, uint32_t faults, uint32_t answers);

// TestProducerSetDescriptionReadTimeouts(count): the next `count` reads of a camera's description
// from its remote port (a read that begins where the description lies) answer GC_ERR_TIMEOUT, as a
// GigE Vision producer does on a lossy link after its own retries.
using tSetDescriptionReadTimeouts = void (*)(uint32_t count);

// TestProducerSetPortUrlInfo(port, scheme, fileName): the port's URL information answers this
// scheme (-1: the one its URL names) and this file name (null: not implemented) from now on.
using tSetPortUrlInfo = int32_t (*)(void* port, int32_t scheme, const char* fileName);

// TestProducerSetDevicesLost(lost): bit i unplugs the i-th camera from now on (0 plugs them all
// back): its register accesses fail with GC_ERR_ERROR, and the device list stays as it was.
using tSetDevicesLost = void (*)(uint32_t lost);

} // namespace testproducer
