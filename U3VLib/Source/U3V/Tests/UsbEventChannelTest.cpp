// The event channel end to end: events of the simulated camera behind
// umockdev reach the event queue; destruction switches them off again.
#include "GenCP/FieldAccess.h"
#include "KPX/System/SharedMutexGuard.h"
#include "U3V/ControlChannel.h"
#include "U3V/EventChannel.h"
#include "UsbCameraTestBed.h"

namespace U3VTest {
namespace {

using KPX::TransportLayer::Base::GenCP::LoadField;
using KPX::U3VLib::ControlChannel;
using KPX::U3VLib::EventChannel;
using libusbtest::WaitFor;

TEST_F(UsbCameraTest, EventsOfTheCameraReachTheQueue)
{
    // A fatal assertion inside OpenCamera only leaves that helper; the wrapper ends the test here
    // too, before the handlers are used.
    ASSERT_NO_FATAL_FAILURE(OpenCamera());
    const auto control = ControlChannel::Create(Handler(controlIn, 1, 1024), Handler(controlOut, 1, 262144), 50,
                                                1000, false);
    auto events = EventChannel::Create(control, Handler(eventIn, 4, 1024), 4);
    const auto queue = events->GetEventQueue();
    EXPECT_EQ(camera->ReadRegister(u3vsim::reg::kEIRM + u3vsim::reg::kEIControl, 4) & 1, 1u);

    ASSERT_TRUE(camera->SendEvent(0x9006, {1, 2, 3, 4}));
    // Each poll takes the queue's mutex and drops it again on return, so the queue can be filled
    // between polls.
    const auto queued = [&] {
        KPX::System::SharedMutexGuard guard(queue->GetMutex());
        return queue->GetNumInQueue();
    };
    ASSERT_TRUE(WaitFor([&] { return queued() == 1; }));
    {
        KPX::System::SharedMutexGuard guard(queue->GetMutex());
        std::vector<uint8_t> entry(1024);
        // Goes in as the buffer's capacity and comes back as the length of the entry.
        size_t size = entry.size();
        queue->GetData(entry.data(), &size);
        // Nine bytes precede the event, whose 16 bytes are 12 ahead of the data plus the 4 sent.
        // The id is therefore read at 9 + 2 = 11 and the data at 9 + 12 = 21.
        ASSERT_EQ(size, 9u + 16u);
        EXPECT_EQ(LoadField<uint16_t>(entry.data() + 9 + 2, false), 0x9006);
        EXPECT_EQ(std::vector<uint8_t>(entry.begin() + 21, entry.begin() + 25), (std::vector<uint8_t>{1, 2, 3, 4}));
    }

    // Has to drop the last reference, since the destructor clears the enable bit checked next.
    events.reset();
    EXPECT_EQ(camera->ReadRegister(u3vsim::reg::kEIRM + u3vsim::reg::kEIControl, 4) & 1, 0u);
    EXPECT_FALSE(camera->SendEvent(0x9007, {}));
}

} // namespace
} // namespace U3VTest
