// The channels' only path to a USB endpoint: a fixed pool of transfers that
// are submitted with the caller's buffer and complete through a callback.
#ifndef KPX_U3VLIB_ENDPOINTHANDLER_H
#define KPX_U3VLIB_ENDPOINTHANDLER_H

#include "KPX/System/Allocator.h"
#include "KPX/System/Object.h"
#include "U3V/TransferResult.h"

#include <boost/shared_ptr.hpp>
#include <boost/signals2/slot.hpp>
#include <cstdint>

namespace KPX {
namespace U3VLib {

// Direction codes of GetDirection.
constexpr int32_t kDirectionIn = 0;  // device to host
constexpr int32_t kDirectionOut = 1; // host to device

// Thread-safe. Completions run on the endpoint's own completion thread, one
// at a time in submission order; the transfer is back in the pool before its
// callback runs, so a callback may submit again at once. A callback may wait
// for transfers of another endpoint, never for one of its own.
class EndpointHandler : public virtual KPX::System::Object
{
public:
    // (result, actual length). Never empty; tracks no objects.
    typedef boost::signals2::slot<void(TransferResult, int32_t)> Callback;

    virtual ~EndpointHandler() {}

    // Starts one transfer of size bytes (IN: into data, OUT: from it) and
    // returns at once; data must stay valid until the callback has run.
    // Throws when the size is refused or every transfer is in flight (a full
    // pool is a failure, not a wait); nothing changes then.
    virtual void Submit(void* data, int32_t size, const Callback& callback) = 0;
    // Asks for the cancellation of every pending transfer; the cancelled
    // transfers complete later with TransferResult::Cancelled.
    virtual void CancelTransfers() = 0;
    virtual int32_t GetTransferCount() const = 0;
    virtual int32_t GetMaxTransferSize() const = 0;
    // wMaxPacketSize of the endpoint.
    virtual int32_t GetMaxPacketSize() const = 0;
    virtual int32_t GetDirection() const = 0;
    // Halt feature of the endpoint on the device.
    virtual void SetHalt() = 0;
    virtual void ClearHalt() = 0;
    virtual bool IsHalted() = 0;
    virtual bool HasFreeTransfer() const = 0;
    // The USB device of the endpoint, for buffers in device memory.
    virtual boost::shared_ptr<KPX::System::Allocator> GetAllocator() const = 0;
};

} // namespace U3VLib
} // namespace KPX

#endif
