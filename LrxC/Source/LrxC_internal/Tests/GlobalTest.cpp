// The library context: configuration, the handle registry and its encoding, interned data; the
// resolution of feature-access handles; the translation of caught exceptions.
#include "ApiState.h"
#include "ChunkAccessHandleRegistry.h"
#include "ExceptionTranslation.h"
#include "FeatureHandle.h"
#include "Global.h"
#include "Registrant.h"
#include "TestFiles.h"
#include "llk/AutoreleasePool.h"
#include "llk/Data.h"
#include "llk/ObjectList.h"
#include "llk/XMLBundle.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>

namespace {

// Exercises the library context through a fixture that builds it from a small settings file in a
// temporary directory and gives it up after each test, since a second context is refused while one
// is alive. A tProxy plays any registered object: a test picks its class code and owner, registers
// it and then finds it again by handle, class or owner. The fixture's pool keeps the proxies alive
// between registrations, and each successful lookup adds a reference that the test must release.
// The exception test needs no context: it throws inside a helper and compares the code that the
// translation returns.
class tProxy : public lrx::pRegistrant
{
public:
    uint32_t ClassCode() const override { return mClass; }
    const llk::pObject* Owner() const override { return mOwner; }
    uint32_t mClass = lrx::kClassRemoteDeviceProxy;
    const llk::pObject* mOwner = nullptr;
};

// The autorelease pool of the running test holds the new proxy, so callers don't release it. The
// owner is kept as a bare pointer without a reference.
tProxy* NewProxy(uint32_t classCode, const llk::pObject* owner = nullptr)
{
    tProxy* proxy = llk::tFactory::Make<tProxy>();
    proxy->mClass = classCode;
    proxy->mOwner = owner;
    return proxy;
}

// A context for one test, released at its end so that the next test can make its own.
class Context : public ::testing::Test
{
protected:
    void SetUp() override
    {
        lrx::test::WriteText(dir / "LrxC.xml", "<Settings><LogFileName>x.log</LogFileName></Settings>");
        // Starts at a failure value, so the check for 0 proves that Create wrote it.
        int32_t code = -1;
        global = llk::Retained(lrx::cGlobal::Create((dir / "LrxC.xml").c_str(), &code));
        ASSERT_EQ(code, 0);
        ASSERT_NE(global, nullptr);
    }
    void TearDown() override
    {
        // Runs even when an assertion in SetUp failed, in which case there may be no context to
        // release.
        if (global)
            global->Release();
        // Drops what the pool still holds before the check that the context is gone.
        pool.Drain();
        EXPECT_EQ(lrx::GetGlobal(), nullptr);
    }
    llk::cAutoreleasePool pool;
    lrx::test::TempDir dir;
    lrx::cGlobal* global = nullptr;
};

TEST_F(Context, OneContextAtATime)
{
    EXPECT_EQ(lrx::GetGlobal(), global);
    EXPECT_EQ(global->ClassCode(), 0x20000004u);
    int32_t code = 0;
    EXPECT_EQ(lrx::cGlobal::Create((dir / "LrxC.xml").c_str(), &code), nullptr);
    EXPECT_EQ(code, 17);
    ASSERT_NE(global->Settings(), nullptr);
    EXPECT_TRUE(global->Settings()->HasKey("Settings/LogFileName", nullptr));
}

// A wrong root element and a missing file give the same code, and the context stays usable: a good
// file loads again afterwards.
TEST_F(Context, ReloadingAConfigurationWithoutSettingsRootFails)
{
    lrx::test::WriteText(dir / "other.xml", "<Config/>");
    EXPECT_EQ(global->LoadSettings((dir / "other.xml").c_str()), -29);
    EXPECT_EQ(global->Settings(), nullptr) << "a failed load leaves no configuration";
    EXPECT_EQ(global->LoadSettings((dir / "missing.xml").c_str()), -29);
    EXPECT_EQ(global->LoadSettings((dir / "LrxC.xml").c_str()), 0);
}

// A handle carries its kind in the top four bits and a serial, counted per kind, in the lower 60.
// The first camera gets 0x5...1 and the first system proxy 0x2...1: both have serial 1, as neither
// kind advances the other's counter. The supervisor has one fixed handle instead.
TEST_F(Context, HandlesCountPerKindAndAreNeverReused)
{
    tProxy* camera = NewProxy(lrx::kClassRemoteDeviceProxy);
    tProxy* camera2 = NewProxy(lrx::kClassRemoteDeviceProxy);
    tProxy* tl = NewProxy(lrx::kClassSystemProxy);
    tProxy* supervisor = NewProxy(lrx::kClassSupervisorProxy);
    LrxHandle h1 = 0, h2 = 0, h3 = 0, hs = 0;
    ASSERT_EQ(global->AddProxy(camera, &h1), 0);
    ASSERT_EQ(global->AddProxy(tl, &h2), 0);
    ASSERT_EQ(global->AddProxy(supervisor, &hs), 0);
    EXPECT_EQ(h1, 0x5000000000000001ull);
    EXPECT_EQ(h2, 0x2000000000000001ull);
    EXPECT_EQ(hs, LRXC_SUPERVISOR_HANDLE);
    EXPECT_EQ(camera->Handle(), h1);
    EXPECT_EQ(global->AddProxy(camera, nullptr), 17) << "registered twice";
    EXPECT_EQ(global->AddProxy(NewProxy(lrx::kClassSupervisorProxy), nullptr), 17) << "supervisor handle taken";
    EXPECT_EQ(global->AddProxy(NewProxy(0x20000007), nullptr), 12) << "an actor class has no handles";
    EXPECT_EQ(global->RemoveProxy(camera), 0);
    EXPECT_EQ(camera->Handle(), 0u);
    // The first removal cleared the proxy's handle, so a second one finds nothing registered and
    // reports 5.
    EXPECT_EQ(global->RemoveProxy(camera), 5);
    ASSERT_EQ(global->AddProxy(camera2, &h3), 0);
    EXPECT_EQ(h3, 0x5000000000000002ull) << "serials are not reused";

    // All 60 serial bits are used up; one more would carry into the kind bits, so the next stream
    // is refused with 3.
    global->Counters().SetLast(lrx::kKindStream, 0x0FFFFFFFFFFFFFFFull);
    EXPECT_EQ(global->AddProxy(NewProxy(lrx::kClassStreamProxy), nullptr), 3);

    global->SetShuttingDown(true);
    EXPECT_EQ(global->AddProxy(NewProxy(lrx::kClassInterfaceProxy), nullptr), 11);
    global->SetShuttingDown(false);
}

TEST_F(Context, LookupsByHandleClassAndOwner)
{
    tProxy* tl = NewProxy(lrx::kClassSystemProxy);
    tProxy* itf1 = NewProxy(lrx::kClassInterfaceProxy, tl);
    tProxy* itf2 = NewProxy(lrx::kClassInterfaceProxy, tl);
    tProxy* camera = NewProxy(lrx::kClassRemoteDeviceProxy, itf1);
    LrxHandle hc = 0;
    // The order counts: the listing below is expected to return itf1 before itf2.
    for (tProxy* p : {tl, itf1, itf2})
        ASSERT_EQ(global->AddProxy(p, nullptr), 0);
    ASSERT_EQ(global->AddProxy(camera, &hc), 0);

    lrx::pRegistrant* found = global->GetByHandle(hc);
    EXPECT_EQ(found, camera);
    EXPECT_EQ(camera->RetainCount(), 3u) << "autorelease pool, registry and the caller";
    found->Release();
    // A valid handle asked for under another class finds nothing, here a camera handle with the
    // interface class.
    EXPECT_EQ(global->GetByHandleAndClass(lrx::kClassInterfaceProxy, hc), nullptr);
    llk::cObjectList* list = llk::cObjectList::New(4, true);
    // The return value is a status, not the number found; the two matches are in the list.
    EXPECT_EQ(global->ListByClassAndOwner(lrx::kClassInterfaceProxy, tl, list), 0u);
    ASSERT_EQ(list->Count(), 2u);
    EXPECT_EQ(list->ObjectAt(0), itf1);
    EXPECT_EQ(list->ObjectAt(1), itf2);
    lrx::pRegistrant* first = global->FindByClassAndOwner(lrx::kClassRemoteDeviceProxy, itf1);
    EXPECT_EQ(first, camera);
    first->Release();

    global->RemoveAllOfClass(lrx::kClassInterfaceProxy);
    EXPECT_EQ(itf1->Handle(), 0u);
    EXPECT_NE(tl->Handle(), 0u);
    global->RemoveAll();
    EXPECT_EQ(global->GetByHandle(hc), nullptr);
}

// Wiping clears the bytes in place and keeps the length, so pointers handed out earlier stay
// readable. A wiped entry no longer matches its old content: the same bytes get a new object.
TEST_F(Context, InternedDataKeepsItsAddressAndIsWipedToZeros)
{
    const uint8_t bytes[] = {1, 2, 3};
    llk::cData* a = global->InternData(bytes, 3);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(global->InternData(bytes, 3), a);
    EXPECT_EQ(global->InternData(bytes, 0), nullptr);
    global->WipeInternedData();
    EXPECT_EQ(a->Bytes()[0] | a->Bytes()[1] | a->Bytes()[2], 0);
    EXPECT_EQ(a->Length(), 3u);
    llk::cData* b = global->InternData(bytes, 3);
    EXPECT_NE(b, a);
    EXPECT_EQ(global->Intern("text"), global->Intern("text"));
}

TEST_F(Context, FeatureHandlesResolveByKind)
{
    tProxy* camera = NewProxy(lrx::kClassRemoteDeviceProxy);
    LrxHandle handle = 0;
    ASSERT_EQ(global->AddProxy(camera, &handle), 0);
    llk::pObject* found = lrx::ResolveFeatureHandle(handle);
    EXPECT_EQ(found, camera);
    if (found)
        found->Release();
    EXPECT_EQ(lrx::ResolveFeatureHandle(LRXC_SUPERVISOR_HANDLE), nullptr) << "no supervisor before start-up";
    EXPECT_EQ(lrx::ResolveFeatureHandle(0x1000000000000002ull), nullptr);

    // The camera now has a second, temporary handle of kind 8 beside its registered one of kind 5;
    // both resolve to the same object until the temporary one is removed.
    const LrxHandle temporary = lrx::ChunkAccessHandles().Insert(camera);
    EXPECT_EQ(temporary >> 60, 8u);
    found = lrx::ResolveFeatureHandle(temporary);
    EXPECT_EQ(found, camera);
    if (found)
        found->Release();
    lrx::ChunkAccessHandles().Remove(temporary);
    EXPECT_EQ(lrx::ResolveFeatureHandle(temporary), nullptr);
    global->RemoveAll();
}

struct tGenICamLike : std::runtime_error
{
    tGenICamLike(lrx::eGenICamKind k) : std::runtime_error("described"), kind(k) {}
    lrx::eGenICamKind kind;
};

// Must run while an exception is being handled, because the bare throw raises that one again;
// without one the program would terminate. The description points into the exception object and is
// valid only as long as that lives.
lrx::eGenICamKind Classify(const char** description)
{
    try {
        throw;
    } catch (const tGenICamLike& e) {
        *description = e.what();
        return e.kind;
    } catch (...) {
        return lrx::eGenICamKind::kNone;
    }
}

// Translates inside the catch block, where the exception is still current. A result of 0 means
// that nothing was thrown, which no case expects.
template <typename Throw> int32_t Translated(Throw raise)
{
    try {
        raise();
    } catch (...) {
        return lrx::TranslateCurrentException("INode::GetValue()");
    }
    return 0;
}

TEST(ExceptionTranslation, KindsAndCodes)
{
    EXPECT_EQ(Translated([] { throw std::bad_alloc(); }), 2);
    EXPECT_EQ(Translated([] { throw std::logic_error("x"); }), 4);
    EXPECT_EQ(Translated([] { throw 5; }), 4);
    lrx::SetGenICamClassifier(Classify);
    const struct
    {
        lrx::eGenICamKind kind;
        int32_t code;
    } cases[] = {
        {lrx::eGenICamKind::kBadAlloc, 2},         {lrx::eGenICamKind::kTimeout, -12},
        {lrx::eGenICamKind::kAccess, -6},          {lrx::eGenICamKind::kOutOfRange, 15},
        {lrx::eGenICamKind::kInvalidArgument, -11}, {lrx::eGenICamKind::kLogicalError, 4},
        {lrx::eGenICamKind::kRuntime, 4},          {lrx::eGenICamKind::kProperty, 4},
        {lrx::eGenICamKind::kDynamicCast, 4},      {lrx::eGenICamKind::kGeneric, 4},
        {lrx::eGenICamKind::kNone, 4},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Translated([&] { throw tGenICamLike(c.kind); }), c.code) << int(c.kind);
    // Classify answers kNone for this type, which would give 4; the 2 shows that it was not asked
    // first.
    EXPECT_EQ(Translated([] { throw std::bad_alloc(); }), 2) << "the standard one before the classifier";
    // The classifier is global state and would otherwise stay installed for later tests.
    lrx::SetGenICamClassifier(nullptr);
}

} // namespace
