// The library context's handle registry, configuration path and one-per-process rule.
#include "CoreFixture.h"
#include "Proxy.h"
#include "llk/ObjectList.h"
#include "llk/String.h"

#include <cstdlib>
#include <cstring>

namespace lrx::test {
namespace {

// Minimal proxy whose class code is picked per instance, so one type can fill the registry with
// both camera and interface entries.
class TestProxy : public pProxy
{
public:
    // A null id gives the proxy no id string at all, rather than an empty one. The owner is handed
    // on as a plain pointer, so a test can pass any address as an owner's identity.
    static TestProxy* New(uint32_t classCode, const char* id, void* owner)
    {
        return llk::tFactory::Make<TestProxy>([&](TestProxy* proxy) {
            proxy->classCode_ = classCode;
            return proxy->pProxy::Init(owner, id ? llk::cString::New(id) : nullptr, nullptr);
        });
    }
    uint32_t ClassCode() const override { return classCode_; }

private:
    uint32_t classCode_ = 0;
};

TEST_F(CoreTest, OneContextPerProcess)
{
    EXPECT_EQ(cGlobal::Get(), global_);
    // A second context is refused with null, and the refusal must leave the existing one in place,
    // which the repeated Get() checks.
    EXPECT_EQ(cGlobal::New(nullptr), nullptr);
    EXPECT_EQ(cGlobal::Get(), global_);
}

TEST_F(CoreTest, RegistryHandsOutAndTakesBackHandles)
{
    TestProxy* proxy = TestProxy::New(kClassCameraProxy, "cam", nullptr);
    uint64_t handle = 0;
    ASSERT_EQ(global_->AddProxy(proxy, &handle), llk::kOK);
    EXPECT_GE(handle, kFirstHandle);
    EXPECT_LE(handle, kLastHandle);
    EXPECT_EQ(proxy->GetHandle(), handle);
    // The out pointer for the handle may be null. A proxy that already has a handle is turned down
    // instead of getting a second one.
    EXPECT_EQ(global_->AddProxy(proxy, nullptr), llk::kAlreadyPresent);

    pProxy* found = global_->GetByHandle(handle);
    EXPECT_EQ(found, proxy);
    // The lookup returns a counted reference, so each proxy found has to be released by the
    // caller.
    llk::ReleaseField(found);
    // Class and handle must both match: this handle belongs to a camera proxy, so asking for an
    // interface proxy finds nothing and removes nothing.
    EXPECT_EQ(global_->GetByHandleAndClass(kClassInterfaceProxy, handle), nullptr);
    EXPECT_EQ(global_->RemoveByHandle(kClassInterfaceProxy, handle), llk::kNotFound);

    // The extra reference keeps the proxy alive once the registry has let go of it, so its handle
    // can still be read as 0 and a second removal tried.
    proxy->Retain();
    EXPECT_EQ(global_->RemoveProxy(proxy), llk::kOK);
    EXPECT_EQ(proxy->GetHandle(), 0u);
    EXPECT_EQ(global_->GetByHandle(handle), nullptr);
    EXPECT_EQ(global_->RemoveProxy(proxy), llk::kNotFound);
    proxy->Release();
}

TEST_F(CoreTest, RegistryFindsTheFirstOfTwoWithOneId)
{
    // Only the address of this variable matters; it serves as the owner key.
    int owner = 0;
    TestProxy* first = TestProxy::New(kClassInterfaceProxy, "if0", &owner);
    TestProxy* second = TestProxy::New(kClassInterfaceProxy, "if0", nullptr);
    TestProxy* camera = TestProxy::New(kClassCameraProxy, "if0", &owner);
    for (TestProxy* proxy : {first, second, camera})
        ASSERT_EQ(global_->AddProxy(proxy, nullptr), llk::kOK);

    uint64_t handle = 0;
    // All three proxies share the id "if0". The class rules out the camera, and of the two
    // interface proxies the one added first wins.
    pProxy* found = global_->FindByClassAndId(kClassInterfaceProxy, "if0", &handle);
    EXPECT_EQ(found, first);
    EXPECT_EQ(handle, first->GetHandle());
    llk::ReleaseField(found);
    EXPECT_EQ(global_->FindByClassAndId(kClassInterfaceProxy, "if1", nullptr), nullptr);
    found = global_->FindByClassAndOwner(kClassCameraProxy, &owner);
    EXPECT_EQ(found, camera);
    llk::ReleaseField(found);

    llk::cObjectList* list = llk::cObjectList::New(0, true);
    // Only the first proxy has both this class and this owner: the second has a null owner and the
    // camera has another class.
    global_->ListByClassAndOwner(kClassInterfaceProxy, &owner, list);
    EXPECT_EQ(list->Count(), 1u);
    // Listing appends without clearing the list, so the count becomes 1 + 3 = 4 and the first
    // proxy appears twice.
    global_->ListAll(list);
    EXPECT_EQ(list->Count(), 4u);

    global_->RemoveAllOfClass(kClassInterfaceProxy);
    EXPECT_EQ(first->GetHandle(), 0u);
    EXPECT_EQ(second->GetHandle(), 0u);
    EXPECT_NE(camera->GetHandle(), 0u);
    global_->RemoveAll();
    EXPECT_EQ(camera->GetHandle(), 0u);
}

TEST_F(CoreTest, RegistryRefusesNewProxiesWhileShuttingDown)
{
    global_->SetShuttingDown(true);
    EXPECT_EQ(global_->AddProxy(TestProxy::New(kClassCameraProxy, "c", nullptr), nullptr), llk::kClosed);
    // Shutting down is a flag that can be taken back; once cleared, proxies are accepted again.
    global_->SetShuttingDown(false);
    EXPECT_EQ(global_->AddProxy(TestProxy::New(kClassCameraProxy, "c", nullptr), nullptr), llk::kOK);
}

TEST_F(CoreTest, PoolsAndStringCache)
{
    llk::cString* a = global_->Intern("Width");
    // Equal text must give the very same object, so the pointers are compared and not the
    // characters.
    EXPECT_EQ(global_->Intern("Width"), a);
    // An empty pool yields null and does not create an object, so callers must be ready to make
    // their own.
    EXPECT_EQ(global_->TakeFromPool("cRequest"), nullptr);
    llk::cString* spare = llk::cString::New("x");
    global_->ReturnToPool("cRequest", spare);
    EXPECT_EQ(global_->TakeFromPool("cRequest"), spare);
}

TEST(GlobalConfiguration, FileBesideADllOrInTheWorkingDirectory)
{
    // The configuration sits beside the library only if the path ends in ".dll"; otherwise the
    // working directory is used. The third row has ".dll" in the middle of the name and so falls
    // into the second group.
    struct
    {
        const char* library;
        const char* configuration;
    } cases[] = {
        {"/opt/lib/libLorixC.so", "./LorixC.xml"},
        {"C:/bin/LorixC.dll", "C:/bin/LorixC.xml"},
        {"/x/odd.dll.so", "./LorixC.xml"},
    };
    for (const auto& c : cases) {
        char* path = cGlobal::ConfigurationPathFor(c.library);
        ASSERT_NE(path, nullptr);
        EXPECT_STREQ(path, c.configuration);
        // The path is a C allocation owned by the caller, so it is released with free and not
        // delete.
        std::free(path);
    }
    EXPECT_EQ(cGlobal::ConfigurationPathFor(nullptr), nullptr);
}

} // namespace
} // namespace lrx::test
