#include "KPX/TransportLayer/Base/Handleable.h"
#include "KPX/TransportLayer/Base/Port.h"
#include "KPX/Tools/BasicLockable.h"

#include "FakeModules.h"

#include <gtest/gtest.h>

#include "CodeOf.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

using namespace KPX::TransportLayer::Base;

namespace {

const std::uint64_t kSystem = std::uint64_t(1) << 56;
const std::uint64_t kDevice = std::uint64_t(3) << 56;

using KpxTest::CodeOf;

// An object of any handle type that can also set its handle directly.
class Plain : public KPX::Tools::BasicLockable<Handleable>
{
public:
    explicit Plain(std::uint8_t type) : m_type(type) {}
    std::uint8_t GetHandleType() const override { return m_type; }
    using Handleable::EncodeHandle;

private:
    std::uint8_t m_type;
};

} // namespace

TEST(Handleable, HandleValuesAndSlotReuse)
{
    boost::shared_ptr<Handleable> system(new KpxFakes::FakeSystem());
    EXPECT_EQ(kSystem | 1, Handleable::GetHandle(system));
    EXPECT_EQ(kSystem | 1, Handleable::GetHandle(system));
    EXPECT_EQ(system, Handleable::FromHandle(kSystem | 1));

    boost::shared_ptr<Handleable> first(new KpxFakes::FakeDevice());
    boost::shared_ptr<Handleable> second(new KpxFakes::FakeDevice());
    EXPECT_EQ(kDevice | 1, Handleable::GetHandle(first));
    EXPECT_EQ(kDevice | 2, Handleable::GetHandle(second));

    // A gone object's handle is refused at once, and its slot goes to the next object.
    first.reset();
    EXPECT_EQ(GC_ERR_INVALID_HANDLE, CodeOf([] { Handleable::FromHandle(kDevice | 1); }));
    boost::shared_ptr<Handleable> third(new KpxFakes::FakeDevice());
    EXPECT_EQ(kDevice | 1, Handleable::GetHandle(third));
    EXPECT_EQ(third, Handleable::FromHandle(kDevice | 1));
    EXPECT_EQ(second, Handleable::FromHandle(kDevice | 2));
}

TEST(Handleable, RefusedHandles)
{
    boost::shared_ptr<Handleable> device(new KpxFakes::FakeDevice());
    const std::uint64_t handle = Handleable::GetHandle(device);
    const std::uint64_t refused[] = {
        0,                               // null
        std::uint64_t(2) << 56,          // index part 0
        kDevice,                         // index part 0 of a known type
        (std::uint64_t(9) << 56) | 1,    // type without objects
        (std::uint64_t(255) << 56) | 1,  // top type
        handle + 1000,                   // index beyond the vector
        (handle & ~(std::uint64_t(0xFF) << 56)) | (std::uint64_t(8) << 56), // right slot, wrong type
    };
    for (std::uint64_t h : refused) {
        std::string message;
        EXPECT_EQ(GC_ERR_INVALID_HANDLE, CodeOf([h] { Handleable::FromHandle(h); }, &message)) << std::hex << h;
        EXPECT_EQ("Invalid handle passed.", message);
        EXPECT_EQ(GC_ERR_INVALID_HANDLE, CodeOf([h] { Handleable::Cast<Port>(h); }));
    }
    EXPECT_EQ(GC_ERR_INVALID_PARAMETER, CodeOf([] { Handleable::GetHandle(boost::shared_ptr<Handleable>()); }));
}

TEST(Handleable, CastChecksTheTarget)
{
    boost::shared_ptr<Handleable> device(new KpxFakes::FakeDevice());
    boost::shared_ptr<Handleable> event(new KpxFakes::FakeEvent());
    boost::shared_ptr<Handleable> buffer(new KpxFakes::FakeBuffer());
    const std::uint64_t hDevice = Handleable::GetHandle(device);
    const std::uint64_t hEvent = Handleable::GetHandle(event);
    const std::uint64_t hBuffer = Handleable::GetHandle(buffer);
    EXPECT_EQ(std::uint64_t(7), hEvent >> 56);
    EXPECT_EQ(std::uint64_t(6), hBuffer >> 56);

    EXPECT_TRUE(Handleable::Cast<Device>(hDevice));
    EXPECT_TRUE(Handleable::Cast<Port>(hDevice));
    EXPECT_TRUE(Handleable::Cast<Module>(hDevice));
    EXPECT_TRUE(Handleable::Cast<Event>(hEvent));
    EXPECT_TRUE(Handleable::Cast<Buffer>(hBuffer));
    EXPECT_TRUE(Handleable::Cast<Module>(hBuffer));

    const std::function<void()> mismatches[] = {
        [&] { Handleable::Cast<DataStream>(hDevice); },
        [&] { Handleable::Cast<Port>(hEvent); },
        [&] { Handleable::Cast<Port>(hBuffer); },
        [&] { Handleable::Cast<Module>(hEvent); },
        [&] { Handleable::Cast<Buffer>(hDevice); },
    };
    for (const auto& call : mismatches) {
        std::string message;
        EXPECT_EQ(GC_ERR_NOT_IMPLEMENTED, CodeOf(call, &message));
        EXPECT_EQ("The module referenced by the given handle does not implement a port.", message);
    }
}

// Holds the first caller inside the registry, between the check for a handle
// and its encoding, until the other caller has asked for the object's mutex
// too (it then waits on the lock) or has come inside as well (there is no
// lock), so that the two calls always overlap where the lock matters. Without
// the lock the other caller waits for the registry, unseen: the bound lets
// the first go on then.
class Overlapping : public Plain
{
public:
    Overlapping() : Plain(12) {}

    boost::shared_ptr<KPX::System::Mutex> GetMutex() const override
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_mutexAsks;
        }
        m_changed.notify_all();
        return Plain::GetMutex();
    }

    std::uint8_t GetHandleType() const override
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        ++m_inside;
        m_changed.notify_all();
        if (m_inside == 1)
            m_changed.wait_for(lock, std::chrono::seconds(5),
                               [&] { return m_inside > 1 || m_mutexAsks > 1; });
        return Plain::GetHandleType();
    }

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    mutable int m_mutexAsks = 0;
    mutable int m_inside = 0;
};

TEST(Handleable, TwoThreadsGetOneHandle)
{
    for (int round = 0; round < 3; ++round) {
        const boost::shared_ptr<Handleable> object(new Overlapping());
        std::uint64_t a = 0, b = 0;
        std::thread ta([&] { a = Handleable::GetHandle(object); });
        std::thread tb([&] { b = Handleable::GetHandle(object); });
        ta.join();
        tb.join();
        EXPECT_EQ(a, b);
        EXPECT_EQ(std::uint64_t(12), a >> 56);
    }
}

TEST(Handleable, IndexMustFitIn56Bits)
{
    Plain plain(5);
    std::string message;
    EXPECT_EQ(GC_ERR_INVALID_PARAMETER, CodeOf([&] { plain.EncodeHandle(5, Handleable::kIndexMask); }, &message));
    EXPECT_EQ("Invalid index passed.", message);
    EXPECT_EQ(GC_ERR_SUCCESS, CodeOf([&] { plain.EncodeHandle(5, Handleable::kIndexMask - 1); }));
}
