// The USB interface module's device-change adapter against a driver handler
// of the test's own, whose change signal can be held in the middle of a call
// as long as the test wants.
#include "Interface.h"

#include "Driver/Interfaces.h"
#include "FakeModules.h"
#include "KPX/System/SharedMutexGuard.h"
#include "KPX/Tools/BasicLockable.h"
#include "KPX/Tools/BasicSignal.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using KPX::TransportLayer::USB::Interface;
using KPX::TransportLayer::USB::Settings;

// Keeps every slot connected to it, so that a call can be made the way the
// signal makes it: the slot's tracked objects locked for the whole call.
class HoldingSignal : public KPX::Tools::BasicSignal<void(const std::string&, std::uint32_t, std::uint32_t)>
{
public:
    boost::signals2::connection Connect(const slot_type& slot) override
    {
        m_slots.push_back(slot);
        return BasicSignal::Connect(slot);
    }

    // Calls each live slot; meanwhile runs after its tracked objects are
    // locked and before it is called, as a thread would that runs while the
    // emitting thread is inside the slot.
    void EmitHolding(const std::string& id, std::uint32_t changed, std::uint32_t state,
                     const std::function<void()>& meanwhile)
    {
        const std::vector<slot_type> slots = m_slots;
        for (const slot_type& slot : slots) {
            if (slot.expired())
                continue;
            const slot_type::locked_container_type held = slot.lock();
            meanwhile();
            slot(id, changed, state);
        }
    }

private:
    std::vector<slot_type> m_slots;
};

struct Lifetime
{
    bool destroyed = false;
};

class FakeDriverHandler : public KPX::Tools::BasicLockable<KPX::U3VLib::DriverHandler>
{
public:
    explicit FakeDriverHandler(Lifetime& lifetime) : m_lifetime(lifetime) {}
    // The real handler waits here for its enumeration thread, which must
    // therefore never be the thread that destroys it.
    ~FakeDriverHandler() override { m_lifetime.destroyed = true; }
    boost::shared_ptr<KPX::U3VLib::Device> OpenDevice(const std::string&, bool) override { return {}; }
    boost::shared_ptr<KPX::U3VLib::DeviceList> GetDeviceList(bool*) override { return {}; }
    DeviceChangeSignal& GetDeviceChangeSignal() override { return signal; }

    HoldingSignal signal;

private:
    Lifetime& m_lifetime;
};

// Closing the interface while a device change is being delivered to it: the
// delivery is the adapter's last holder and must not become the handler's.
TEST(USBInterfaceChange, AdapterReleasedByADeliveryDoesNotTakeTheHandlerWithIt)
{
    Lifetime lifetime;
    boost::shared_ptr<FakeDriverHandler> handler(new FakeDriverHandler(lifetime));
    const boost::shared_ptr<KpxFakes::FakeSystem> system(new KpxFakes::FakeSystem());
    boost::shared_ptr<Interface> interface =
        Interface::Create(Settings::Read("/nonexistent/LorixUSBTL.cti"), handler, system);
    HoldingSignal& signal = handler->signal;

    signal.EmitHolding("DEV_1", 3, 3, [&] {
        {
            KPX::System::SharedMutexGuard guard(interface->GetMutex());
            interface->Close();
        }
        interface.reset();
        handler.reset();
        // Everyone but the delivery has let go: the handler goes now, on
        // the closing thread, not later on the delivering one.
        EXPECT_TRUE(lifetime.destroyed);
    });
}

// The adapter queues records until the close and disconnects with it.
TEST(USBInterfaceChange, RecordsStopWithTheClose)
{
    Lifetime lifetime;
    const boost::shared_ptr<FakeDriverHandler> handler(new FakeDriverHandler(lifetime));
    const boost::shared_ptr<KpxFakes::FakeSystem> system(new KpxFakes::FakeSystem());
    const boost::shared_ptr<Interface> interface =
        Interface::Create(Settings::Read("/nonexistent/LorixUSBTL.cti"), handler, system);
    boost::shared_ptr<KPX::TransportLayer::Base::Event> event;
    {
        KPX::System::SharedMutexGuard guard(interface->GetMutex());
        event = interface->RegisterEvent(EVENT_TYPE(1001));
    }
    ASSERT_TRUE(event);
    handler->signal("DEV_1", 3, 0);
    char record[264] = {};
    std::size_t size = sizeof record;
    {
        KPX::System::SharedMutexGuard guard(event->GetMutex());
        ASSERT_EQ(event->GetData(record, &size, 1000), GC_ERR_SUCCESS);
    }
    EXPECT_EQ(size, 264u);
    EXPECT_STREQ(record, "DEV_1");

    {
        KPX::System::SharedMutexGuard guard(interface->GetMutex());
        interface->Close();
    }
    EXPECT_TRUE(handler->signal.empty());
}

} // namespace
