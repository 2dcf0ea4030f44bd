// The libusb endpoint handler on the simulated camera: size rules, the pool
// of transfers, resubmission from a callback, results and destruction with
// transfers in flight; and waitable transfers on top of it.
#include "U3V/Transfer.h"
#include "UsbCameraTestBed.h"

#include <atomic>
#include <cerrno>

namespace U3VTest {
namespace {

using KPX::U3VLib::TransferResult;
using libusbtest::RaisedText;
using libusbtest::WaitFor;

struct Completion
{
    std::mutex mutex;
    std::vector<TransferResult> results;
    size_t Count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return results.size();
    }
};

KPX::U3VLib::EndpointHandler::Callback Record(const std::shared_ptr<Completion>& completion)
{
    return KPX::U3VLib::EndpointHandler::Callback([completion](TransferResult result, int32_t) {
        std::lock_guard<std::mutex> lock(completion->mutex);
        completion->results.push_back(result);
    });
}

TEST_F(UsbCameraTest, HandlerSizeRules)
{
    ASSERT_NO_FATAL_FAILURE(OpenCamera());
    struct Row
    {
        bool in;
        int32_t maxTransfer;
        bool accepted;
    };
    // wMaxPacketSize is 1024 on every endpoint of the camera.
    const Row rows[] = {{true, 1024, true},  {true, 4096, true},  {true, 1000, false}, {true, 1536, false},
                        {true, 0, false},    {false, 0, true},    {false, 1000, true}, {false, -1, false}};
    for (const Row& row : rows) {
        const std::string raised =
            RaisedText([&] { Handler(row.in ? eventIn : controlOut, 1, row.maxTransfer); });
        EXPECT_EQ(raised.empty(), row.accepted) << row.in << " " << row.maxTransfer;
        if (!row.accepted) {
            EXPECT_EQ(raised, "Unknown exception.");
        }
    }
    EXPECT_FALSE(RaisedText([&] { Handler(eventIn, 0, 1024); }).empty());
    EXPECT_FALSE(RaisedText([&] { Handler(nullptr, 1, 1024); }).empty());

    const auto in = Handler(eventIn, 1, 4096);
    EXPECT_EQ(in->GetDirection(), KPX::U3VLib::kDirectionIn);
    EXPECT_EQ(in->GetMaxPacketSize(), 1024);
    EXPECT_TRUE(in->GetAllocator());
    std::vector<uint8_t> buffer(4096);
    const auto completion = std::make_shared<Completion>();
    EXPECT_EQ(RaisedText([&] { in->Submit(buffer.data(), 1023, Record(completion)); }), "Unknown exception.");
    EXPECT_EQ(RaisedText([&] { in->Submit(buffer.data(), 8192, Record(completion)); }), "Unknown exception.");
    EXPECT_EQ(RaisedText([&] { in->Submit(buffer.data(), 0, Record(completion)); }), "Unknown exception.");

    const auto out = Handler(controlOut, 1, 1000);
    EXPECT_EQ(out->GetDirection(), KPX::U3VLib::kDirectionOut);
    EXPECT_EQ(RaisedText([&] { out->Submit(buffer.data(), 13, Record(completion)); }), "");
    EXPECT_TRUE(WaitFor([&] { return completion->Count() == 1; }));
    EXPECT_EQ(completion->results[0], TransferResult::Completed);
}

// Two transfers in flight fill a pool of two: a third submission fails;
// once the first completes its transfer is back before its callback runs,
// so the callback can submit again.
TEST_F(UsbCameraTest, FullPoolRefusesButACallbackMaySubmit)
{
    ASSERT_NO_FATAL_FAILURE(OpenCamera());
    camera->HoldEndpoint(u3vsim::kEventEndpoint);
    auto handler = Handler(eventIn, 2, 1024);
    std::vector<uint8_t> buffers(3 * 1024);
    const auto completion = std::make_shared<Completion>();
    std::atomic<int> resubmitted{-1};
    handler->Submit(buffers.data(), 1024,
                    KPX::U3VLib::EndpointHandler::Callback([&, completion](TransferResult result, int32_t) {
                        resubmitted = RaisedText([&] {
                                          handler->Submit(buffers.data() + 2048, 1024, Record(completion));
                                      }).empty()
                                          ? 1
                                          : 0;
                        std::lock_guard<std::mutex> lock(completion->mutex);
                        completion->results.push_back(result);
                    }));
    handler->Submit(buffers.data() + 1024, 1024, Record(completion));
    EXPECT_FALSE(handler->HasFreeTransfer());
    EXPECT_EQ(RaisedText([&] { handler->Submit(buffers.data() + 2048, 1024, Record(completion)); }),
              "Unknown exception.");
    ASSERT_TRUE(WaitFor([&] { return camera->HeldCount(u3vsim::kEventEndpoint) == 2; }));
    camera->ReleaseHeld(u3vsim::kEventEndpoint, {0, 1});
    ASSERT_TRUE(WaitFor([&] { return completion->Count() == 2; }));
    EXPECT_EQ(resubmitted, 1);
    EXPECT_EQ(completion->results[0], TransferResult::Completed);

    // The resubmitted transfer is still waiting for an event: destroying the
    // handler cancels it and returns once it has come back to the pool; its
    // callback runs right after that, on the completion thread.
    handler.reset();
    ASSERT_TRUE(WaitFor([&] { return completion->Count() == 3; }));
    EXPECT_EQ(completion->results[2], TransferResult::Cancelled);
}

TEST_F(UsbCameraTest, StalledEndpointAndWaitableTransfer)
{
    ASSERT_NO_FATAL_FAILURE(OpenCamera());
    const auto handler = Handler(eventIn, 1, 1024);
    std::vector<uint8_t> buffer(1024);
    camera->HaltEndpoint(u3vsim::kEventEndpoint);
    EXPECT_TRUE(handler->IsHalted());
    {
        KPX::U3VLib::Transfer transfer(handler, buffer.data(), 1024);
        transfer.Wait();
        ASSERT_TRUE(WaitFor([&] { return transfer.IsComplete(); }));
        EXPECT_EQ(transfer.GetResult(), TransferResult::Stalled);
    }
    handler->ClearHalt();
    EXPECT_FALSE(handler->IsHalted());

    // No event is queued: the transfer stays in flight until cancelled.
    KPX::U3VLib::Transfer pending(handler, buffer.data(), 1024);
    EXPECT_NE(RaisedText([&] { pending.GetResult(); }).find("The transfer is not complete yet."),
              std::string::npos);
    handler->CancelTransfers();
    while (!pending.IsComplete()) {
        pending.Wait();
    }
    EXPECT_EQ(pending.GetResult(), TransferResult::Cancelled);
}

// A transfer that usbfs ends with a bus error, an overflow or a gone device
// reaches its callback as failed, whatever the direction, and the endpoint
// goes on serving the next one.
TEST_F(UsbCameraTest, FailedTransfersReachTheirCallbackAsFailed)
{
    ASSERT_NO_FATAL_FAILURE(OpenCamera());
    struct Row
    {
        bool in;
        int urbStatus;
    };
    const Row rows[] = {{false, -EPROTO}, {false, -ETIME}, {false, -EOVERFLOW}, {false, -ENODEV},
                        {false, -ESHUTDOWN}, {true, -EPROTO}, {true, -EOVERFLOW}, {true, -ENODEV}};
    const auto in = Handler(eventIn, 1, 1024);
    const auto out = Handler(controlOut, 1, 1024);
    std::vector<uint8_t> buffer(1024);
    for (const Row& row : rows) {
        const auto& handler = row.in ? in : out;
        camera->FailNextTransfer(row.in ? u3vsim::kEventEndpoint : u3vsim::kControlOutEndpoint, row.urbStatus);
        const auto completion = std::make_shared<Completion>();
        handler->Submit(buffer.data(), 1024, Record(completion));
        ASSERT_TRUE(WaitFor([&] { return completion->Count() == 1; })) << row.urbStatus;
        EXPECT_EQ(completion->results[0], TransferResult::Failed) << row.in << " " << row.urbStatus;
    }
    // The failures were used up: the next transfer goes through.
    const auto completion = std::make_shared<Completion>();
    out->Submit(buffer.data(), 13, Record(completion));
    ASSERT_TRUE(WaitFor([&] { return completion->Count() == 1; }));
    EXPECT_EQ(completion->results[0], TransferResult::Completed);
}

// Every libusb transfer status as the channels see it; a time-out comes
// only from libusb's own timer, which no transfer here sets.
TEST(EndpointHandlerStatus, EveryLibusbStatusMapsToOneResult)
{
    const std::pair<libusb_transfer_status, TransferResult> rows[] = {
        {LIBUSB_TRANSFER_COMPLETED, TransferResult::Completed}, {LIBUSB_TRANSFER_CANCELLED, TransferResult::Cancelled},
        {LIBUSB_TRANSFER_STALL, TransferResult::Stalled},       {LIBUSB_TRANSFER_ERROR, TransferResult::Failed},
        {LIBUSB_TRANSFER_TIMED_OUT, TransferResult::Failed},    {LIBUSB_TRANSFER_NO_DEVICE, TransferResult::Failed},
        {LIBUSB_TRANSFER_OVERFLOW, TransferResult::Failed}};
    for (const auto& row : rows) {
        EXPECT_EQ(KPX::U3VLib::LibUSB::EndpointHandler::MapStatus(row.first), row.second) << row.first;
    }
}

} // namespace
} // namespace U3VTest
