#pragma once
// libusb keeps process-wide locks of its own (a context's start and end, and every device list's
// scan of the system take them), which it does not set free in a forked child: a child forked while
// a thread was inside such a call stays for ever in its first libusb_init. Those calls are made
// under this lock, which a fork handler takes before the fork, so that no thread of this module is
// inside one at the fork. Its holders wait only for libusb's own work, never for a callback.
#include <mutex>

namespace KPX {
namespace USBTools {
namespace LibUSB {

std::unique_lock<std::mutex> LockProcessWideState();

} // namespace LibUSB
} // namespace USBTools
} // namespace KPX
