// What a USB3 Vision camera sends on its streaming endpoint, through the
// producer's stream channel: the "U3VL" leader and "U3VT" trailer checks, the
// payload and final transfers landing in the application's buffers (or the
// channel's own), and the buffer infos taken from them. Byte 0 bit 0 chooses
// the channel's own buffers; the messages after it are the stream transfers
// in order. The control channel beside them talks to the simulated camera,
// the same one for every input.
#include "FuzzMessages.h"
#include "U3VFuzzBed.h"

namespace {

// One camera for the process: its making and the control channel's
// negotiation are no part of what is fuzzed. Never freed: it stays usable
// while the process ends.
lorixfuzz::StreamBed* bed = nullptr;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    if (!bed)
        bed = new lorixfuzz::StreamBed();
    const std::deque<lorixfuzz::Bytes> transfers = lorixfuzz::SplitMessages(data + 1, size - 1);
    lorixfuzz::RunStreamSession(
        *bed, (data[0] & 1) != 0,
        [&](lorixfuzz::ScriptedInEndpoint& stream, lorixfuzz::CameraControl&, KPX::U3VLib::ControlChannel&) {
            for (const lorixfuzz::Bytes& transfer : transfers)
                stream.Feed(transfer);
        });
    return 0;
}
