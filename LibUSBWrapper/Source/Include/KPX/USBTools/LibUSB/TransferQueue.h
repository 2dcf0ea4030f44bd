#pragma once
// The pending transfers of one owner (an Endpoint, or a Device for its
// control transfers) and their delivery: libusb's callback only queues the
// completion on the owner's own delivery thread, which calls the callbacks
// one at a time in submission order. Shared by Endpoint and Device.
//
// Thread-safe. The transfer mutex guards the open flag and the pending list;
// it is never held while a callback runs, so a callback may submit again.
// libusb's user data of a submitted transfer points at its item, which the
// pending list keeps alive until the completion has been delivered.
#include "KPX/System/Condition.h"
#include "KPX/System/Mutex.h"
#include "KPX/Tools/MessageHandler.h"

#include <boost/date_time/posix_time/ptime.hpp>
#include <boost/enable_shared_from_this.hpp>
#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/signals2/slot.hpp>

#include <libusb.h>

#include <cstdint>
#include <list>

namespace KPX {
namespace USBTools {
namespace LibUSB {

class Transfer;

class TransferQueue
{
public:
    // (status, actual length); not called when a tracked object has expired.
    typedef boost::signals2::slot<void(libusb_transfer_status, std::int32_t)> Callback;

    class Item : public boost::enable_shared_from_this<Item>
    {
    public:
        explicit Item(const Callback& completion) : callback(completion), owner(nullptr), state(0) {}
        Callback callback;
        TransferQueue* owner;
        boost::shared_ptr<Transfer> transfer;
        std::int32_t state; // 0 submitted, 1 cancellation requested, 2 completed
        // Memory the transfer reads or writes that the layer itself owns
        // (a control transfer's buffer): it lives until the delivery.
        boost::shared_ptr<void> keepAlive;
    };

    TransferQueue();
    ~TransferQueue();
    TransferQueue(const TransferQueue&) = delete;
    TransferQueue& operator=(const TransferQueue&) = delete;

    // Fills the libusb transfer through fill, submits it and appends its item.
    // Raises "Unknown exception." when closed or the transfer is still
    // submitted, "Could not submit libusb transfer (Result: %1%)." when
    // libusb refuses it (nothing is added then).
    boost::shared_ptr<Item> Submit(const boost::shared_ptr<Transfer>& transfer,
                                   const boost::function<void(libusb_transfer*)>& fill, const Callback& callback,
                                   const boost::shared_ptr<void>& keepAlive);
    // Cancels every item in state 0; with anyResult the item is marked
    // cancelled whatever libusb answers, otherwise only on success.
    // Raises "Unknown exception." when closed.
    void CancelAll(bool anyResult);
    // After a control transfer's time-out: cancels the transfer's item when it
    // is still in state 0. Returns false when the item is no longer pending
    // (its delivery is under way).
    bool CancelOne(const boost::shared_ptr<Transfer>& transfer);
    // Refuses further submissions, cancels what is pending and waits until
    // every pending completion has been delivered. With a deadline the first
    // wait ends there (returns false); the caller then waits again without one.
    bool Close(bool anyResult, const boost::posix_time::ptime& deadline);
    // True on this owner's delivery thread.
    bool IsDeliveryThread() const;
    std::size_t GetPendingCount() const;

    static void LIBUSB_CALL TransferCallback(libusb_transfer* transfer);

private:
    void OnTransferComplete(const boost::shared_ptr<Item>& item);
    static void CancelItem(Item& item, bool anyResult);

    const boost::shared_ptr<KPX::System::Mutex> m_pTransferMutex; // protects: m_open, m_pending
    KPX::System::Condition m_condition;
    bool m_open;
    std::list<boost::shared_ptr<Item>> m_pending; // in submission order
    // Last member: destroyed first, running what is still queued while the
    // members above still exist.
    KPX::Tools::MessageHandler m_messageHandler;
};

} // namespace LibUSB
} // namespace USBTools
} // namespace KPX
