/*
 * Keeps the process-wide context behind one atomic pointer, together with a registry that maps
 * handles to proxies. Init builds the mutex, registry, caches and configuration before it
 * publishes the object, so Get hands out a finished context. Lookups retain the proxy they found
 * before the lock is left. Removal has two steps: the entry is taken out under the lock with its
 * reference kept, and that reference is released outside.
 */
#include "Global.h"

#include "Proxy.h"
#include "llk/LibraryConfiguration.h"
#include "llk/Memory.h"
#include "llk/Mutex.h"
#include "llk/ObjectHeap.h"
#include "llk/ObjectList.h"
#include "llk/Runtime.h"
#include "llk/String.h"
#include "llk/StringCache.h"
#include "llk/TaggedPool.h"
#include "llk/XMLBundle.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace lrx {

namespace {
constexpr uint32_t kRegistryReserve = 64;
// Holds no reference of its own: set at the end of Init and cleared by the destructor of the
// context that set it.
std::atomic<cGlobal*> gCurrent{nullptr};

bool EndsWith(const char* text, const char* end)
{
    // The length test comes first, or a text shorter than the ending would be read from before its
    // start. The comparison is case-sensitive.
    const size_t length = std::strlen(text), endLength = std::strlen(end);
    return length >= endLength && std::strcmp(text + length - endLength, end) == 0;
}
} // namespace

cGlobal* cGlobal::New(const void* moduleAddress)
{
    return llk::tFactory::Make<cGlobal>([&](cGlobal* global) { return global->Init(moduleAddress); });
}

char* cGlobal::ConfigurationPathFor(const char* libraryPath)
{
    if (!libraryPath)
        return nullptr;
    // A path such as "lib.so" or "LIB.DLL" gets the default file. It is copied with strdup so that
    // the caller can free either result.
    if (!EndsWith(libraryPath, ".dll"))
        return strdup(llk::kConfigurationFile);
    const size_t length = std::strlen(libraryPath);
    // ".dll" and ".xml" are equally long, so the length stays the same: "lib.dll" has 7 characters
    // and needs 8 bytes, 3 copied for "lib" and 5 for ".xml" with its terminator.
    char* path = static_cast<char*>(std::malloc(length + 1));
    if (!path)
        return nullptr;
    std::memcpy(path, libraryPath, length - 4);
    std::memcpy(path + length - 4, ".xml", 5);
    return path;
}

uint32_t cGlobal::Init(const void* moduleAddress)
{
    // An early way out before anything is built. Two threads may both pass it; the exchange below
    // decides between them.
    if (gCurrent.load())
        return llk::kAlreadyPresent;
    mMutex = llk::Retained(llk::cMutex::New());
    mRegistry = llk::Retained(llk::cObjectHeap::New(kRegistryReserve, kFirstHandle, kLastHandle));
    mStrings = llk::Retained(llk::cStringCache::New());
    mPools = llk::Retained(llk::cTaggedPool::New());
    char* libraryPath = llk::ModulePath(moduleAddress);
    char* configurationPath = ConfigurationPathFor(libraryPath);
    std::free(libraryPath);
    // The bundle shares the context's mutex, so it is made only when that exists. A missing
    // configuration does not fail Init, which is why Configuration may give null.
    if (configurationPath && mMutex)
        mConfiguration = llk::Retained(llk::cXMLBundle::New(configurationPath, mMutex));
    std::free(configurationPath);
    if (!mMutex || !mRegistry || !mStrings || !mPools)
        return llk::kNoMemory;
    cGlobal* expected = nullptr;
    // Of two contexts built at once, one finds null here and is published; the other gives up with
    // mRecorded still false.
    if (!gCurrent.compare_exchange_strong(expected, this))
        return llk::kAlreadyPresent;
    mRecorded = true;
    return llk::kOK;
}

cGlobal::~cGlobal()
{
    // Only the published context clears the pointer; one that failed in Init must leave the
    // other's entry alone. Clearing it first makes Get return null while the proxies are released.
    if (mRecorded)
        gCurrent.store(nullptr);
    // Needs the registry and the mutex, so it runs before the fields are released.
    if (mRegistry)
        RemoveAll();
    llk::ReleaseField(mConfiguration);
    llk::ReleaseField(mPools);
    llk::ReleaseField(mStrings);
    llk::ReleaseField(mRegistry);
    llk::ReleaseField(mMutex);
}

cGlobal* cGlobal::Get()
{
    return gCurrent.load();
}

llk::cXMLBundle* cGlobal::Configuration()
{
    cGlobal* global = gCurrent.load();
    return global ? global->mConfiguration : nullptr;
}

uint32_t cGlobal::AddProxy(pProxy* proxy, uint64_t* handle)
{
    // Reported as out of memory, so the result of a failed creation can be passed straight in.
    if (!proxy)
        return llk::kNoMemory;
    llk::cMutexGuard guard(mMutex);
    if (mShuttingDown)
        return llk::kClosed;
    uint64_t existing = 0;
    // A proxy has one handle at most. On this refusal the caller's handle variable is not written.
    if (mRegistry->FindHandle(proxy, &existing))
        return llk::kAlreadyPresent;
    uint64_t added = 0;
    const uint32_t code = mRegistry->Add(proxy, &added);
    if (code == llk::kOK) {
        proxy->SetHandle(added);
        if (handle)
            *handle = added;
    }
    return code;
}

bool cGlobal::Detach(pProxy* proxy)
{
    uint64_t handle = 0;
    // The false keeps the registry's reference alive; whoever calls Detach must release it once
    // the lock is left.
    if (!mRegistry->FindHandle(proxy, &handle) || !mRegistry->Remove(handle, false))
        return false;
    proxy->SetHandle(0);
    return true;
}

uint32_t cGlobal::RemoveProxy(pProxy* proxy)
{
    if (!proxy)
        return llk::kNotFound;
    bool removed = false;
    {
        llk::cMutexGuard guard(mMutex);
        // When two threads remove the same proxy, Detach succeeds for one of them, so the
        // registry's reference is released once.
        removed = Detach(proxy);
    }
    if (!removed)
        return llk::kNotFound;
    proxy->Release();
    return llk::kOK;
}

uint32_t cGlobal::RemoveByHandle(uint32_t classCode, uint64_t handle)
{
    pProxy* proxy = nullptr;
    {
        llk::cMutexGuard guard(mMutex);
        auto* found = static_cast<pProxy*>(mRegistry->Find(handle));
        // Lookup, class check and removal share one locked section. A handle of another class
        // gives kNotFound and stays registered.
        if (!found || found->ClassCode() != classCode || !Detach(found))
            return llk::kNotFound;
        proxy = found;
    }
    proxy->Release();
    return llk::kOK;
}

void cGlobal::RemoveAllOfClass(uint32_t classCode)
{
    // Each round searches from the start, because a removal changes the registry. Two references
    // go per proxy: the registry's in RemoveProxy and the search's own here.
    while (pProxy* proxy = FindFirst([&](pProxy* p) { return p->ClassCode() == classCode; }, nullptr)) {
        RemoveProxy(proxy);
        proxy->Release();
    }
}

void cGlobal::RemoveAll()
{
    for (;;) {
        pProxy* proxy = nullptr;
        {
            llk::cMutexGuard guard(mMutex);
            uint64_t handle = 0;
            // Takes the first entry again and again until none is left, so a proxy added while the
            // lock is open between rounds goes too.
            proxy = static_cast<pProxy*>(mRegistry->ObjectAt(0, &handle));
            if (!proxy)
                return;
            mRegistry->Remove(handle, false);
            proxy->SetHandle(0);
        }
        proxy->Release();
    }
}

pProxy* cGlobal::GetByHandle(uint64_t handle)
{
    llk::cMutexGuard guard(mMutex);
    // Retained while the lock is held: otherwise another thread could remove and free the proxy
    // between the lookup and the return.
    return llk::Retained(static_cast<pProxy*>(mRegistry->Find(handle)));
}

pProxy* cGlobal::GetByHandleAndClass(uint32_t classCode, uint64_t handle)
{
    llk::cMutexGuard guard(mMutex);
    auto* proxy = static_cast<pProxy*>(mRegistry->Find(handle));
    return proxy && proxy->ClassCode() == classCode ? llk::Retained(proxy) : nullptr;
}

template <typename Match> pProxy* cGlobal::FindFirst(Match match, uint64_t* handle)
{
    llk::cMutexGuard guard(mMutex);
    uint64_t found = 0;
    // The walk ends at the first index without an object. The match runs with the mutex held, so
    // it should stay short.
    for (uint32_t i = 0; auto* proxy = static_cast<pProxy*>(mRegistry->ObjectAt(i, &found)); ++i) {
        if (match(proxy)) {
            if (handle)
                *handle = found;
            return llk::Retained(proxy);
        }
    }
    return nullptr;
}

template <typename Match> void cGlobal::ListMatching(Match match, llk::cObjectList* list)
{
    if (!list)
        return;
    llk::cMutexGuard guard(mMutex);
    uint64_t handle = 0;
    for (uint32_t i = 0; auto* proxy = static_cast<pProxy*>(mRegistry->ObjectAt(i, &handle)); ++i) {
        if (match(proxy))
            list->Add(proxy);
    }
}

pProxy* cGlobal::FindByClassAndId(uint32_t classCode, const char* id, uint64_t* handle)
{
    if (!id)
        return nullptr;
    return FindFirst(
        [&](pProxy* proxy) {
            // The parent may be another kind of object, so its class code is checked before the
            // cast to a string.
            llk::pObject* parent = proxy->Parent();
            return proxy->ClassCode() == classCode && parent && parent->ClassCode() == llk::kClassString &&
                   static_cast<llk::cString*>(parent)->Compare(id) == 0;
        },
        handle);
}

pProxy* cGlobal::FindByClassAndOwner(uint32_t classCode, void* owner)
{
    return FindFirst([&](pProxy* p) { return p->ClassCode() == classCode && p->Owner() == owner; }, nullptr);
}

void cGlobal::ListByClass(uint32_t classCode, llk::cObjectList* list)
{
    ListMatching([&](pProxy* p) { return p->ClassCode() == classCode; }, list);
}

void cGlobal::ListByClassAndOwner(uint32_t classCode, void* owner, llk::cObjectList* list)
{
    ListMatching([&](pProxy* p) { return p->ClassCode() == classCode && p->Owner() == owner; }, list);
}

void cGlobal::ListAll(llk::cObjectList* list)
{
    ListMatching([](pProxy*) { return true; }, list);
}

void cGlobal::SetShuttingDown(bool flag)
{
    // Takes the same mutex as AddProxy, so once this returns with the flag set, new registrations
    // get kClosed. Lookups and removals go on working.
    llk::cMutexGuard guard(mMutex);
    mShuttingDown = flag ? 1 : 0;
}

llk::cString* cGlobal::Intern(const char* text)
{
    llk::cMutexGuard guard(mMutex);
    return mStrings->Intern(text);
}

llk::pObject* cGlobal::TakeFromPool(const char* tag)
{
    llk::cMutexGuard guard(mMutex);
    return mPools->Take(tag);
}

void cGlobal::ReturnToPool(const char* tag, llk::pObject* object)
{
    llk::cMutexGuard guard(mMutex);
    // The tag picks the pool and must match the one given to TakeFromPool; cHelperDelegate returns
    // functions here after resetting them.
    mPools->Give(tag, object);
}

} // namespace lrx
