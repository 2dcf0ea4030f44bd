#pragma once
// The libusb contexts alive in a test process, each with the mock bus that was
// live when it started. libusb watches hot-plug through one monitor per
// process, opened by the first live context into the umockdev testbed of its
// day: a context that outlives its bus (one released on a thread of its own)
// leaves the next bus unwatched, and a camera plugged there is never listed.
// libusb_init and libusb_exit of the test program pass through here (the
// program's own definitions come before libusb's), so that a bus can wait for
// the contexts that started on it.
#include <chrono>

namespace u3vsim {

// Contexts started from now on belong to owner (nullptr: to none).
void SetContextOwner(const void* owner);
const void* ContextOwner();
// Waits until no context that started for owner is left, or the bound has
// passed; true when none is left.
bool WaitForContextsOf(const void* owner, std::chrono::milliseconds bound);

} // namespace u3vsim
