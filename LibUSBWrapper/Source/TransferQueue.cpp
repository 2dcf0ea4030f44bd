/*
 * Submits libusb transfers and delivers their completions in the order of submission, even when
 * libusb finishes them in another. Submit lists an Item in m_pending; the libusb callback only
 * queues a message, and OnTransferComplete then takes finished items off the front and runs their
 * callbacks without holding the queue's mutex. An item's state is 0 in flight, 1 cancel requested,
 * 2 completed; m_pTransferMutex guards the states, the list and m_open. Close bars new submissions
 * and waits for the list to empty.
 */
#include "KPX/USBTools/LibUSB/TransferQueue.h"

#include "KPX/System/SharedMutexGuard.h"
#include "KPX/USBTools/LibUSB/Transfer.h"

#include "LibUSBError.h"
#include "WorkerRelease.h"

#include <boost/bind/bind.hpp>

#include <vector>

namespace KPX {
namespace USBTools {
namespace LibUSB {

TransferQueue::TransferQueue() : m_pTransferMutex(new KPX::System::Mutex()), m_open(true) {}

TransferQueue::~TransferQueue() = default;

boost::shared_ptr<TransferQueue::Item> TransferQueue::Submit(const boost::shared_ptr<Transfer>& transfer,
                                                             const boost::function<void(libusb_transfer*)>& fill,
                                                             const Callback& callback,
                                                             const boost::shared_ptr<void>& keepAlive)
{
    if (!transfer)
        ThrowUnknown();
    KPX::System::SharedMutexGuard ownerGuard(m_pTransferMutex);
    if (!m_open)
        ThrowUnknown();
    // Lock order is queue first, then transfer; OnTransferComplete takes the two one after the
    // other, not nested.
    KPX::System::SharedMutexGuard transferGuard(transfer->m_pMutex);
    if (transfer->m_submitted)
        ThrowUnknown();
    boost::shared_ptr<Item> item(new Item(callback));
    // A raw pointer: the queue must outlive its listed items, because the libusb callback goes
    // back through it.
    item->owner = this;
    item->transfer = transfer;
    item->state = 0;
    item->keepAlive = keepAlive;
    libusb_transfer* raw = transfer->Get();
    // Runs before the next two assignments, so a callback or user_data that fill sets is replaced
    // by the queue's own.
    fill(raw);
    raw->callback = &TransferQueue::TransferCallback;
    raw->user_data = item.get();
    const int result = libusb_submit_transfer(raw);
    if (result != 0)
        ThrowResult("Could not submit libusb transfer (Result: %1%).", result);
    // The completion cannot be delivered before the item is listed: delivery
    // takes the owner's transfer mutex, held here.
    transfer->m_submitted = true;
    m_pending.push_back(item);
    return item;
}

// The caller holds m_pTransferMutex. With anyResult a refused cancel also counts as requested and
// is not repeated; without it the item stays at 0 and a later call tries again.
void TransferQueue::CancelItem(Item& item, bool anyResult)
{
    if (item.state != 0)
        return;
    const int result = libusb_cancel_transfer(item.transfer->Get());
    if (anyResult || result == 0)
        item.state = 1;
}

void TransferQueue::CancelAll(bool anyResult)
{
    KPX::System::SharedMutexGuard guard(m_pTransferMutex);
    if (!m_open)
        ThrowUnknown();
    for (const boost::shared_ptr<Item>& item : m_pending)
        CancelItem(*item, anyResult);
}

bool TransferQueue::CancelOne(const boost::shared_ptr<Transfer>& transfer)
{
    KPX::System::SharedMutexGuard guard(m_pTransferMutex);
    for (const boost::shared_ptr<Item>& item : m_pending) {
        // A completed item can still be listed behind an earlier unfinished one; it has nothing
        // left to cancel.
        if (item->transfer != transfer || item->state == 2)
            continue;
        if (item->state == 0) {
            const int result = libusb_cancel_transfer(transfer->Get());
            if (result == 0)
                item->state = 1;
            else if (result != LIBUSB_ERROR_NOT_FOUND)
                ThrowUnknown();
        }
        return true;
    }
    return false;
}

bool TransferQueue::Close(bool anyResult, const boost::posix_time::ptime& deadline)
{
    KPX::System::SharedMutexGuard guard(m_pTransferMutex);
    m_open = false;
    for (const boost::shared_ptr<Item>& item : m_pending)
        CancelItem(*item, anyResult);
    bool inTime = true;
    // A special ptime, such as not_a_date_time or an infinity, means no time limit. With a real
    // deadline, a false return leaves the queue closed and the remaining items listed.
    if (!deadline.is_special()) {
        if (!m_pending.empty())
            m_condition.TimedWait(*m_pTransferMutex, deadline);
        inTime = m_pending.empty();
        if (!inTime)
            return false;
    }
    while (!m_pending.empty())
        m_condition.Wait(*m_pTransferMutex);
    return inTime;
}

bool TransferQueue::IsDeliveryThread() const
{
    return IsWorkerThread(this);
}

std::size_t TransferQueue::GetPendingCount() const
{
    KPX::System::SharedMutexGuard guard(m_pTransferMutex);
    return m_pending.size();
}

void LIBUSB_CALL TransferQueue::TransferCallback(libusb_transfer* transfer)
{
    if (transfer == nullptr || transfer->user_data == nullptr)
        return;
    Item* item = static_cast<Item*>(transfer->user_data);
    TransferQueue* owner = item->owner;
    if (owner == nullptr)
        return;
    // The caller is libusb's C code, so no exception may leave this function.
    try {
        owner->m_messageHandler.AddMessage(
            boost::bind(&TransferQueue::OnTransferComplete, owner, item->shared_from_this()));
    } catch (...) {
    }
}

void TransferQueue::OnTransferComplete(const boost::shared_ptr<Item>& item)
{
    MarkWorkerThread(this);
    std::vector<boost::shared_ptr<Item>> taken;
    {
        KPX::System::SharedMutexGuard guard(m_pTransferMutex);
        item->state = 2;
        // Keeps delivery in order. With A, B and C submitted and B finishing first, nothing is
        // taken, since A at the front is not at 2; when A finishes, A and B are taken together and
        // C stays.
        while (!m_pending.empty() && m_pending.front()->state == 2) {
            taken.push_back(m_pending.front());
            m_pending.pop_front();
        }
        if (!m_open && m_pending.empty())
            m_condition.NotifyAll();
    }
    for (const boost::shared_ptr<Item>& done : taken) {
        libusb_transfer* raw = done->transfer->Get();
        // Status and length are copied before m_submitted is cleared: from then on another thread
        // may submit the transfer again and overwrite them.
        const libusb_transfer_status status = raw->status;
        const std::int32_t actualLength = raw->actual_length;
        {
            KPX::System::SharedMutexGuard guard(done->transfer->m_pMutex);
            done->transfer->m_submitted = false;
        }
        try {
            // Holds the objects the slot tracks alive during the call. If one is already gone,
            // lock() throws and the callback is skipped; the rest of the batch still runs.
            const Callback::locked_container_type tracked = done->callback.lock();
            done->callback.slot_function()(status, actualLength);
        } catch (...) {
        }
    }
}

} // namespace LibUSB
} // namespace USBTools
} // namespace KPX
