/*
 * Decides when the producer's discovery events are on, and turns camera state changes into event
 * types and bytes. The requested level takes effect only while a callback is registered. Apply
 * alone changes mActive, and leaves it as it was when the switch fails.
 */
#include "DiscoveryNotification.h"

#include <algorithm>
#include <cstring>

namespace lrx {

bool cDiscoveryNotification::Apply(uint32_t level)
{
    if (level == mActive)
        return true;
    // Between two non-zero levels the producer side stays as it is.
    if ((mActive == kNotifyOff || level == kNotifyOff) && mSwitch && mSwitch(level != kNotifyOff) != 0)
        return false;
    mActive = level;
    return true;
}

void cDiscoveryNotification::CallbackAdded()
{
    if (mCount++ != 0)
        return;
    if (!Apply(mRequested))
        return;
    mCallbackLevel = kNotifyOn;
}

void cDiscoveryNotification::CallbackRemoved()
{
    if (mCount == 0 || --mCount != 0)
        return;
    if (!Apply(kNotifyOff))
        return;
    mCallbackLevel = kNotifyOff;
}

int32_t cDiscoveryNotification::SetRequested(uint32_t value)
{
    if (value > kNotifyOn)
        return 15;
    if (value == mRequested)
        return 0;
    // Without a callback the minimum is off, so the value is only remembered and CallbackAdded
    // applies it later.
    if (!Apply(std::min(value, mCallbackLevel)))
        return 7;
    mRequested = value;
    return 0;
}

bool cDiscoveryNotification::TakeEvent(bool* requestedChanged)
{
    *requestedChanged = false;
    // Read before Apply, which clears mActive: the event that uses up a "once" request is still
    // delivered.
    const bool delivered = mActive != kNotifyOff;
    if (mRequested == kNotifyOnce) {
        if (Apply(kNotifyOff)) {
            mRequested = kNotifyOff;
            *requestedChanged = true;
        }
    }
    return delivered;
}

namespace {

bool KnownState(uint8_t state)
{
    return state >= 1 && state <= 5;
}

uint32_t TypeOfState(uint8_t state)
{
    switch (state) {
    case 1:
        return kCameraReachable;
    case 2:
    case 3:
    case 5:
        return kCameraUnreachable;
    case 4:
        return kCameraMissing;
    default:
        return kCameraUnknown;
    }
}

void PutLittleEndian(std::string* out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out->push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

} // namespace

// Compares types, not states: 2 to 3 is no event, 1 to 4 gives missing, and leaving 4 for another
// type gives detected.
bool CameraDiscoveryType(uint8_t previous, uint8_t current, uint32_t* type)
{
    const uint32_t now = TypeOfState(current);
    if (KnownState(previous)) {
        const uint32_t before = TypeOfState(previous);
        if (now == before)
            return false;
        *type = before == kCameraMissing ? kCameraDetected : now;
        return true;
    }
    if (!KnownState(current))
        return false;
    *type = now;
    return true;
}

// Layout: type, text length with its NUL, text, NUL. "abc" gives length 4 and 12 bytes; null text
// gives 9.
std::string DiscoveryEventData(uint32_t type, const char* text)
{
    const size_t length = text ? std::strlen(text) : 0;
    std::string data;
    data.reserve(length + 9);
    PutLittleEndian(&data, type);
    PutLittleEndian(&data, static_cast<uint32_t>(length + 1));
    data.append(text ? text : "", length);
    data.push_back('\0');
    return data;
}

} // namespace lrx
