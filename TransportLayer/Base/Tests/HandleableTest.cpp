#include "KPX/TransportLayer/Base/Handleable.h"
#include "KPX/TransportLayer/Base/Port.h"
#include "KPX/Tools/BasicLockable.h"

#include "FakeModules.h"

#include <gtest/gtest.h>

#include "CodeOf.h"

#include <atomic>
#include <functional>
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

TEST(Handleable, TwoThreadsGetOneHandle)
{
    for (int round = 0; round < 20; ++round) {
        boost::shared_ptr<Handleable> object(new Plain(12));
        std::atomic<bool> go{false};
        std::uint64_t a = 0, b = 0;
        std::thread ta([&] { while (!go) {} a = Handleable::GetHandle(object); });
        std::thread tb([&] { while (!go) {} b = Handleable::GetHandle(object); });
        go = true;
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
