#pragma once
// The outcome of one synchronous control transfer: stored by the device's
// delivery thread, waited for by the caller. Thread-safe; every member is
// guarded by GetMutex().
#include "KPX/System/Condition.h"
#include "KPX/System/Lockable.h"
#include "KPX/System/Mutex.h"

#include <boost/date_time/posix_time/ptime.hpp>
#include <boost/shared_ptr.hpp>

#include <libusb.h>

#include <cstdint>

namespace KPX {
namespace USBTools {
namespace LibUSB {

class Transfer;

class TransferResult : public KPX::System::Lockable
{
public:
    TransferResult();
    // Waits, without a limit, while a transfer is pending.
    ~TransferResult() override;
    boost::shared_ptr<KPX::System::Mutex> GetMutex() const override;

    void SetPending(const boost::shared_ptr<Transfer>& transfer);
    bool IsPending() const;
    // Stores the outcome, clears the pending transfer and wakes the waiters.
    void OnTransferComplete(libusb_transfer_status status, std::int32_t actualLength);
    // One wait until the deadline; false when it passed without a result.
    bool TimedWait(const boost::posix_time::ptime& deadline);
    std::int32_t GetStatus() const;
    std::int32_t GetActualLength() const;

private:
    boost::shared_ptr<Transfer> m_pPendingTransfer;
    KPX::System::Condition m_condition;
    const boost::shared_ptr<KPX::System::Mutex> m_pMutex; // protects: all members
    std::int32_t m_status;
    std::int32_t m_actualLength;
};

} // namespace LibUSB
} // namespace USBTools
} // namespace KPX
