/*
 * Moves each transfer through two queues under one lock: Submit adds it to m_Pending, and a match,
 * a cancel or a test call turns it into an entry of m_Completions. The worker thread takes those
 * entries one by one and runs the callbacks with the lock released, so a callback may submit
 * again. m_InFlight spans both queues, which is why a transfer can have left m_Pending and still
 * occupy the pool. One condition variable serves the worker, the destructor, Drain and Settle, so
 * wake-ups go to all waiters.
 */
#include "FakeEndpointHandler.h"

#include "KPX/System/Exception.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace U3VTest {

FakeEndpointHandler::FakeEndpointHandler(int32_t direction, int32_t maxPacketSize, int32_t maxTransferSize,
                                         int32_t transferCount)
    : m_Direction(direction), m_MaxPacketSize(maxPacketSize), m_MaxTransferSize(maxTransferSize),
      m_TransferCount(transferCount), m_InFlight(0), m_Running(true), m_Delivering(false), m_HoldOut(false),
      m_FailNextSubmit(false), m_AcceptBeforeFailure(0), m_Overstatement(0), m_HoldCompletions(false),
      m_Halted(false), m_SubmitCount(0)
{
    // Started in the body, once the members the worker reads are initialised.
    m_Thread = std::thread(&FakeEndpointHandler::Worker, this);
}

FakeEndpointHandler::~FakeEndpointHandler()
{
    // Held completions would never run, and the wait for m_InFlight to reach zero below would not
    // end.
    HoldCompletions(false);
    CancelTransfers();
    {
        std::unique_lock<std::mutex> lock(m_Lock);
        m_Wake.wait(lock, [this] { return m_InFlight == 0; });
        m_Running = false;
    }
    // The worker leaves only with an empty queue, so the join also waits for a callback still
    // running after its transfer was counted back.
    m_Wake.notify_all();
    m_Thread.join();
}

void FakeEndpointHandler::Submit(void* data, int32_t size, const Callback& callback)
{
    // With 1024-byte packets an IN size of 2048 passes and 1500 throws; an OUT transfer may have
    // any length up to the maximum.
    if (size <= 0 || size > m_MaxTransferSize ||
        (m_Direction == KPX::U3VLib::kDirectionIn && size % m_MaxPacketSize != 0)) {
        throw KPX::System::Exception();
    }
    std::vector<uint8_t> sent;
    std::function<void(const std::vector<uint8_t>&)> hook;
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        if (m_InFlight >= m_TransferCount) {
            throw KPX::System::Exception();
        }
        // FailNextSubmit(2) lets two submissions through and refuses the third, once. A call
        // refused above for its size or a full pool does not count, and the refused one leaves no
        // record.
        if (m_FailNextSubmit && m_AcceptBeforeFailure != 0) {
            --m_AcceptBeforeFailure;
        } else if (m_FailNextSubmit) {
            m_FailNextSubmit = false;
            throw KPX::System::Exception("Could not submit libusb transfer (Result: LIBUSB_ERROR_IO).");
        }
        ++m_InFlight;
        ++m_SubmitCount;
        m_Sizes.push_back(size);
        m_Pending.push_back({static_cast<uint8_t*>(data), size, callback});
        if (m_Direction == KPX::U3VLib::kDirectionOut) {
            // Copied before the completion is queued, as the callback may run at once and the
            // caller may then reuse its buffer.
            sent.assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
            hook = m_OutHook;
            if (!m_HoldOut) {
                CompleteFrontLocked(TransferResult::Completed, size);
            }
        } else {
            MatchLocked();
        }
    }
    // Called without the lock, which is not recursive, so the hook can call back into this
    // handler.
    if (hook) {
        hook(sent);
    }
}

// Pairs the oldest transfer with the oldest message until one queue is empty. A 1500-byte message
// fills a 1024-byte transfer, and its remaining 476 bytes stay at the front for the next one. A
// message that fits exactly is used up, with no empty transfer after it. The caller holds m_Lock.
void FakeEndpointHandler::MatchLocked()
{
    while (!m_Pending.empty() && !m_Messages.empty()) {
        Pending& pending = m_Pending.front();
        std::vector<uint8_t>& message = m_Messages.front();
        const size_t n = std::min<size_t>(size_t(pending.size), message.size());
        if (n != 0) // an empty message (a zero-length packet) has no data pointer
            std::memcpy(pending.data, message.data(), n);
        if (n == message.size()) {
            m_Messages.pop_front();
        } else {
            message.erase(message.begin(), message.begin() + std::ptrdiff_t(n));
        }
        CompleteFrontLocked(TransferResult::Completed, int32_t(n) + m_Overstatement);
        // Spent on the first match, so later transfers report their true length.
        m_Overstatement = 0;
    }
}

void FakeEndpointHandler::CompleteFrontLocked(TransferResult result, int32_t length)
{
    CompleteLocked(m_Pending.begin(), result, length);
}

void FakeEndpointHandler::CompleteLocked(std::deque<Pending>::iterator pending, TransferResult result,
                                         int32_t length)
{
    // Copied out first, because erasing the entry destroys it and invalidates the iterator.
    Callback callback = pending->callback;
    m_Pending.erase(pending);
    m_Completions.push_back([this, callback, result, length] {
        {
            // Back in the pool before the callback runs, as on a real handler.
            std::lock_guard<std::mutex> lock(m_Lock);
            --m_InFlight;
        }
        m_Wake.notify_all();
        callback(result, length);
    });
    m_Wake.notify_all();
}

void FakeEndpointHandler::Worker()
{
    std::unique_lock<std::mutex> lock(m_Lock);
    for (;;) {
        m_Wake.wait(lock, [this] { return (!m_Completions.empty() && !m_HoldCompletions) || !m_Running; });
        // An empty queue here means m_Running is false; work still queued at shutdown is run
        // first.
        if (m_Completions.empty()) {
            return;
        }
        std::function<void()> completion = std::move(m_Completions.front());
        m_Completions.pop_front();
        // Set under the same lock as the pop, so Drain and Settle cannot take the emptied queue
        // for idle while the callback has yet to run.
        m_Delivering = true;
        lock.unlock();
        completion();
        lock.lock();
        m_Delivering = false;
        m_Wake.notify_all();
    }
}

// Callbacks come later, on the worker thread. Completions already queued keep their result, and
// untaken messages stay for later transfers.
void FakeEndpointHandler::CancelTransfers()
{
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Operations.push_back("Cancel");
    while (!m_Pending.empty()) {
        CompleteFrontLocked(TransferResult::Cancelled, 0);
    }
}

// Sets a flag for IsHalted to report; Submit does not look at it.
void FakeEndpointHandler::SetHalt()
{
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Operations.push_back("SetHalt");
    m_Halted = true;
}

void FakeEndpointHandler::ClearHalt()
{
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Operations.push_back("ClearHalt");
    m_Halted = false;
}

bool FakeEndpointHandler::IsHalted()
{
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Operations.push_back("IsHalted");
    return m_Halted;
}

bool FakeEndpointHandler::HasFreeTransfer() const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    // Counts completed transfers whose callback has not started, so this can be false while
    // PendingCount is 0.
    return m_InFlight < m_TransferCount;
}

boost::shared_ptr<KPX::System::Allocator> FakeEndpointHandler::GetAllocator() const
{
    throw KPX::System::Exception();
}

void FakeEndpointHandler::SetOutHook(std::function<void(const std::vector<uint8_t>&)> hook)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    m_OutHook = std::move(hook);
}

// Applies to later submissions only: releasing the hold does not complete transfers already
// pending. The OUT hook gets the bytes either way.
void FakeEndpointHandler::HoldOut(bool hold)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    m_HoldOut = hold;
}

void FakeEndpointHandler::Deliver(const std::vector<uint8_t>& bytes)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Messages.push_back(bytes);
    MatchLocked();
}

void FakeEndpointHandler::CompleteOldest(TransferResult result)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    if (!m_Pending.empty()) {
        CompleteFrontLocked(result, 0);
    }
}

// Bypasses the message queue, and bytes beyond the transfer's size are dropped, not kept for the
// next one as in MatchLocked.
void FakeEndpointHandler::CompleteNewest(const std::vector<uint8_t>& bytes)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    if (m_Pending.empty()) {
        return;
    }
    const auto newest = std::prev(m_Pending.end());
    const size_t n = std::min<size_t>(size_t(newest->size), bytes.size());
    if (n != 0) {
        std::memcpy(newest->data, bytes.data(), n);
    }
    CompleteLocked(newest, TransferResult::Completed, int32_t(n));
}

void FakeEndpointHandler::OverstateNextLength(int32_t extra)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Overstatement = extra;
}

void FakeEndpointHandler::FailNextSubmit(size_t accepted)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    m_FailNextSubmit = true;
    m_AcceptBeforeFailure = accepted;
}

void FakeEndpointHandler::HoldCompletions(bool hold)
{
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_HoldCompletions = hold;
    }
    // The worker's wait depends on the flag, so a release has to wake it.
    m_Wake.notify_all();
}

size_t FakeEndpointHandler::PendingCount() const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Pending.size();
}

size_t FakeEndpointHandler::SubmitCount() const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_SubmitCount;
}

std::vector<int32_t> FakeEndpointHandler::SubmittedSizes() const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Sizes;
}

std::vector<std::string> FakeEndpointHandler::Operations() const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Operations;
}

// Changes the state without an entry in Operations, unlike SetHalt and ClearHalt.
void FakeEndpointHandler::SetHalted(bool halted)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Halted = halted;
}

// Not for use inside a callback, where m_Delivering stays true until that callback returns. Held
// completions also keep it waiting.
void FakeEndpointHandler::Drain()
{
    std::unique_lock<std::mutex> lock(m_Lock);
    m_Wake.wait(lock, [this] { return m_Completions.empty() && !m_Delivering; });
}

void FakeEndpointHandler::Settle()
{
    std::unique_lock<std::mutex> lock(m_Lock);
    // Callbacks must have finished too, since one of them may submit a transfer that takes the
    // next message.
    m_Wake.wait(lock, [this] {
        return m_Completions.empty() && !m_Delivering && (m_Messages.empty() || m_Pending.empty());
    });
}

// Pending transfers, queued completions, the hook and the halt state are kept.
void FakeEndpointHandler::Forget()
{
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Messages.clear();
    m_Sizes.clear();
    m_Operations.clear();
    m_SubmitCount = 0;
}

} // namespace U3VTest
