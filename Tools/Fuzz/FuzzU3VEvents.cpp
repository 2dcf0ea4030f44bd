// What a USB3 Vision camera sends on its event endpoint, through the
// producer's event channel: "U3VE" event commands joined from their packets,
// the GenCP event checks, the event queue and the data infos of each event.
// The input's messages are the event transfers in order; the control channel
// beside them talks to the simulated camera.
#include "FuzzMessages.h"
#include "U3VFuzzBed.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::deque<lorixfuzz::Bytes> transfers = lorixfuzz::SplitMessages(data, size);
    lorixfuzz::RunEventSession(
        [&](lorixfuzz::ScriptedInEndpoint& events, lorixfuzz::CameraControl&, KPX::U3VLib::ControlChannel&) {
            for (const lorixfuzz::Bytes& transfer : transfers)
                events.Feed(transfer);
        });
    return 0;
}
