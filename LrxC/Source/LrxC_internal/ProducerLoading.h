// The producer part of start-up: one aggregate per producer holder of the loading settings, in
// their order, each kept when its transport-layer type and vendor are admitted.
//
// Threads: the start-up thread.
#pragma once

#include <cstdint>

namespace llk {
class cObjectList;
}

namespace lrx {

class cAggregate;
class cGlobal;
class TlLoadingSettings;

// Whether the settings admit the aggregate's producer: its type switch (a Mixed producer is not
// checked) and its TL_INFO_VENDOR.
bool AdmitsProducer(const TlLoadingSettings* settings, cAggregate* aggregate);

// Appends the admitted aggregates and marks their holders used: 0; 202 when none was admitted;
// else 203 when a required holder's source loaded nothing; 2 without memory.
int32_t LoadProducers(TlLoadingSettings* settings, cGlobal* context, llk::cObjectList* aggregates);

} // namespace lrx
