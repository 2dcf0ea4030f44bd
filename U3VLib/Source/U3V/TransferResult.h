// How one USB transfer ended, as the USB3 Vision channels see it.
#ifndef KPX_U3VLIB_TRANSFERRESULT_H
#define KPX_U3VLIB_TRANSFERRESULT_H

#include <cstdint>

namespace KPX {
namespace U3VLib {

enum class TransferResult : int32_t {
    Completed = 0,
    Cancelled = 1,
    // The endpoint is halted.
    Stalled = 2,
    // An error, a time-out, a device that is gone or an overflow; also the
    // value of a transfer that has not completed yet.
    Failed = 3
};

} // namespace U3VLib
} // namespace KPX

#endif
