/*
 * Checks the signal wrappers with small slots that record their calls in a string, a counter or a
 * vector. Each test connects slots, emits by calling the signal and then reads the record, so
 * order, repetition and missing calls all show. The tracked case also ties a slot's life to a
 * module's.
 */
#include "KPX/System/Lockable.h"
#include "KPX/Tools/BasicLockable.h"
#include "KPX/Tools/BasicSignal.h"
#include "KPX/Tools/TrackableObject.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using KPX::Tools::BasicSignal;
using KPX::Tools::Signal;

namespace {

// The signal passes the register itself, so a slot can store its result in reads.
struct Register
{
    BasicSignal<void(Register&)> signal;
    std::vector<int> reads;
};

// A module in the shape the module builders use: lockable and trackable.
class Module : public KPX::Tools::TrackableObject<KPX::Tools::BasicLockable<KPX::System::Lockable>>
{
public:
    void OnRead(Register& reg, int command) { reg.reads.push_back(command); }
};

} // namespace

TEST(Signal, SlotsRunInConnectionOrderAndTwiceWhenConnectedTwice)
{
    BasicSignal<void()> signal;
    signal(); // no slots: nothing happens
    std::string calls;
    Signal<void()>& narrow = signal;
    // No expected text reads the same reversed: a reversed slot order shows.
    narrow.Connect([&] { calls += 'a'; });
    const boost::signals2::connection b = narrow.Connect([&] { calls += 'b'; });
    narrow.Connect([&] { calls += 'a'; });
    narrow.Connect([&] { calls += 'c'; });
    signal();
    EXPECT_EQ("abac", calls);
    // Only this one connection goes: the second emission appends "aac" to "abac".
    b.disconnect();
    signal();
    EXPECT_EQ("abacaac", calls);
}

// The exception leaves the emission itself, so the slot connected after the throwing one never
// runs.
TEST(Signal, ThrowingSlotEndsTheEmission)
{
    BasicSignal<void(const std::string&, unsigned, unsigned)> signal;
    int later = 0;
    signal.Connect([](const std::string&, unsigned, unsigned) { throw std::runtime_error("slot"); });
    signal.Connect([&](const std::string&, unsigned, unsigned) { ++later; });
    EXPECT_THROW(signal("id", 1, 2), std::runtime_error);
    EXPECT_EQ(0, later);
}

TEST(Signal, TrackedSlotIsDroppedWithItsModule)
{
    Register reg;
    boost::shared_ptr<Module> module(new Module());
    const boost::signals2::connection connection =
        Signal<void(Register&)>::ConnectTracked(reg.signal, *module, &Module::OnRead, 42);
    reg.signal(reg);
    EXPECT_EQ(std::vector<int>{42}, reg.reads);
    // This was the only owner. The next emission adds no second 42.
    module.reset();
    reg.signal(reg);
    EXPECT_EQ(std::vector<int>{42}, reg.reads);
    EXPECT_FALSE(connection.connected());
}
