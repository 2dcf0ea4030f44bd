/*
 * Keeps the outcome of one transfer for threads that wait for it. A set m_pPendingTransfer is the
 * condition they wait on: SetPending sets it, and OnTransferComplete stores the outcome, clears it
 * and wakes them. Before the first completion the getters return LIBUSB_TRANSFER_ERROR and 0.
 */
#include "KPX/USBTools/LibUSB/TransferResult.h"

#include "KPX/System/SharedMutexGuard.h"
#include "KPX/USBTools/LibUSB/Transfer.h"

namespace KPX {
namespace USBTools {
namespace LibUSB {

TransferResult::TransferResult()
    : m_pMutex(new KPX::System::Mutex()), m_status(LIBUSB_TRANSFER_ERROR), m_actualLength(0)
{
}

// Blocks until the completion has arrived, so that it cannot land in a destroyed object; a
// SetPending with no completion to follow would block here without end.
TransferResult::~TransferResult()
{
    try {
        KPX::System::SharedMutexGuard guard(m_pMutex);
        while (m_pPendingTransfer)
            m_condition.Wait(*m_pMutex);
    } catch (...) {
    }
}

boost::shared_ptr<KPX::System::Mutex> TransferResult::GetMutex() const
{
    return m_pMutex;
}

void TransferResult::SetPending(const boost::shared_ptr<Transfer>& transfer)
{
    KPX::System::SharedMutexGuard guard(m_pMutex);
    m_pPendingTransfer = transfer;
}

bool TransferResult::IsPending() const
{
    KPX::System::SharedMutexGuard guard(m_pMutex);
    return m_pPendingTransfer != nullptr;
}

void TransferResult::OnTransferComplete(libusb_transfer_status status, std::int32_t actualLength)
{
    KPX::System::SharedMutexGuard guard(m_pMutex);
    m_status = status;
    m_actualLength = actualLength;
    m_pPendingTransfer.reset();
    // Notified under the lock: a waiting destructor cannot go on to destroy m_condition before
    // this call is over.
    m_condition.NotifyAll();
}

bool TransferResult::TimedWait(const boost::posix_time::ptime& deadline)
{
    KPX::System::SharedMutexGuard guard(m_pMutex);
    if (!m_pPendingTransfer)
        return true;
    return m_condition.TimedWait(*m_pMutex, deadline);
}

std::int32_t TransferResult::GetStatus() const
{
    KPX::System::SharedMutexGuard guard(m_pMutex);
    return m_status;
}

std::int32_t TransferResult::GetActualLength() const
{
    KPX::System::SharedMutexGuard guard(m_pMutex);
    return m_actualLength;
}

} // namespace LibUSB
} // namespace USBTools
} // namespace KPX
