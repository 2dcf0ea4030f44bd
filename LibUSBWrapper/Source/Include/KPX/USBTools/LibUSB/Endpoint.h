#pragma once
// One endpoint of a claimed interface: asynchronous bulk and interrupt
// transfers completed in submission order on the endpoint's own delivery
// thread, cancellation and halt handling.
//
// Thread-safe. Destroying it cancels its pending transfers and returns once
// all their callbacks have run; when its last holder lets go on its own
// delivery thread, the destruction moves to a thread of its own.
#include "KPX/System/Object.h"
#include "KPX/USBTools/LibUSB/TransferQueue.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>

namespace KPX {
namespace USBTools {
namespace LibUSB {

class EndpointDescriptor;
class Interface;
class Transfer;

class Endpoint : public virtual KPX::System::Object
{
public:
    typedef TransferQueue::Item TransferItem;
    typedef TransferQueue::Callback Callback;

    ~Endpoint() override;

    boost::shared_ptr<Interface> GetInterface() const;
    boost::shared_ptr<EndpointDescriptor> GetDescriptor() const;

    void ClearHalt();
    bool IsHalted();
    void SetHalt();

    // Starts one transfer of length bytes (IN: into data, OUT: from it) and
    // returns at once; data must stay valid until the callback has run.
    void SubmitTransfer(const boost::shared_ptr<Transfer>& transfer, void* data, std::int32_t length,
                        const Callback& callback);
    // Asks libusb to cancel every pending transfer; returns at once.
    void CancelTransfers();

    bool IsOwnWorkerThread() const;

private:
    friend class Interface;
    Endpoint(const boost::shared_ptr<Interface>& interface, const boost::shared_ptr<EndpointDescriptor>& descriptor);
    void CheckNotIsochronous() const;

    const boost::shared_ptr<Interface> m_pInterface;
    const boost::shared_ptr<EndpointDescriptor> m_pDescriptor;
    // Last member: its delivery thread stops before the rest goes.
    TransferQueue m_transfers;
};

} // namespace LibUSB
} // namespace USBTools
} // namespace KPX
