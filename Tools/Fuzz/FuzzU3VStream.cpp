// What a USB3 Vision camera sends on its streaming endpoint, through the
// producer's stream channel: the "U3VL" leader and "U3VT" trailer checks, the
// payload and final transfers landing in the application's buffers (or the
// channel's own), and the buffer infos taken from them. Byte 0 bit 0 chooses
// the channel's own buffers; the messages after it are the stream transfers
// in order. The control channel beside them talks to the simulated camera.
#include "FuzzMessages.h"
#include "U3VFuzzBed.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const std::deque<lorixfuzz::Bytes> transfers = lorixfuzz::SplitMessages(data + 1, size - 1);
    lorixfuzz::RunStreamSession(
        (data[0] & 1) != 0,
        [&](lorixfuzz::ScriptedInEndpoint& stream, lorixfuzz::CameraControl&, KPX::U3VLib::ControlChannel&) {
            for (const lorixfuzz::Bytes& transfer : transfers)
                stream.Feed(transfer);
        });
    return 0;
}
