/*
 * Lends a fixed set of reusable libusb transfers to callers that move data over one endpoint.
 * Create checks the limits and fills the pool, Submit takes the front transfer and hands it to the
 * endpoint, and OnTransferComplete puts it back before reporting the result. The pool's size is
 * therefore the record of what is in flight, and the destructor waits on it. One mutex guards the
 * pool and the running flag; the limits stay fixed once Create returns, so they are read without
 * it.
 */
#include "LibUSB/EndpointHandler.h"

#include "KPX/System/Exception.h"
#include "KPX/System/SharedMutexGuard.h"
#include "KPX/USBTools/LibUSB/Descriptors.h"
#include "KPX/USBTools/LibUSB/Device.h"
#include "KPX/USBTools/LibUSB/Endpoint.h"
#include "KPX/USBTools/LibUSB/Interface.h"
#include "KPX/USBTools/LibUSB/Transfer.h"

#include <boost/bind/bind.hpp>

namespace KPX {
namespace U3VLib {
namespace LibUSB {

namespace {

[[noreturn]] void Refuse()
{
    throw KPX::System::Exception();
}

} // namespace

// Leaves the packet size at 0 and the pool empty. Create must fill both before anyone sees the
// handler, since Submit divides by the packet size on IN.
EndpointHandler::EndpointHandler(const boost::shared_ptr<KPX::USBTools::LibUSB::Endpoint>& endpoint,
                                 int32_t transferCount, int32_t maxTransferSize)
    : m_pMutex(new KPX::System::Mutex()), m_Running(true), m_pEndpoint(endpoint), m_TransferCount(transferCount),
      m_MaxTransferSize(maxTransferSize), m_MaxPacketSize(0), m_Direction(kDirectionIn)
{
}

boost::shared_ptr<EndpointHandler>
EndpointHandler::Create(const boost::shared_ptr<KPX::USBTools::LibUSB::Endpoint>& endpoint,
                        int32_t transferCount, int32_t maxTransferSize)
{
    if (!endpoint || transferCount < 1) {
        Refuse();
    }
    const boost::shared_ptr<KPX::USBTools::LibUSB::EndpointDescriptor> descriptor = endpoint->GetDescriptor();
    // A packet size of 0 would make the modulo checks here and in Submit divide by zero.
    if (!descriptor || descriptor->Get().wMaxPacketSize == 0) {
        Refuse();
    }
    const int32_t maxPacketSize = descriptor->Get().wMaxPacketSize;
    const int32_t direction = (descriptor->Get().bEndpointAddress & LIBUSB_ENDPOINT_IN) ? kDirectionIn : kDirectionOut;
    if (direction == kDirectionIn) {
        // Every IN transfer must end on a packet boundary, or the device's
        // last packet could overflow it.
        if (maxTransferSize < maxPacketSize || maxTransferSize % maxPacketSize != 0) {
            Refuse();
        }
    } else if (maxTransferSize < 0) {
        Refuse();
    }
    // The pool is complete before the handler exists: a handler never waits
    // for transfers that were not made.
    std::deque<boost::shared_ptr<KPX::USBTools::LibUSB::Transfer>> pool;
    for (int32_t i = 0; i < transferCount; ++i) {
        boost::shared_ptr<KPX::USBTools::LibUSB::Transfer> transfer = KPX::USBTools::LibUSB::Transfer::Create();
        if (!transfer) {
            Refuse();
        }
        pool.push_back(transfer);
    }
    boost::shared_ptr<EndpointHandler> handler(new EndpointHandler(endpoint, transferCount, maxTransferSize));
    handler->m_MaxPacketSize = maxPacketSize;
    handler->m_Direction = direction;
    handler->m_Pool.swap(pool);
    return handler;
}

EndpointHandler::~EndpointHandler()
{
    try {
        KPX::System::SharedMutexGuard guard(m_pMutex);
        // From here Submit refuses, even from a completion callback, so the pool can only grow and
        // the wait below can end.
        m_Running = false;
        // A pool smaller than the transfer count means transfers are in flight: with two transfers
        // and one submitted, 1 < 2.
        if (static_cast<int32_t>(m_Pool.size()) < m_TransferCount) {
            try {
                m_pEndpoint->CancelTransfers();
            } catch (...) {
                // The endpoint still delivers every pending completion (it
                // cancels them itself when it closes); wait for them anyway,
                // as libusb may write into their buffers until then.
            }
            while (static_cast<int32_t>(m_Pool.size()) < m_TransferCount) {
                m_Condition.Wait(*m_pMutex);
            }
        }
    } catch (...) {
    }
}

void EndpointHandler::Submit(void* data, int32_t size, const Callback& callback)
{
    if (size <= 0 || size > m_MaxTransferSize) {
        Refuse();
    }
    if (m_Direction == kDirectionIn && size % m_MaxPacketSize != 0) {
        Refuse();
    }
    // Held across the submission, so a completion on another thread cannot touch the pool until
    // the transfer has left it.
    KPX::System::SharedMutexGuard guard(m_pMutex);
    if (!m_Running || m_Pool.empty() || !m_Pool.front()) {
        Refuse();
    }
    const boost::shared_ptr<KPX::USBTools::LibUSB::Transfer> transfer = m_Pool.front();
    // Binds a bare this, which is why the destructor must outwait every completion. The bound
    // shared pointer keeps the transfer alive while it is out of the pool.
    const KPX::USBTools::LibUSB::Endpoint::Callback completion(
        boost::bind(&EndpointHandler::OnTransferComplete, this, callback, transfer, boost::placeholders::_1,
                    boost::placeholders::_2));
    // If this throws, the transfer is still at the front of the pool and the next Submit can use
    // it.
    m_pEndpoint->SubmitTransfer(transfer, data, size, completion);
    // Only a submission libusb took leaves the pool.
    m_Pool.pop_front();
}

void EndpointHandler::OnTransferComplete(const Callback& callback,
                                         const boost::shared_ptr<KPX::USBTools::LibUSB::Transfer>& transfer,
                                         libusb_transfer_status status, int32_t actualLength)
{
    {
        KPX::System::SharedMutexGuard guard(m_pMutex);
        if (transfer) {
            m_Pool.push_back(transfer);
        }
        if (!m_Running && static_cast<int32_t>(m_Pool.size()) == m_TransferCount) {
            m_Condition.NotifyAll();
        }
    }
    // Once the lock is released a waiting destructor may finish, so this line uses only the
    // arguments and a static method, no members.
    callback(MapStatus(status), actualLength);
}

TransferResult EndpointHandler::MapStatus(int status)
{
    switch (status) {
    case LIBUSB_TRANSFER_COMPLETED:
        return TransferResult::Completed;
    case LIBUSB_TRANSFER_CANCELLED:
        return TransferResult::Cancelled;
    case LIBUSB_TRANSFER_STALL:
        return TransferResult::Stalled;
    default:
        return TransferResult::Failed;
    }
}

// Does not wait: cancelled transfers come back later through OnTransferComplete, and the handler
// keeps accepting submissions.
void EndpointHandler::CancelTransfers()
{
    m_pEndpoint->CancelTransfers();
}

int32_t EndpointHandler::GetTransferCount() const
{
    return m_TransferCount;
}

int32_t EndpointHandler::GetMaxTransferSize() const
{
    return m_MaxTransferSize;
}

int32_t EndpointHandler::GetMaxPacketSize() const
{
    return m_MaxPacketSize;
}

int32_t EndpointHandler::GetDirection() const
{
    return m_Direction;
}

void EndpointHandler::SetHalt()
{
    m_pEndpoint->SetHalt();
}

void EndpointHandler::ClearHalt()
{
    m_pEndpoint->ClearHalt();
}

bool EndpointHandler::IsHalted()
{
    return m_pEndpoint->IsHalted();
}

// Only a snapshot: another thread may take the last transfer before the caller submits, so Submit
// can still refuse.
bool EndpointHandler::HasFreeTransfer() const
{
    KPX::System::SharedMutexGuard guard(m_pMutex);
    return !m_Pool.empty();
}

boost::shared_ptr<KPX::System::Allocator> EndpointHandler::GetAllocator() const
{
    const boost::shared_ptr<KPX::USBTools::LibUSB::Interface> interface = m_pEndpoint->GetInterface();
    if (!interface) {
        Refuse();
    }
    const boost::shared_ptr<KPX::USBTools::LibUSB::Device> device = interface->GetDevice();
    if (!device) {
        Refuse();
    }
    return device;
}

} // namespace LibUSB
} // namespace U3VLib
} // namespace KPX
