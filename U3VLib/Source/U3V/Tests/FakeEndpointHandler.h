// An in-process endpoint handler for the channels' fast tests: the pool, the
// size rules and the ordered completions of a real one, with a device side
// that the test drives. Completions run on the fake's own thread, one at a
// time in submission order, as on a real endpoint.
//
// OUT transfers complete at once with their full length (unless held) and
// hand their bytes to the OUT hook; IN transfers wait for data the test
// delivers: each takes what fits of the oldest delivered message, as a USB
// transfer ends at a short packet. Thread-safe.
#ifndef U3V_TESTS_FAKEENDPOINTHANDLER_H
#define U3V_TESTS_FAKEENDPOINTHANDLER_H

#include "U3V/EndpointHandler.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace U3VTest {

using KPX::U3VLib::TransferResult;

class FakeEndpointHandler : public KPX::U3VLib::EndpointHandler
{
public:
    FakeEndpointHandler(int32_t direction, int32_t maxPacketSize, int32_t maxTransferSize, int32_t transferCount);
    // Cancels what is pending and waits for the completions, as a real one.
    ~FakeEndpointHandler() override;

    void Submit(void* data, int32_t size, const Callback& callback) override;
    void CancelTransfers() override;
    int32_t GetTransferCount() const override { return m_TransferCount; }
    int32_t GetMaxTransferSize() const override { return m_MaxTransferSize; }
    int32_t GetMaxPacketSize() const override { return m_MaxPacketSize; }
    int32_t GetDirection() const override { return m_Direction; }
    void SetHalt() override;
    void ClearHalt() override;
    bool IsHalted() override;
    bool HasFreeTransfer() const override;
    boost::shared_ptr<KPX::System::Allocator> GetAllocator() const override;

    // ---- Device side ------------------------------------------------------
    // Bytes of OUT transfers, on the submitting thread.
    void SetOutHook(std::function<void(const std::vector<uint8_t>&)> hook);
    // OUT transfers stay pending (until cancelled).
    void HoldOut(bool hold);
    // One IN message; a message of 0 bytes is a zero-length packet.
    void Deliver(const std::vector<uint8_t>& bytes);
    // Completes the oldest pending transfer with this result and no data.
    void CompleteOldest(TransferResult result);
    // Fills the most recently submitted pending transfer with what fits of
    // the bytes and completes it ahead of the older ones, as a transfer that
    // comes back out of submission order.
    void CompleteNewest(const std::vector<uint8_t>& bytes);
    // The next IN transfer that takes data reports `extra` bytes more than
    // it took, as a broken transfer report would.
    void OverstateNextLength(int32_t extra);
    // After `accepted` more submissions, the next Submit fails as a refused
    // libusb submission would.
    void FailNextSubmit(size_t accepted = 0);
    // Completions wait (queued, in order) until released.
    void HoldCompletions(bool hold);

    // ---- Records ------------------------------------------------------------
    size_t PendingCount() const;
    size_t SubmitCount() const;
    std::vector<int32_t> SubmittedSizes() const;
    // "SetHalt", "ClearHalt", "IsHalted" and "Cancel", in call order.
    std::vector<std::string> Operations() const;
    void SetHalted(bool halted);
    // Waits until every queued completion has run.
    void Drain();
    // Waits until every delivered message has been taken, or no transfer is
    // pending to take the rest, and every completion has run (the channel
    // then takes no more until it submits again).
    void Settle();
    // Drops the messages no transfer took and the records, for a handler that
    // serves one session after another.
    void Forget();

private:
    struct Pending
    {
        uint8_t* data;
        int32_t size;
        Callback callback;
    };
    void MatchLocked();
    void CompleteFrontLocked(TransferResult result, int32_t length);
    void CompleteLocked(std::deque<Pending>::iterator pending, TransferResult result, int32_t length);
    void Worker();

    const int32_t m_Direction;
    const int32_t m_MaxPacketSize;
    const int32_t m_MaxTransferSize;
    const int32_t m_TransferCount;

    // protects: everything below
    mutable std::mutex m_Lock;
    std::condition_variable m_Wake;
    std::deque<Pending> m_Pending;
    std::deque<std::vector<uint8_t>> m_Messages;
    std::deque<std::function<void()>> m_Completions;
    int32_t m_InFlight;
    bool m_Running;
    bool m_Delivering;
    bool m_HoldOut;
    bool m_FailNextSubmit;
    size_t m_AcceptBeforeFailure;
    int32_t m_Overstatement;
    bool m_HoldCompletions;
    bool m_Halted;
    size_t m_SubmitCount;
    std::vector<int32_t> m_Sizes;
    std::vector<std::string> m_Operations;
    std::function<void(const std::vector<uint8_t>&)> m_OutHook;
    std::thread m_Thread;
};

} // namespace U3VTest

#endif
