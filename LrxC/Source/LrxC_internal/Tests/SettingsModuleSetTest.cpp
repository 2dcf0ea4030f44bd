// The module set of a settings operation over fake proxies and a fake directory: which modules a
// save takes for a handle and its flags, and which open camera, transport layer, interface and
// streams a load finds from what the file offers.
#include "HandleEncoding.h"
#include "LrxError.h"
#include "Proxy.h"
#include "SettingsModuleSet.h"
#include "SettingsTestSupport.h"
#include "llk/AutoreleasePool.h"
#include "llk/String.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using namespace lrx::FeaturePersistence;
using settings_test::tLinesLogger;

// Runs ModuleSet against a small tree of fake proxies and compares the outcome as text. The
// fixture builds the tree with Make, which also registers each proxy with the fake directory, the
// source of remote devices, streams and lists by class. Save and Load both go through Resolve,
// which hands over an optional handle module, runs one resolution and turns the set, the error
// code or the exception into a string. The order in which SetUp makes the proxies is part of the
// expectations, because some load cases keep the first candidate and others the last.
class tFakeProxy : public lrx::pProxy
{
public:
    tFakeProxy(uint32_t classCode, std::string label) : classCode(classCode), label(std::move(label)) {}
    uint32_t ClassCode() const override { return classCode; }
    uint32_t classCode;
    std::string label;
};

class tFakeDirectory : public ModuleDirectory
{
public:
    // The answer carries a reference of its own for the caller to release, and is null for a proxy
    // without an entry in remotes.
    lrx::pProxy* RemoteDeviceOf(lrx::pProxy* local) override
    {
        auto it = remotes.find(local);
        if (it == remotes.end())
            return nullptr;
        it->second->Retain();
        return it->second;
    }
    int32_t StreamsOf(lrx::pProxy* remote, std::vector<lrx::pProxy*>* out) override
    {
        auto it = streams.find(remote);
        // A remote device without an entry fails with 5, whereas one with an empty list, such as
        // RD-B, succeeds with no streams.
        if (it == streams.end())
            return 5;
        // Each stream is retained for the caller before the list replaces what out held.
        for (auto* s : it->second)
            s->Retain();
        *out = it->second;
        return 0;
    }
    // Appends matches in the order they were made, so LD-A comes before LD-B and TL2 before TL3.
    int32_t ListByClass(uint32_t classCode, std::vector<lrx::pProxy*>* out) override
    {
        for (auto* p : all) {
            if (p->ClassCode() == classCode) {
                p->Retain();
                out->push_back(p);
            }
        }
        return 0;
    }
    uint32_t InterfaceTypeOf(lrx::pProxy* p) override { return types[p]; }
    // A null proxy or one without an identifier gives an empty string instead of a crash.
    std::string TransportLayerIdOf(lrx::pProxy* p) override
    {
        return p && p->Identifier() ? p->Identifier()->Text() : std::string();
    }

    std::map<lrx::pProxy*, lrx::pProxy*> remotes;
    std::map<lrx::pProxy*, std::vector<lrx::pProxy*>> streams;
    std::map<lrx::pProxy*, uint32_t> types;
    std::vector<lrx::pProxy*> all;
};

class SettingsModuleSet : public ::testing::Test
{
public:
    // TL1 holds IF-A (type 1) and IF-B (type 7); each has a local device "cam" (LD-A, LD-B) with a
    // remote device; LD-A's camera has streams s0 and s1. TL2 and TL3 share the id "dup".
    void SetUp() override
    {
        tl1 = Make(lrx::kClassSystemProxy, "TL1", "tl", nullptr);
        ifA = Make(lrx::kClassInterfaceProxy, "IF-A", "ifA", tl1, 1);
        ifB = Make(lrx::kClassInterfaceProxy, "IF-B", "ifB", tl1, 7);
        ldA = Make(lrx::kClassDeviceProxy, "LD-A", "cam", ifA);
        ldB = Make(lrx::kClassDeviceProxy, "LD-B", "cam", ifB);
        rdA = Make(lrx::kClassRemoteDeviceProxy, "RD-A", "cam", ldA);
        rdB = Make(lrx::kClassRemoteDeviceProxy, "RD-B", "cam", ldB);
        s0 = Make(lrx::kClassStreamProxy, "s0", "s0", ldA);
        s1 = Make(lrx::kClassStreamProxy, "s1", "s1", ldA);
        Make(lrx::kClassSystemProxy, "TL2", "dup", nullptr);
        Make(lrx::kClassSystemProxy, "TL3", "dup", nullptr);
        directory.remotes = {{ldA, rdA}, {ldB, rdB}};
        directory.streams = {{rdA, {s0, s1}}, {rdB, {}}};
    }
    void TearDown() override
    {
        // Drops the reference each proxy got from new in Make. References handed to a ModuleSet or
        // returned by the directory are counted separately.
        for (auto* p : directory.all)
            p->Release();
    }
    // The parent must already exist, so SetUp works from the transport layer down. The parent
    // links are the way up from a handle: RD-A leads to LD-A, IF-A and TL1. The returned pointer
    // is borrowed, since TearDown releases it through directory.all.
    lrx::pProxy* Make(uint32_t classCode, const char* label, const char* id, lrx::pProxy* parent, uint32_t type = 0)
    {
        auto* proxy = new tFakeProxy(classCode, label);
        proxy->Setup(parent, llk::cString::New(id), nullptr);
        directory.all.push_back(proxy);
        directory.types[proxy] = type;
        return proxy;
    }
    // The cast holds because the proxies in these tests all come from Make. A missing module shows
    // as "-".
    static std::string Label(lrx::pProxy* p) { return p ? static_cast<tFakeProxy*>(p)->label : "-"; }
    static std::string Describe(const ModuleSet& set)
    {
        std::string text = Label(set.TransportLayer()) + " " + Label(set.Interface()) + " " + Label(set.LocalDevice()) +
                           " " + Label(set.RemoteDevice()) + " [";
        for (auto* s : set.Streams())
            text += Label(s) + ";";
        return text + "]";
    }
    // The set a handle module and a resolution give, or the code; "!" and the code for a throw.
    std::string Resolve(lrx::pProxy* handle, const std::function<int32_t(ModuleSet&)>& resolve)
    {
        ModuleSet set(&logger);
        if (handle) {
            // AddModule takes over one reference, so the fixture needs this extra one to keep its
            // own until TearDown.
            handle->Retain();
            if (const int32_t code = set.AddModule(handle))
                return std::to_string(code);
        }
        try {
            // A returned code gives a bare number such as "-3", which keeps it apart from a thrown
            // error such as "!-39 ".
            if (const int32_t code = resolve(set))
                return std::to_string(code);
        } catch (const lrx::LrxError& error) {
            return "!" + std::to_string(error.Code()) + " " + error.what();
        }
        return Describe(set);
    }
    std::string Save(lrx::pProxy* handle, uint32_t flags)
    {
        return Resolve(handle, [&](ModuleSet& set) { return set.ResolveModules(directory, flags); });
    }
    std::string Load(lrx::pProxy* handle, const OfferedModules& offered)
    {
        return Resolve(handle, [&](ModuleSet& set) { return set.ResolveCamera(directory, offered); });
    }

    llk::cAutoreleasePool pool;
    tLinesLogger logger;
    tFakeDirectory directory;
    lrx::pProxy *tl1, *ifA, *ifB, *ldA, *ldB, *rdA, *rdB, *s0, *s1;
};

TEST_F(SettingsModuleSet, SaveResolution)
{
    // The flags add up: 1 asks for the transport layer, 2 the interface, 4 the remote device, 8
    // the local device and 16 the streams. So 28 = 4 + 8 + 16 takes LD-A, RD-A and both streams
    // but leaves the first two places at "-". A stream handle with 16 gives just that stream, not
    // its siblings.
    const struct
    {
        const char* name;
        lrx::pProxy* SettingsModuleSet::*handle;
        uint32_t flags;
        const char* expected;
    } cases[] = {
        {"remote device, flags 28", &SettingsModuleSet::rdA, 28, "- - LD-A RD-A [s0;s1;]"},
        {"stream, flags 16", &SettingsModuleSet::s1, 16, "- - - - [s1;]"},
        {"remote device, flags 1", &SettingsModuleSet::rdA, 1, "TL1 - - - []"},
        {"local device, everything", &SettingsModuleSet::ldA, 31, "TL1 IF-A LD-A RD-A [s0;s1;]"},
        {"interface, flags 2", &SettingsModuleSet::ifB, 2, "- IF-B - - []"},
        {"camera without streams", &SettingsModuleSet::ldB, 16, "- - - - []"},
        {"transport layer, remote device asked", &SettingsModuleSet::tl1, 4, "-3"},
        {"interface asked from a transport layer", &SettingsModuleSet::tl1, 2, "-3"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Save(this->*c.handle, c.flags), c.expected) << c.name;
    // The number before each text is the message level. Finding no streams for LD-B is logged at
    // level 3 and the save still succeeds, while the two level 1 lines belong to the cases that
    // answer -3.
    EXPECT_EQ(logger.Count("3 Streams should be persisted, but not streams could be found for the given handle"), 1u);
    EXPECT_EQ(logger.Count("1 Could not find remote device and/or stream with the given handle"), 1u);
    EXPECT_EQ(logger.Count("1 Could not find interface"), 1u);
}

TEST_F(SettingsModuleSet, AddModuleRefusesOtherClasses)
{
    ModuleSet set(&logger);
    EXPECT_EQ(set.AddModule(nullptr), -3);
    // The class code 0x2000000E is 536870926 in decimal, the form the expected log line uses.
    lrx::pProxy* other = Make(0x2000000E, "sup", "sup", nullptr);
    other->Retain();
    EXPECT_EQ(set.AddModule(other), -10);
    EXPECT_EQ(set.HandleModule(), nullptr);
    EXPECT_EQ(logger.Count("1 Unsupported handle type provided (proxy type id = 536870926)"), 1u);
    // The count went from 1 to 2 with Retain and is back at 1, so AddModule releases the reference
    // even when it refuses the proxy.
    EXPECT_EQ(other->RetainCount(), 1u);
}

TEST_F(SettingsModuleSet, LoadResolution)
{
    // The model text belongs to no proxy in the fixture, yet the cases find their camera, so a
    // differing model does not prevent a match.
    auto camera = [](const char* id, bool local, bool remote, std::vector<std::string> streams = {}) {
        OfferedModules o;
        o.camera = true;
        o.cameraId = id;
        o.cameraModel = "any model";
        o.cameraHasLocalDevice = local;
        o.cameraHasRemoteDevice = remote;
        o.streamIds = std::move(streams);
        return o;
    };
    // Both cameras are called "cam". The interface id picks LD-B although type 99 does not fit
    // IF-B, whose type is 7, so a matching id is enough.
    OfferedModules byInterfaceId = camera("cam", true, false);
    byInterfaceId.interface = true;
    byInterfaceId.interfaceId = "ifB";
    byInterfaceId.interfaceType = 99;
    // No interface has the id "none", so the type decides: 1 belongs to IF-A and leads to LD-A.
    OfferedModules byInterfaceType = camera("cam", true, false);
    byInterfaceType.interface = true;
    byInterfaceType.interfaceId = "none";
    byInterfaceType.interfaceType = 1;
    // Both cameras sit under TL1 and neither interface has this id or type, so the resolution
    // throws with code 1 instead of choosing one.
    OfferedModules undecided = camera("cam", true, false);
    undecided.transportLayer = true;
    undecided.transportLayerId = "tl";
    undecided.interface = true;
    undecided.interfaceId = "none";
    undecided.interfaceType = 99;
    // Without an interface element the shared transport layer does not lead to a throw: LD-A, the
    // first candidate, stays. With no transport layer either, the first case below ends at LD-B,
    // the last.
    OfferedModules onlyTransportLayer = camera("cam", true, false);
    onlyTransportLayer.transportLayer = true;
    onlyTransportLayer.transportLayerId = "tl";
    // TL2 and TL3 both match, which throws -39 with an empty message. That is why the expected
    // text ends in a space.
    OfferedModules duplicateTl;
    duplicateTl.transportLayer = true;
    duplicateTl.transportLayerId = "dup";
    OfferedModules tlAndInterface;
    tlAndInterface.transportLayer = true;
    tlAndInterface.transportLayerId = "tl";
    tlAndInterface.interface = true;
    tlAndInterface.interfaceId = "ifB";
    tlAndInterface.interfaceType = 7;
    OfferedModules streamsOnly;
    streamsOnly.streamIds = {"s1"};
    const struct
    {
        const char* name;
        // A pointer to member, read through this->* in the loop; null runs the load without a
        // handle module. With a handle, the offered id is not compared: LD-B is accepted for
        // "other", and s1 for a single stream element named "other". Under a device handle, stream
        // ids do select, and three ids against two streams fail even though each of them names an
        // existing stream.
        lrx::pProxy* SettingsModuleSet::*handle;
        OfferedModules offered;
        const char* expected;
    } cases[] = {
        {"by id alone the last candidate", nullptr, camera("cam", true, true), "- - LD-B RD-B []"},
        {"no camera with the id", nullptr, camera("other", true, false), "-3"},
        {"interface id tells apart", nullptr, byInterfaceId, "- IF-B LD-B - []"},
        {"interface type tells apart", nullptr, byInterfaceType, "- IF-A LD-A - []"},
        {"nothing tells apart", nullptr, undecided,
         "!1 could not distinguish between cameras with same id based on the provided info"},
        {"same transport layer keeps the first", nullptr, onlyTransportLayer, "TL1 - LD-A - []"},
        {"two transport layers match", nullptr, duplicateTl, "!-39 "},
        {"transport layer and interface by id", nullptr, tlAndInterface, "TL1 IF-B - - []"},
        {"streams without a camera", nullptr, streamsOnly, "-3"},
        {"stream handle, one stream element", &SettingsModuleSet::s1, camera("cam", false, false, {"other"}),
         "- - - - [s1;]"},
        {"local device handle, streams by id", &SettingsModuleSet::ldA, camera("cam", true, true, {"s1"}),
         "- - LD-A RD-A [s1;]"},
        {"local device handle, unknown stream id", &SettingsModuleSet::ldA, camera("cam", true, true, {"s7"}), "-3"},
        {"more stream ids than streams", &SettingsModuleSet::ldA, camera("cam", true, true, {"s0", "s1", "s0"}), "-3"},
        {"handle module not compared", &SettingsModuleSet::ldB, camera("other", true, false), "- - LD-B - []"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Load(c.handle ? this->*c.handle : nullptr, c.offered), c.expected) << c.name;
}

} // namespace
