// Transfers: in-order delivery per owner, resubmission from a callback,
// cancellation on destruction and the control transfer's time-out.
#include "LibUSBTestBed.h"

#include "KPX/USBTools/LibUSB/Endpoint.h"
#include "KPX/USBTools/LibUSB/Interface.h"
#include "KPX/USBTools/LibUSB/Transfer.h"

#include <array>
#include <atomic>

namespace {

using namespace libusbtest;
using namespace KPX::USBTools::LibUSB;

// Collects what transfer callbacks report so that the test thread can check it. Callbacks add
// entries under the mutex, and a test polls Count() until the expected number is in. The tests
// then read tags and statuses directly, which relies on no further callback being due at that
// point.
class Deliveries
{
public:
    void Add(int tag, libusb_transfer_status status)
    {
        std::lock_guard<std::mutex> lock(mutex);
        tags.push_back(tag);
        statuses.push_back(status);
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return tags.size();
    }
    std::mutex mutex;
    // Parallel to statuses: Add() appends to both under one lock, so index i in each belongs to
    // the same callback, in the order the callbacks ran.
    std::vector<int> tags;
    std::vector<libusb_transfer_status> statuses;
};

// The callback holds its own share of the recorder, so a delivery that comes late still finds it
// alive. The transferred length is dropped; a test that needs it writes its own callback.
Endpoint::Callback Record(const std::shared_ptr<Deliveries>& deliveries, int tag)
{
    return Endpoint::Callback([deliveries, tag](libusb_transfer_status status, std::int32_t) {
        deliveries->Add(tag, status);
    });
}

// Adds an opened camera with one event and one stream endpoint, each on its own claimed interface.
// Tests call OpenCamera() themselves rather than getting it from SetUp().
class TransferTest : public LibUSBTest
{
protected:
    void OpenCamera()
    {
        // The camera is plugged in before the library exists, so these tests start from
        // enumeration and not from a hot-plug arrival. Open() gives null when the camera is not
        // found in time, which the check below catches before device is used.
        camera = bus->Plug(u3vsim::CameraConfig());
        library = Library::Create();
        device = Open(*camera);
        ASSERT_TRUE(device);
        events = device->ClaimInterface(1, 0);
        stream = device->ClaimInterface(2, 0);
        eventEndpoint = events->GetEndpoint(u3vsim::kEventEndpoint);
        streamEndpoint = stream->GetEndpoint(u3vsim::kStreamEndpoint);
        ASSERT_TRUE(eventEndpoint && streamEndpoint);
    }
    void TearDown() override
    {
        // Released from the inside out: endpoints, then interfaces, then the device, and only then
        // the library and the bus in the base class. Pointers a test has already reset, or never
        // filled because OpenCamera() failed, are simply empty here.
        eventEndpoint.reset();
        streamEndpoint.reset();
        events.reset();
        stream.reset();
        device.reset();
        LibUSBTest::TearDown();
    }

    std::shared_ptr<u3vsim::SimulatedCamera> camera;
    boost::shared_ptr<Device> device;
    boost::shared_ptr<Interface> events;
    boost::shared_ptr<Interface> stream;
    boost::shared_ptr<Endpoint> eventEndpoint;
    boost::shared_ptr<Endpoint> streamEndpoint;
};

// libusb reaps the transfers in the order 2, 3, 1; each endpoint still
// delivers 1, 2, 3, and only once the first has completed.
TEST_F(TransferTest, CompletionsReachCallbacksInSubmissionOrderPerEndpoint)
{
    // A failed ASSERT inside OpenCamera() leaves only that helper. This wrapper makes it end the
    // test as well, before null endpoints are used.
    ASSERT_NO_FATAL_FAILURE(OpenCamera());
    auto deliveries = std::make_shared<Deliveries>();
    std::array<std::array<std::uint8_t, 1024>, 6> buffers{};
    std::vector<boost::shared_ptr<Transfer>> transfers;
    // Holding starts before the first submission, so no transfer can complete until the test
    // releases it.
    camera->HoldEndpoint(u3vsim::kEventEndpoint);
    camera->HoldEndpoint(u3vsim::kStreamEndpoint);
    for (int i = 0; i < 3; ++i) {
        transfers.push_back(Transfer::Create());
        // Buffers 0 to 2 and tags 10 to 12 belong to the event endpoint, buffers 3 to 5 and tags
        // 20 to 22 to the stream endpoint. Submissions alternate, so an order kept per endpoint
        // can be told from one kept across both.
        eventEndpoint->SubmitTransfer(transfers.back(), buffers[i].data(), 1024, Record(deliveries, 10 + i));
        transfers.push_back(Transfer::Create());
        streamEndpoint->SubmitTransfer(transfers.back(), buffers[3 + i].data(), 1024, Record(deliveries, 20 + i));
    }
    ASSERT_TRUE(WaitFor([&] {
        return camera->HeldCount(u3vsim::kEventEndpoint) == 3 && camera->HeldCount(u3vsim::kStreamEndpoint) == 3;
    }));
    // A transfer still in flight is refused with an exception. Its callback would record tag 0,
    // which would upset both the count of six and the event order below.
    EXPECT_EQ(RaisedText([&] { eventEndpoint->SubmitTransfer(transfers[0], buffers[0].data(), 1024, Record(deliveries, 0)); }),
              "Unknown exception.");

    camera->ReleaseHeld(u3vsim::kEventEndpoint, {1, 2});
    camera->ReleaseHeld(u3vsim::kStreamEndpoint, {2, 1});
    // That nothing is delivered cannot be polled for, so the test allows a fixed time in which a
    // wrongly early callback would show up.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(deliveries->Count(), 0u) << "delivered before the first transfer completed";
    camera->ReleaseHeld(u3vsim::kEventEndpoint, {0});
    camera->ReleaseHeld(u3vsim::kStreamEndpoint, {0});
    ASSERT_TRUE(WaitFor([&] { return deliveries->Count() == 6; }));
    std::vector<int> eventOrder, streamOrder;
    // The two endpoints may interleave in the shared recorder, since order is promised only within
    // each. The tags are therefore split at 20 before comparing.
    for (int tag : deliveries->tags)
        (tag < 20 ? eventOrder : streamOrder).push_back(tag);
    EXPECT_EQ(eventOrder, (std::vector<int>{10, 11, 12}));
    EXPECT_EQ(streamOrder, (std::vector<int>{20, 21, 22}));
    // The count reaches six from inside the last callback, so a transfer has to stop counting as
    // submitted before its callback runs. Resubmitting from a callback depends on the same rule.
    for (const auto& transfer : transfers)
        EXPECT_FALSE(transfer->IsSubmitted());
}

TEST_F(TransferTest, ACallbackSubmitsItsTransferAgain)
{
    ASSERT_NO_FATAL_FAILURE(OpenCamera());
    // Enable events on the camera (EIRM event enable).
    camera->WriteRegister(u3vsim::reg::kEIRM + u3vsim::reg::kEIControl, 1, 4);
    struct State {
        boost::shared_ptr<Endpoint> endpoint;
        boost::shared_ptr<Transfer> transfer;
        std::array<std::uint8_t, 1024> buffer{};
        std::atomic<int> completed{0};
        std::atomic<int> resubmitFailures{0};
        std::vector<std::uint16_t> eventIds;
        std::function<void()> submit;
    };
    auto state = std::make_shared<State>();
    state->endpoint = eventEndpoint;
    state->transfer = Transfer::Create();
    // The state owns submit, so a strong capture in that function would make the state keep itself
    // alive. The weak pointer avoids the cycle and lets a late callback notice that the state is
    // gone.
    std::weak_ptr<State> weak = state;
    state->submit = [weak] {
        auto s = weak.lock();
        s->endpoint->SubmitTransfer(s->transfer, s->buffer.data(), 1024,
                                    Endpoint::Callback([weak](libusb_transfer_status status, std::int32_t length) {
                                        auto s = weak.lock();
                                        if (!s || status != LIBUSB_TRANSFER_COMPLETED)
                                            return;
                                        // Bytes 14 and 15 are read only if the transfer was long
                                        // enough to fill them. They are joined low byte first: 2
                                        // and 0 give id 2.
                                        if (length >= 16)
                                            s->eventIds.push_back(
                                                static_cast<std::uint16_t>(s->buffer[14] | (s->buffer[15] << 8)));
                                        // The first and second completions submit again and the
                                        // third does not, which makes three submissions for three
                                        // events. The id is stored before the counter rises, so a
                                        // test thread that sees the new count also finds the id.
                                        if (++s->completed < 3) {
                                            try {
                                                s->submit();
                                            } catch (...) {
                                                ++s->resubmitFailures;
                                            }
                                        }
                                    }));
    };
    state->submit();
    for (std::uint16_t id = 1; id <= 3; ++id) {
        ASSERT_TRUE(camera->SendEvent(id, {}));
        ASSERT_TRUE(WaitFor([&] { return state->completed >= id; }));
    }
    EXPECT_EQ(state->resubmitFailures.load(), 0);
    EXPECT_EQ(state->eventIds, (std::vector<std::uint16_t>{1, 2, 3}));
    state->endpoint.reset();
}

// Destroying the endpoint has to cancel what is pending and wait for the callbacks, in submission
// order. That is why the count is asserted directly afterwards, without polling.
TEST_F(TransferTest, DestroyingAnEndpointCancelsAndDeliversItsTransfers)
{
    ASSERT_NO_FATAL_FAILURE(OpenCamera());
    auto deliveries = std::make_shared<Deliveries>();
    std::array<std::array<std::uint8_t, 512>, 3> buffers{};
    eventEndpoint->CancelTransfers(); // nothing pending: nothing happens
    // The test keeps no reference to these transfers, so they must be kept alive elsewhere until
    // they are delivered.
    for (int i = 0; i < 3; ++i)
        eventEndpoint->SubmitTransfer(Transfer::Create(), buffers[i].data(), 512, Record(deliveries, i));
    eventEndpoint.reset();
    events.reset();
    // Every callback has run by the time the endpoint is gone.
    ASSERT_EQ(deliveries->Count(), 3u);
    EXPECT_EQ(deliveries->tags, (std::vector<int>{0, 1, 2}));
    for (auto status : deliveries->statuses)
        EXPECT_EQ(status, LIBUSB_TRANSFER_CANCELLED);
    // The interface was released with it.
    EXPECT_TRUE(device->ClaimInterface(1, 0));
}

// The endpoint's last reference is dropped inside its own callback while a second transfer is
// still pending. Its teardown must not wait there for the very callback that is running.
TEST_F(TransferTest, AnEndpointReleasedByItsOwnCallbackEnds)
{
    ASSERT_NO_FATAL_FAILURE(OpenCamera());
    camera->WriteRegister(u3vsim::reg::kEIRM + u3vsim::reg::kEIControl, 1, 4);
    struct State {
        boost::shared_ptr<Endpoint> endpoint;
        std::array<std::uint8_t, 1024> buffer{};
        std::atomic<bool> called{false};
    };
    auto state = std::make_shared<State>();
    state->endpoint = eventEndpoint;
    boost::weak_ptr<Endpoint> watched = eventEndpoint;
    // With the fixture's share gone, the one in state is the last. The callback holds state and
    // state holds the endpoint, a cycle that lasts until the callback resets it.
    eventEndpoint.reset();
    auto transfer = Transfer::Create();
    state->endpoint->SubmitTransfer(transfer, state->buffer.data(), 1024,
                                    Endpoint::Callback([state](libusb_transfer_status, std::int32_t) {
                                        state->endpoint.reset(); // the last holder, on the delivery thread
                                        state->called = true;
                                    }));
    state->endpoint->SubmitTransfer(Transfer::Create(), state->buffer.data(), 1024,
                                    Endpoint::Callback([](libusb_transfer_status, std::int32_t) {}));
    ASSERT_TRUE(camera->SendEvent(7, {}));
    ASSERT_TRUE(WaitFor([&] { return state->called.load(); }));
    // The weak pointer expires once no strong reference is left, so this also shows that the
    // second transfer does not keep the endpoint alive.
    EXPECT_TRUE(WaitFor([&] { return watched.expired(); }));
}

// A device that does not answer: the call returns after about 1 s, and the
// device is closed only after its cancelled transfer has been delivered.
TEST_F(TransferTest, ControlTransferTimesOutAfterAboutOneSecond)
{
    ASSERT_NO_FATAL_FAILURE(OpenCamera());
    camera->SetEndpointZeroSilent(true);
    std::array<std::uint8_t, 255> data;
    // The fill pattern makes any write to the buffer visible. The length goes in as the buffer
    // size and comes back as the bytes transferred, here 0.
    data.fill(0xAA);
    std::int32_t length = 255;
    const auto start = std::chrono::steady_clock::now();
    const std::int32_t status = device->ControlTransfer(0x80, 6, 0x0301, 0x0409, data.data(), &length);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(seconds, 0.9);
    EXPECT_LE(seconds, 3.0);
    // Either libusb reports the time-out itself or the layer cancels the transfer first. Both are
    // accepted, but only the cancellation has to leave a log line.
    EXPECT_TRUE(status == LIBUSB_TRANSFER_TIMED_OUT || status == LIBUSB_TRANSFER_CANCELLED) << status;
    EXPECT_EQ(length, 0);
    if (status == LIBUSB_TRANSFER_CANCELLED) {
        EXPECT_TRUE(logger->Contains("Device transfer timed out, cancelling."));
    }
    for (std::uint8_t byte : data)
        ASSERT_EQ(byte, 0xAA);

    // IsHalted() asks the silent device too, and raises where ControlTransfer() returns a status.
    // Results 2 and 3 are the numeric values of the same two outcomes, timed out and cancelled.
    const std::string halted = RaisedText([&] { eventEndpoint->IsHalted(); });
    EXPECT_TRUE(halted == "Control transfer not completed successfully (Result: 2)." ||
                halted == "Control transfer not completed successfully (Result: 3).")
        << halted;

    EXPECT_EQ(RaisedText([&] {
                  // One more than the 16-bit length field of a control request can hold (65535),
                  // so the call is refused with an exception instead of a status.
                  std::int32_t tooLong = 65536;
                  device->ControlTransfer(0x80, 6, 0x0301, 0x0409, data.data(), &tooLong);
              }),
              "Unknown exception.");
    // A null buffer is accepted when the length is 0. The completed status also shows that the
    // device is usable again after the earlier time-outs.
    std::int32_t none = 0;
    camera->SetEndpointZeroSilent(false);
    EXPECT_EQ(device->ControlTransfer(0x02, 1, 0, u3vsim::kEventEndpoint, nullptr, &none), LIBUSB_TRANSFER_COMPLETED);

    // Close right after a time-out.
    camera->SetEndpointZeroSilent(true);
    length = 255;
    device->ControlTransfer(0x80, 6, 0x0301, 0x0409, data.data(), &length);
    eventEndpoint.reset();
    streamEndpoint.reset();
    events.reset();
    stream.reset();
    device.reset();
    // Here the cancellation can complete, so closing must not run into its waiting limit. The next
    // test provokes this same message.
    EXPECT_FALSE(logger->Contains("Cancellation of device transfers timed out."));
}

// A cancellation that libusb does not complete within 5 s: the device logs
// it and still closes its handle only once the transfer has been delivered.
TEST_F(TransferTest, DeviceClosesOnlyAfterItsCancelledTransfersAreDelivered)
{
    ASSERT_NO_FATAL_FAILURE(OpenCamera());
    eventEndpoint.reset();
    streamEndpoint.reset();
    events.reset();
    stream.reset();
    camera->SetEndpointZeroSilent(true);
    camera->SetCancellationStuck(true);
    std::array<std::uint8_t, 64> data{};
    std::int32_t length = 64;
    const std::int32_t status = device->ControlTransfer(0x80, 6, 0x0301, 0x0409, data.data(), &length);
    EXPECT_TRUE(status == LIBUSB_TRANSFER_TIMED_OUT || status == LIBUSB_TRANSFER_CANCELLED) << status;

    std::atomic<bool> closed{false};
    // Dropping the last reference blocks while the cancellation is stuck, so it runs on its own
    // thread and leaves this one free to watch the log and lift the blockage.
    std::thread closer([&] {
        device.reset();
        closed = true;
    });
    // The limit of 10 s is twice the 5 s the device waits before it logs.
    ASSERT_TRUE(WaitFor([&] { return logger->Contains("Cancellation of device transfers timed out."); }, 10000));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(closed.load());
    camera->SetCancellationStuck(false);
    EXPECT_TRUE(WaitFor([&] { return closed.load(); }));
    closer.join();
}

// A submission can fail in libusb or be turned down for a null buffer or a zero size. In each case
// the transfer must stay unsubmitted and its callback must not run.
TEST_F(TransferTest, ARefusedSubmissionLeavesTheTransferReusable)
{
    ASSERT_NO_FATAL_FAILURE(OpenCamera());
    auto deliveries = std::make_shared<Deliveries>();
    std::array<std::uint8_t, 64> buffer{};
    const auto transfer = Transfer::Create();
    camera->FailNextSubmit(ENODEV);
    EXPECT_EQ(RaisedText([&] { eventEndpoint->SubmitTransfer(transfer, buffer.data(), 64, Record(deliveries, 1)); }),
              "Could not submit libusb transfer (Result: LIBUSB_ERROR_NO_DEVICE).");
    EXPECT_FALSE(transfer->IsSubmitted());
    EXPECT_EQ(RaisedText([&] { eventEndpoint->SubmitTransfer(transfer, nullptr, 64, Record(deliveries, 1)); }),
              "Unknown exception.");
    EXPECT_EQ(RaisedText([&] { eventEndpoint->SubmitTransfer(transfer, buffer.data(), 0, Record(deliveries, 1)); }),
              "Unknown exception.");
    // The same transfer is now accepted. The refused attempts used tag 1, so a single delivery
    // with tag 2 proves that none of their callbacks was kept.
    eventEndpoint->SubmitTransfer(transfer, buffer.data(), 64, Record(deliveries, 2));
    EXPECT_TRUE(transfer->IsSubmitted());
    eventEndpoint->CancelTransfers();
    ASSERT_TRUE(WaitFor([&] { return deliveries->Count() == 1; }));
    EXPECT_EQ(deliveries->tags, std::vector<int>{2});
    EXPECT_EQ(deliveries->statuses, std::vector<libusb_transfer_status>{LIBUSB_TRANSFER_CANCELLED});
}

TEST_F(TransferTest, UnpluggingEndsPendingTransfers)
{
    ASSERT_NO_FATAL_FAILURE(OpenCamera());
    auto deliveries = std::make_shared<Deliveries>();
    std::array<std::uint8_t, 64> buffer{};
    eventEndpoint->SubmitTransfer(Transfer::Create(), buffer.data(), 64, Record(deliveries, 1));
    bus->Unplug(*camera);
    ASSERT_TRUE(WaitFor([&] { return deliveries->Count() == 1; }));
    // The exact status is left open; what matters is that the callback runs and does not report
    // success.
    EXPECT_NE(deliveries->statuses[0], LIBUSB_TRANSFER_COMPLETED);
    // With the device gone the control request already fails at submission, so the text differs
    // from that of a device that is present but silent.
    EXPECT_EQ(RaisedText([&] { eventEndpoint->IsHalted(); }),
              "Could not submit libusb transfer (Result: LIBUSB_ERROR_NO_DEVICE).");
}

} // namespace
