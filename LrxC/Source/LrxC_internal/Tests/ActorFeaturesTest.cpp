// A module actor's feature data over a pseudo port: invalidation callbacks with their registry,
// the polling timers they start and stop, and the callback runs on the offloader.
#include "ActorFeatureData.h"
#include "ActorTestSupport.h"
#include "CallbackMarker.h"
#include "GenericRequest.h"
#include "PseudoPortActor.h"
#include "RequestIds.h"
#include "llk/AutoreleasePool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>

namespace lrx::test {
namespace {

// The nodes are laid out for the registration codes and the polling test. Temperature is the one
// node with a PollingTime, 20 ms, so registering on it is what starts a timer. Missing exists but
// is not implemented, because its pIsImplemented leads to Never, whose value is 0. Both registers
// must lie inside the 16 bytes of tRegisters::memory: Temperature takes bytes 0 to 3, Width bytes
// 4 to 7.
const char* const kDescription = R"(<?xml version="1.0"?>
<RegisterDescription ModelName="Module" VendorName="Test" SchemaMajorVersion="1" SchemaMinorVersion="1">
  <Category Name="Root" NameSpace="Standard">
    <pFeature>Temperature</pFeature>
    <pFeature>Width</pFeature>
    <pFeature>Missing</pFeature>
  </Category>
  <Port Name="TLPort"/>
  <IntReg Name="Temperature">
    <PollingTime>20</PollingTime>
    <Address>0x0</Address><Length>4</Length><AccessMode>RO</AccessMode><pPort>TLPort</pPort>
    <Cachable>NoCache</Cachable><Endianess>LittleEndian</Endianess>
  </IntReg>
  <IntReg Name="Width">
    <Address>0x4</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>TLPort</pPort>
    <Endianess>LittleEndian</Endianess>
  </IntReg>
  <Integer Name="Missing"><pIsImplemented>Never</pIsImplemented><Value>1</Value></Integer>
  <Integer Name="Never"><Value>0</Value></Integer>
</RegisterDescription>
)";

class tRegisters : public cPseudoPort::pDelegate
{
public:
    // Served in two steps: a call without a buffer only learns the size, a second call with a
    // buffer of at least that size gets the text. A shorter buffer answers 18 and stays untouched.
    int32_t GetDescription(uint32_t, void* buffer, size_t* size, bool* zipped) override
    {
        *zipped = false;
        // The terminating zero belongs to the size, so the copied text can be read as a C string.
        const size_t needed = std::strlen(kDescription) + 1;
        if (!buffer) {
            *size = needed;
            return 0;
        }
        if (*size < needed)
            return 18;
        std::memcpy(buffer, kDescription, needed);
        return 0;
    }
    int32_t Read(uint32_t, uint64_t address, size_t length, void* buffer, size_t*) override
    {
        // The end of the access counts, not its start: 4 bytes at address 12 end at 16 and pass, 4
        // bytes at 13 end at 17 and answer -1015.
        if (address + length > sizeof(memory))
            return -1015;
        std::memcpy(buffer, memory + address, length);
        return 0;
    }
    int32_t Write(uint32_t, uint64_t address, size_t length, const void* data, size_t*) override
    {
        if (address + length > sizeof(memory))
            return -1015;
        std::memcpy(memory + address, data, length);
        return 0;
    }
    // Starts as zeros, and no test here writes to it. The polling test therefore gets its
    // callbacks without any change of Temperature's value.
    uint8_t memory[16] = {};
};

// Filled by callbacks on another thread while the test waits. Entry i of names and entry i of
// markers come from the same callback, so both are appended under one lock.
struct tCalls
{
    std::mutex lock; // protects: the fields below
    std::condition_variable changed;
    std::vector<std::string> names;
    std::vector<uintptr_t> markers;
};

// The context is the tCalls given at registration, which must outlive the registration.
// CallbackMarker is asked inside the callback, since the marker is to describe the thread that
// runs it.
void Record(const LrxHandle, const char* name, void* context)
{
    auto* calls = static_cast<tCalls*>(context);
    std::lock_guard<std::mutex> guard(calls->lock);
    calls->names.emplace_back(name);
    calls->markers.push_back(CallbackMarker());
    calls->changed.notify_all();
}

// A second function with its own address, to show that the registry tells callbacks of one feature
// apart by their function.
void Other(const LrxHandle, const char*, void*) {}

class ActorFeatures : public PseudoPortActorTest
{
protected:
    // The base is constructed before registers, so it gets a pointer to a member that does not
    // exist yet and may only keep it.
    ActorFeatures() : PseudoPortActorTest(&registers) {}
    int32_t Register(const char* name, LrxInvalidationCallback callback)
    {
        // The call object lives on this stack frame; that works because sending waits for the
        // actor's answer. The cast gives the argument the exact type void* that the method takes.
        auto call = MakeGenericRequest(&pActorProxyInterface::RegisterInvalidationCallback, name, callback,
                                       static_cast<void*>(&calls));
        return proxy->SendGenericRequest(Request::kGenericUid, &call);
    }
    int32_t Unregister(const char* name, LrxInvalidationCallback callback)
    {
        auto call = MakeGenericRequest(&pActorProxyInterface::UnregisterInvalidationCallback, name, callback);
        return proxy->SendGenericRequest(Request::kGenericUid, &call);
    }
    // Answers the number of calls at the end of the wait, which may be above count, or below it
    // once 5 seconds have passed. Callers compare it themselves.
    size_t WaitForCalls(size_t count)
    {
        std::unique_lock<std::mutex> guard(calls.lock);
        calls.changed.wait_for(guard, std::chrono::seconds(5), [&] { return calls.names.size() >= count; });
        return calls.names.size();
    }

    tRegisters registers;
    tCalls calls;
};

// The steps build on each other. A registration is the pair of feature and function: Record on
// Width is refused with 17 the second time while Other is accepted, and removing Record leaves
// Other to be removed on its own. Missing answers 8 as a node that is not implemented, Nothing
// answers 5 as a name without a node.
TEST_F(ActorFeatures, RegistrationCodes)
{
    EXPECT_EQ(Register("Width", &Record), 0);
    EXPECT_EQ(Register("Width", &Record), 17);
    EXPECT_EQ(Register("Width", &Other), 0);
    EXPECT_EQ(Register("Missing", &Record), 8);
    EXPECT_EQ(Register("Nothing", &Record), 5);
    EXPECT_EQ(Unregister("Width", &Record), 0);
    EXPECT_EQ(Unregister("Width", &Record), 17);
    EXPECT_EQ(Unregister("Width", &Other), 0);
}

TEST_F(ActorFeatures, PollingRunsCallbacksOnMarkedThreadsAndStopsAfterUnregister)
{
    ASSERT_EQ(Register("Temperature", &Record), 0);
    // Two calls are needed to show that the timer repeats; one could come from a single run.
    ASSERT_GE(WaitForCalls(2), 2u);
    {
        std::lock_guard<std::mutex> guard(calls.lock);
        EXPECT_EQ(calls.names.front(), "Temperature");
        EXPECT_EQ(calls.markers.front(), kInvalidationThreadMarker);
    }
    ASSERT_EQ(Unregister("Temperature", &Record), 0);
    // A callback already running may still finish; it is done once a job of the test's own, queued
    // behind it on the offloader, has run. After that none may arrive.
    llk::cFunction* behind =
        llk::cFunction::New(true, [](llk::pObject*, llk::pObject*) -> llk::pObject* { return nullptr; }, nullptr, nullptr);
    ASSERT_NE(behind, nullptr);
    ASSERT_EQ(host->Offload(actor, behind, 255), llk::kOK);
    ASSERT_EQ(behind->WaitDone(30000), 0u) << "the offloader never ran the test's job";
    size_t settled;
    {
        std::lock_guard<std::mutex> guard(calls.lock);
        settled = calls.names.size();
    }
    // 150 ms span seven full polling periods of 20 ms, so a timer that survived Unregister would
    // have raised the count.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    std::lock_guard<std::mutex> guard(calls.lock);
    EXPECT_EQ(calls.names.size(), settled);
}

} // namespace
} // namespace lrx::test
