// lrx::cDiscoveryNotification: the application side of one discovery event of the supervisor
// ("EventInterfaceDiscovery" or "EventCameraDiscovery"). The producer-side discovery work runs
// only while the application both asked for the event (EventNotification On or Once) and has an
// invalidation callback on the event feature; "Once" falls back to Off after one event.
//
// Threads: the supervisor's actor only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace lrx {

enum eNotificationLevel : uint32_t { kNotifyOff = 0, kNotifyOnce = 1, kNotifyOn = 2 };

class cDiscoveryNotification
{
public:
    // Switches the producer-side discovery on or off: 0, or a code that leaves the state as it was.
    using tSwitch = std::function<int32_t(bool on)>;

    cDiscoveryNotification(const char* eventId, tSwitch switchOperation)
        : mEventId(eventId), mSwitch(std::move(switchOperation))
    {
    }

    const char* EventId() const { return mEventId.c_str(); }
    uint32_t Requested() const { return mRequested; }
    uint32_t Active() const { return mActive; }
    uint32_t Callbacks() const { return mCount; }

    // A callback registered on the event feature; the first one applies the requested level.
    void CallbackAdded();
    // A callback removed; the last one switches the discovery off.
    void CallbackRemoved();
    // EventNotification written: 0, 15 above On, 7 when the switch fails (nothing changes).
    int32_t SetRequested(uint32_t value);
    // One event of this kind: whether it is delivered; afterwards "Once" has fallen back to Off
    // (`requestedChanged` tells the caller to invalidate EventNotification).
    bool TakeEvent(bool* requestedChanged);

private:
    // Moves the active level to `level`, switching on from Off and off to Off: false on failure.
    bool Apply(uint32_t level);

    std::string mEventId;
    tSwitch mSwitch;
    uint32_t mRequested = kNotifyOn;
    uint32_t mCallbackLevel = kNotifyOff;
    uint32_t mActive = kNotifyOff;
    uint32_t mCount = 0;
};

// Discovery event types of "EventCameraDiscoveryType" and "EventInterfaceDiscoveryType".
enum eCameraDiscoveryType : uint32_t {
    kCameraMissing = 0,
    kCameraDetected = 1,
    kCameraReachable = 2,
    kCameraUnreachable = 3,
    kCameraUnknown = 4,
};

// The event type of a camera state change (the interface module's states: 1 read-write,
// 2 read-only, 3 no access, 4 not present, 5 busy, else unknown); false when the change is not
// reported.
bool CameraDiscoveryType(uint8_t previous, uint8_t current, uint32_t* type);

// The event data of a discovery event: type, text length plus one, the text and a zero byte, all
// little-endian.
std::string DiscoveryEventData(uint32_t type, const char* text);

} // namespace lrx
