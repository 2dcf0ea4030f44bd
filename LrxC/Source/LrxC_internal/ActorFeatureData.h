// lrx::ActorFeatureData: what a module actor holds to serve its features: the features object
// over the module's description, the port the description and registers come from, and the GenTL
// event registrations that feed module events into the features.
//
// Ownership: owned by its actor (through the creation result); destroying it resets the event
// registrations (unregistering them), deletes the features and releases the port.
// Threads: the owning actor's worker only.
#pragma once

#include "Features.h"
#include "GenTLEventRegistration.h"

#include <cstdint>
#include <memory>

namespace lrx {

class cProducer;
class pActor;

struct ActorFeatureData
{
    ActorFeatureData() = default;
    ActorFeatureData(const ActorFeatureData&) = delete;
    ActorFeatureData& operator=(const ActorFeatureData&) = delete;
    ~ActorFeatureData();

    std::unique_ptr<IFeatures> features;
    pPort* port = nullptr; // retained
    GenTLEventRegistration moduleEvent;
    GenTLEventRegistration invalidateEvent; // remote device only
    GenTLEventRegistration changeEvent;     // remote device only
    // Turns the features' notifications into the actor's NotifyInvalidated.
    std::unique_ptr<IFeatures::pDelegate> delegate;
};

// What a creation answers: the failing step's code without feature data, or from Connect on the
// feature data with Connect's code (which may be non-zero). Dropping it destroys the data it holds.
struct FeatureDataResult
{
    int32_t code = 0;
    std::unique_ptr<ActorFeatureData> data;
    // The code is that of an event registration (a producer's refusal is no failure) or of the
    // event adapter, not of the features themselves.
    bool eventsFailed = false;
};

// How a module wants its feature data made.
struct FeatureDataSpec
{
    pActor* actor = nullptr;
    // The port: given (the interface hands over the port it opened, the supervisor its pseudo
    // port), or made as a direct port over `portHandle` of `producer`.
    pPort* port = nullptr;
    cProducer* producer = nullptr;
    void* portHandle = nullptr;
    bool readOnly = false; // open mode 2
    // "TLPort", "InterfacePort", "DevicePort", "StreamPort".
    const char* portName = nullptr;
    // Only the empty node map: the module loads its description later (the supervisor, once its
    // transport layers are known).
    bool emptyNodeMap = false;
    // The module event; none when registerModuleEvent is false.
    bool registerModuleEvent = true;
    uint32_t moduleEventType = EVENT_MODULE;
    uint64_t moduleEventTag = 6; // listener tag
    uint32_t eventAdapterKind = IFeatures::kEventGeneric;
    // Where the events are registered: the module's own handle when none (the remote device
    // registers on its local Device module).
    void* eventSource = nullptr;
    // The remote device also registers the feature-invalidate and feature-change events, and
    // makes its chunk adapter after Realize.
    bool remoteDevice = false;
    uint64_t invalidateTag = 4;
    uint64_t changeTag = 3;
    uint32_t chunkAdapterKind = IFeatures::kChunkNone;
};

// Makes features (through the factory) and port, loads the description, registers the events
// (a refusal by the producer is skipped), makes the event adapter when the module event is
// registered, then Realize, the chunk adapter (remote device) and Connect. A features object or port that cannot be made gives 1.
FeatureDataResult CreateActorFeatureData(const FeatureDataSpec& spec);

// The polling timer key of a period: 0xF in the top four bits.
constexpr uint64_t PollingTimerKey(uint64_t periodMs)
{
    return 0xF000000000000000ull + periodMs;
}

} // namespace lrx
