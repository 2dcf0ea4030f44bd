// A module actor whose features come from a pseudo port's delegate (description and registers),
// for the tests of the actor's feature side.
#pragma once

#include "ActorFeatureData.h"
#include "ActorTestSupport.h"
#include "PseudoPort.h"
#include "llk/AutoreleasePool.h"

#include <functional>
#include <gtest/gtest.h>

namespace lrx::test {

class cPseudoPortActor : public pActor
{
public:
    static cPseudoPortActor* New(pActorHost* host, cPseudoPort::pDelegate* registers)
    {
        return llk::tFactory::Make<cPseudoPortActor>([&](cPseudoPortActor* actor) {
            actor->registers = registers;
            return actor->InitQueues(nullptr, host);
        });
    }
    uint32_t ClassCode() const override { return 0x2000000C; }
    const char* ClassName() const override { return "FeatureActor"; }
    void OnEvent(uint64_t tag, const uint8_t* data, uint64_t size) override
    {
        DeliverModuleEvent(tag, data, size);
    }
    void OnWake(uint64_t) override
    {
        if (onWake)
            onWake();
    }

    FeatureDataResult CreateFeatureData(uint32_t) override
    {
        cPseudoPort* port = nullptr;
        if (cPseudoPort::Create(0, registers, false, &port) != 0)
            return {1, nullptr};
        FeatureDataSpec spec;
        spec.actor = this;
        spec.port = port;
        spec.portName = "TLPort";
        spec.registerModuleEvent = false;
        FeatureDataResult result = CreateActorFeatureData(spec);
        port->Release();
        return result;
    }
    // Makes feature writes wait as a blocking callback run does, until the run's end is posted.
    void Block(llk::cFunction* run) { SetPendingBlockingRun(run); }

    cPseudoPort::pDelegate* registers = nullptr;
    // Run on the actor's worker for a wake activity.
    std::function<void()> onWake;

protected:
    cPseudoPortActor() = default;
    friend struct llk::tFactory;
};

// A scheduled actor with its features over the registers a test gives, and a proxy to send it
// requests.
class PseudoPortActorTest : public ::testing::Test
{
protected:
    explicit PseudoPortActorTest(cPseudoPort::pDelegate* registers) : mRegisters(registers) {}
    void SetUp() override
    {
        host = llk::Retained(cTestHost::New(false));
        ASSERT_NE(host, nullptr);
        actor = llk::Retained(cPseudoPortActor::New(host, mRegisters));
        ASSERT_NE(actor, nullptr);
        ASSERT_EQ(actor->InstallFeatureData(0), 0);
        ASSERT_NE(actor->FeatureData(), nullptr);
        ASSERT_EQ(host->scheduler->Register(actor, 0), llk::kOK);
        proxy = llk::Retained(cTestProxy::New(host, actor));
        ASSERT_NE(proxy, nullptr);
    }
    void TearDown() override
    {
        if (host && actor) {
            host->scheduler->Unregister(actor, true);
            actor->Shutdown();
        }
        llk::ReleaseField(proxy);
        llk::ReleaseField(actor);
        llk::ReleaseField(host);
    }

    llk::cAutoreleasePool pool;
    cTestHost* host = nullptr;
    cPseudoPortActor* actor = nullptr;
    cTestProxy* proxy = nullptr;

private:
    cPseudoPort::pDelegate* mRegisters;
};

} // namespace lrx::test
