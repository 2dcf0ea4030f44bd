// The endpoint handler over one libusb endpoint wrapper.
#ifndef KPX_U3VLIB_LIBUSB_ENDPOINTHANDLER_H
#define KPX_U3VLIB_LIBUSB_ENDPOINTHANDLER_H

#include "KPX/System/Condition.h"
#include "KPX/System/Mutex.h"
#include "U3V/EndpointHandler.h"

#include <boost/shared_ptr.hpp>
#include <deque>
#include <libusb.h>

namespace KPX {
namespace USBTools {
namespace LibUSB {
class Endpoint;
class Transfer;
} // namespace LibUSB
} // namespace USBTools

namespace U3VLib {
namespace LibUSB {

// Thread-safe. Holds its endpoint, and with it the endpoint's completion
// thread, until it is destroyed. The destructor cancels what is in flight and
// returns only once every pooled transfer is back; it must therefore not run
// on the endpoint's own completion thread. Failures throw
// KPX::System::Exception ("Unknown exception." for refused arguments).
class EndpointHandler : public virtual KPX::U3VLib::EndpointHandler
{
public:
    // transferCount transfers are allocated now and reused in rotation. An IN
    // endpoint needs a maxTransferSize that is a whole multiple of its
    // wMaxPacketSize (at least one packet); an OUT endpoint any size from 0.
    static boost::shared_ptr<EndpointHandler>
    Create(const boost::shared_ptr<KPX::USBTools::LibUSB::Endpoint>& endpoint, int32_t transferCount,
           int32_t maxTransferSize);
    ~EndpointHandler() override;

    EndpointHandler(const EndpointHandler&) = delete;
    EndpointHandler& operator=(const EndpointHandler&) = delete;

    // Refused: size 0, above the maximum transfer size, on IN not a multiple
    // of wMaxPacketSize; a stopping handler; no free transfer.
    void Submit(void* data, int32_t size, const Callback& callback) override;
    void CancelTransfers() override;
    int32_t GetTransferCount() const override;
    int32_t GetMaxTransferSize() const override;
    int32_t GetMaxPacketSize() const override;
    int32_t GetDirection() const override;
    void SetHalt() override;
    void ClearHalt() override;
    bool IsHalted() override;
    bool HasFreeTransfer() const override;
    boost::shared_ptr<KPX::System::Allocator> GetAllocator() const override;

    // libusb's transfer status as the channels see it.
    static TransferResult MapStatus(int status);

private:
    EndpointHandler(const boost::shared_ptr<KPX::USBTools::LibUSB::Endpoint>& endpoint, int32_t transferCount,
                    int32_t maxTransferSize);

    // On the endpoint's completion thread: returns the transfer to the pool,
    // then calls the caller's callback outside the handler's lock.
    void OnTransferComplete(const Callback& callback,
                            const boost::shared_ptr<KPX::USBTools::LibUSB::Transfer>& transfer,
                            libusb_transfer_status status, int32_t actualLength);

    // protects: m_Running, m_Pool
    const boost::shared_ptr<KPX::System::Mutex> m_pMutex;
    // Signalled when, while stopping, the last transfer came back.
    KPX::System::Condition m_Condition;
    bool m_Running;
    const boost::shared_ptr<KPX::USBTools::LibUSB::Endpoint> m_pEndpoint;
    const int32_t m_TransferCount;
    const int32_t m_MaxTransferSize;
    int32_t m_MaxPacketSize;
    int32_t m_Direction;
    // Transfers not in flight; taken from the front, returned to the back.
    std::deque<boost::shared_ptr<KPX::USBTools::LibUSB::Transfer>> m_Pool;
};

} // namespace LibUSB
} // namespace U3VLib
} // namespace KPX

#endif
