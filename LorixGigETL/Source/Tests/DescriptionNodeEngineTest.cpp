// The modules' own descriptions loaded into the project's node engine over
// the modules' own ports: every feature that is available and readable reads
// without an error (commands are not run).
#include "GikNode.h"
#include "GikPort.h"
#include "GikRuntime.h"
#include "InterfaceModule.h"
#include "ModuleDescriptions.h"
#include "NetNsBed.h"
#include "Stream.h"
#include "StreamDescription.h"
#include "StubStreamDevice.h"
#include "SystemModule.h"

#include <gtest/gtest.h>
#include <llk/AutoreleasePool.h>
#include <llk/NetInterfaces.h>
#include <llk/ObjectList.h>

using namespace gige;
using gige::test::NetNsBed;

namespace {

// A node-engine port over a module's own port.
class ModulePort : public gik::pPort
{
public:
    // The port keeps a bare pointer to the module and takes no reference, so the module has to
    // outlive the runtime that holds the port. Both tests keep theirs in a Ref until the features
    // are read.
    static ModulePort* New(pModule* module)
    {
        auto* port = new ModulePort;
        port->module_ = module;
        return gik::FinishNew(port, gik::kOK);
    }
    bool IsWritable() override { return true; }
    uint32_t Read(uint64_t address, uint64_t length, void* buffer, uint64_t* transferred) override
    {
        // The size goes in as the wanted length, and what the module leaves in it is reported as
        // transferred, after a failed read as well.
        size_t size = size_t(length);
        const int32_t r = module_->ReadPort(0, address, buffer, &size);
        if (transferred)
            *transferred = size;
        // The signed module code keeps its bits: -1 goes out as 0xFFFFFFFF.
        return uint32_t(r);
    }
    uint32_t Write(uint64_t address, uint64_t length, const void* buffer, uint64_t* transferred) override
    {
        size_t size = size_t(length);
        const int32_t r = module_->WritePort(0, address, buffer, &size);
        if (transferred)
            *transferred = size;
        return uint32_t(r);
    }

private:
    pModule* module_ = nullptr;
};

// Loads the description with the module as its port; the features read.
int ReadEveryFeature(const std::string& description, const char* portName, pModule* module)
{
    // The steps up to Finalize use EXPECT, so a failing step is reported and the later ones still
    // run. Without a runtime the result is 0, which the callers' minimum counts turn into a
    // failure.
    gik::cRuntime* runtime = gik::Retained(gik::cRuntime::New(false));
    EXPECT_NE(runtime, nullptr);
    if (!runtime)
        return 0;
    EXPECT_EQ(runtime->Prepare(), gik::kOK);
    EXPECT_EQ(runtime->Load(description.c_str(), false, nullptr, false), gik::kOK) << portName;
    EXPECT_EQ(runtime->AddPort(portName, ModulePort::New(module)), gik::kOK);
    EXPECT_EQ(runtime->Finalize(), gik::kOK) << portName;
    int read = 0;
    llk::cObjectList* features = runtime->GetFeatures();
    // A null feature list ends the loop at once and gives 0.
    for (uint32_t i = 0; features && i < features->Count(); ++i) {
        auto* node = static_cast<gik::pNode*>(features->ObjectAt(i));
        if (std::string(node->ClassName()).find("Command") != std::string::npos)
            continue;
        if (!node->IsAvailable(runtime) || !node->IsReadable(runtime))
            continue;
        gik::cValue* value = nullptr;
        EXPECT_EQ(node->GetValue(runtime, &value, nullptr), gik::kOK) << portName << " " << node->NameText();
        // Counts reads tried, not reads that worked; the EXPECT above reports the failures.
        ++read;
    }
    gik::ReleaseSlot(runtime);
    return read;
}

} // namespace

TEST(ModuleDescriptions, EveryFeatureReadsThroughTheNodeEngine)
{
    if (!NetNsBed::IsRoot())
        GTEST_SKIP() << "network namespaces need root";
    NetNsBed bed;
    ASSERT_TRUE(bed.ok());
    // An ASSERT that fails inside the lambda leaves only the lambda; the check of ok after it
    // still runs.
    const bool ok = bed.RunOnHost([&] {
        llk::cAutoreleasePool pool;
        ASSERT_EQ(llk::NetStartup(), 0u);
        auto system = llk::gige::Ref<cSystem>::Share(cSystem::New());
        ASSERT_EQ(system->Start(), 0);
        bool8_t changed = 0;
        ASSERT_EQ(system->UpdateInterfaceList(&changed), 0);
        auto iface = llk::gige::Ref<cInterface>::Share(cInterface::New(bed.HostLink().c_str(), 1, nullptr));
        ASSERT_TRUE(iface);
        ASSERT_EQ(iface->Start(), 0);
        // The lower bounds matter because unavailable or unreadable features are skipped silently:
        // a module with nothing readable would otherwise pass.
        EXPECT_GT(ReadEveryFeature(SystemDescription(), "TLPort", system.get()), 20);
        EXPECT_GT(ReadEveryFeature(InterfaceDescription(), "InterfacePort", iface.get()), 15);
        // Stopped in the reverse order of the start: interface, system, network.
        iface->Stop();
        system->Stop();
        llk::NetShutdown();
    });
    EXPECT_TRUE(ok);
}

// The stream's registers as its description places them, over a stream
// without a camera: no register of the description runs into another.
TEST(ModuleDescriptions, EveryStreamFeatureReadsThroughTheNodeEngine)
{
    llk::cAutoreleasePool pool;
    gige::test::StubStreamDevice device;
    int32_t code = -1;
    auto stream =
        llk::gige::Ref<cStream>::Adopt(cStream::New("Stream0", &device, 0x7F000001, 0, nullptr, 0, &code));
    ASSERT_TRUE(stream) << code;
    // The agent runs while the registers are read and is stopped before the stream goes. The
    // device is declared earlier than the stream, so it is destroyed after it.
    ASSERT_EQ(stream->StartAgent(), 0);
    const std::string description(StreamDescription(), StreamDescriptionLength());
    EXPECT_GT(ReadEveryFeature(description, "StreamPort", stream.get()), 30);
    stream->StopAgent();
}
