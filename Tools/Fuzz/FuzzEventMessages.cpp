// Event messages as a producer hands them over: every transport layout a typed event adapter
// reads, on the same bytes. The message is copied to exactly its size, so that any read past it
// is caught; every event found must lie inside the message.
#include "TrailerParsers.h"

#include <cstddef>
#include <cstdint>
#include <vector>

using namespace lrx::nodes;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<uint8_t> message(data, data + size);
    for (const auto parse : {&ParseGevEvents, &ParseU3vEvents, &ParseClEvents, &Parse1394Events}) {
        std::vector<tEventSpan> events;
        if (!parse(message.data(), size, &events))
            continue;
        for (const tEventSpan& event : events) {
            if (event.offset > size || event.length > size - event.offset)
                __builtin_trap();
        }
    }
    return 0;
}
