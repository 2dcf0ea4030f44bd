/*
 * Keeps the process's one context: a registry from handles to proxies, the optional settings
 * bundle, and pools and caches, used under mLock once set up. Create or CreateForLibrary builds it
 * and publishes it in gGlobal after its setup has succeeded; GetGlobal hands out that pointer.
 * Proxies enter through AddProxy, which picks their handle, and are looked up by handle, class,
 * owner or id. They leave through TakeOut, and the removing method drops their reference after
 * leaving the lock. The destructor withdraws the published pointer before it empties the registry.
 */
#include "Global.h"

#include "LibraryLocation.h"
#include "Registrant.h"
#include "llk/Data.h"
#include "llk/Mutex.h"
#include "llk/ObjectHeap.h"
#include "llk/ObjectList.h"
#include "llk/StringCache.h"
#include "llk/TaggedPool.h"
#include "llk/XMLBundle.h"

#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace lrx {

namespace {

std::atomic<cGlobal*> gGlobal{nullptr};

// Reads the configuration file with the context lock as the bundle's lock: 0 and the bundle, 2
// without memory, -29 for anything unreadable or without a "Settings" root, 5 when missing.
int32_t ReadConfiguration(const char* path, llk::cMutex* lock, llk::cXMLBundle** bundle)
{
    uint32_t code = 0;
    llk::cXMLBundle* read = llk::cXMLBundle::NewFromPathWithError(path, &code, lock);
    if (!read)
        return code == llk::kNoMemory ? 2 : code == llk::kNotFound ? 5 : LrxErrorXml;
    if (!read->HasKey("Settings", nullptr))
        return LrxErrorXml;
    *bundle = llk::Retained(read);
    return 0;
}

} // namespace

// Null before a context is published and after it is destroyed. No reference is added, so the
// pointer is only good while the context's owner keeps it.
cGlobal* GetGlobal()
{
    return gGlobal.load();
}

uint32_t cGlobal::Setup()
{
    // One context at a time: while another is published, the new one fails with 17 before it
    // creates anything.
    if (gGlobal.load())
        return 17;
    mLock = llk::Retained(llk::cMutex::New());
    mRegistry = llk::cObjectHeap::New(64);
    if (mRegistry)
        mRegistry->Retain();
    mStrings = llk::Retained(llk::cStringCache::New());
    mPools = llk::Retained(llk::cTaggedPool::New());
    mInterned = llk::Retained(llk::cObjectList::New(64, true));
    return mLock && mRegistry && mStrings && mPools && mInterned ? 0 : 2;
}

cGlobal* cGlobal::Create(const char* configurationPath, int32_t* code)
{
    int32_t result = 0;
    // An explicitly named configuration must yield settings, so success without a bundle is turned
    // into 2. CreateForLibrary makes no such demand.
    cGlobal* global = llk::tFactory::Make<cGlobal>([&](cGlobal* g) {
        result = static_cast<int32_t>(g->Setup());
        if (result == 0)
            result = g->LoadSettings(configurationPath);
        if (result == 0 && !g->mSettings)
            result = 2;
        return result == 0 ? llk::kOK : llk::kFailed;
    });
    // The pointer is published only now, so other threads cannot reach a context that is still
    // being set up. A null global with result 0 means that the object itself could not be made,
    // which is reported as 2.
    if (global)
        gGlobal.store(global);
    *code = global ? 0 : result == 0 ? 2 : result;
    return global;
}

cGlobal* cGlobal::CreateForLibrary(const void* address, std::string* path, int32_t* code)
{
    int32_t result = 0;
    cGlobal* global = llk::tFactory::Make<cGlobal>([&](cGlobal* g) {
        result = static_cast<int32_t>(g->Setup());
        if (result == 0)
            result = g->InitFromLibraryPath(address, path);
        return result == 0 ? llk::kOK : llk::kFailed;
    });
    if (global)
        gGlobal.store(global);
    *code = global ? 0 : result == 0 ? 2 : result;
    return global;
}

cGlobal::~cGlobal()
{
    cGlobal* self = this;
    // The pointer is cleared only if it is this object. A context whose Setup was refused with 17
    // must not withdraw the one already in place.
    gGlobal.compare_exchange_strong(self, nullptr);
    if (mRegistry)
        mRegistry->RemoveAll();
    llk::ReleaseField(mRegistry);
    llk::ReleaseField(mSettings);
    llk::ReleaseField(mInterned);
    llk::ReleaseField(mPools);
    llk::ReleaseField(mStrings);
    // The lock goes last, since the settings bundle was given it as its own lock.
    llk::ReleaseField(mLock);
}

int32_t cGlobal::LoadSettings(const char* path)
{
    if (!mLock)
        return 4;
    llk::cMutexGuard guard(mLock);
    llk::ReleaseField(mSettings);
    const int32_t code = ReadConfiguration(path, mLock, &mSettings);
    // The caller named this file, so a missing one is an error here, unlike in
    // InitFromLibraryPath.
    return code == 5 ? LrxErrorXml : code;
}

int32_t cGlobal::InitFromLibraryPath(const void* address, std::string* path)
{
    if (!mLock)
        return 4;
    llk::cMutexGuard guard(mLock);
    llk::ReleaseField(mSettings);
    if (path)
        path->clear();
    const std::string library = LibraryFileOf(address);
    const std::string candidate = ConfigurationCandidate(library.empty() ? nullptr : library.c_str());
    llk::cXMLBundle* bundle = nullptr;
    const int32_t code = ReadConfiguration(candidate.c_str(), mLock, &bundle);
    // A missing file beside the library is allowed: the result is 0, mSettings stays null and the
    // path stays empty. A file that exists but cannot be used still fails.
    if (code == 5)
        return 0;
    if (code != 0)
        return code;
    // realpath allocates the string, hence the free below. If it fails, the bundle's reference has
    // to be given back here, because mSettings does not own it yet.
    char* canonical = realpath(candidate.c_str(), nullptr);
    if (!canonical) {
        bundle->Release();
        return 2;
    }
    if (path)
        *path = canonical;
    std::free(canonical);
    mSettings = bundle;
    return 0;
}

llk::cXMLBundle* cGlobal::Settings() const
{
    if (!mLock)
        return nullptr;
    llk::cMutexGuard guard(mLock);
    // The bundle is returned without an added reference, so the caller must not release it. Null
    // is a normal answer when no configuration was found.
    return mSettings;
}

int32_t cGlobal::AddProxy(pRegistrant* proxy, LrxHandle* handle)
{
    if (!proxy)
        return 12;
    llk::cMutexGuard guard(mLock);
    if (mShuttingDown)
        return 11;
    uint64_t existing;
    // A proxy can be registered only once; a second attempt answers 17 and leaves its first handle
    // in force.
    if (mRegistry->FindHandle(proxy, &existing))
        return 17;
    LrxHandle chosen = 0;
    const uint32_t code = mCounters.Next(proxy->ClassCode(), &chosen);
    if (code != 0)
        return static_cast<int32_t>(code);
    const uint32_t stored = mRegistry->AddWithHandle(proxy, chosen);
    if (stored != 0)
        return static_cast<int32_t>(stored);
    // The proxy learns its handle only after the registry has stored it, so a failed add changes
    // neither the proxy nor the caller's output.
    proxy->SetHandle(chosen);
    if (handle)
        *handle = chosen;
    return 0;
}

// The caller must hold mLock. The entry is removed without dropping the registry's reference,
// which passes to the caller, who has to release it after unlocking.
pRegistrant* cGlobal::TakeOut(LrxHandle handle)
{
    auto* proxy = static_cast<pRegistrant*>(mRegistry->Find(handle));
    if (!proxy)
        return nullptr;
    mRegistry->Remove(handle, false);
    proxy->SetHandle(0);
    return proxy;
}

int32_t cGlobal::RemoveProxy(pRegistrant* proxy)
{
    pRegistrant* taken = nullptr;
    {
        llk::cMutexGuard guard(mLock);
        uint64_t handle;
        if (proxy && mRegistry->FindHandle(proxy, &handle))
            taken = TakeOut(handle);
    }
    if (!taken)
        return 5;
    // The release may be the last one and run the proxy's destructor, so it is kept outside the
    // lock.
    taken->Release();
    return 0;
}

int32_t cGlobal::RemoveByHandle(uint32_t classCode, LrxHandle handle)
{
    pRegistrant* taken = nullptr;
    {
        llk::cMutexGuard guard(mLock);
        llk::pObject* found = mRegistry->Find(handle);
        if (found && found->ClassCode() == classCode)
            taken = TakeOut(handle);
    }
    if (!taken)
        return 5;
    taken->Release();
    return 0;
}

void cGlobal::RemoveAllOfClass(uint32_t classCode)
{
    for (uint32_t index = 0;;) {
        pRegistrant* taken = nullptr;
        {
            llk::cMutexGuard guard(mLock);
            uint64_t handle = 0;
            llk::pObject* object = mRegistry->ObjectAt(index, &handle);
            if (!object)
                return;
            // The index moves on only past an entry that stays, because removal brings the next
            // one to the same place. With classes 1, 1, 2 and class 1 to remove, index 0 is used
            // three times, then index 1 finds the end.
            if (object->ClassCode() == classCode)
                taken = TakeOut(handle);
            else
                ++index;
        }
        if (taken)
            taken->Release();
    }
}

void cGlobal::RemoveAll()
{
    // The lock is dropped after each entry, so a proxy added meanwhile is removed too.
    // SetShuttingDown(true) beforehand keeps new ones out.
    for (;;) {
        pRegistrant* taken = nullptr;
        {
            llk::cMutexGuard guard(mLock);
            uint64_t handle = 0;
            if (!mRegistry->ObjectAt(0, &handle))
                return;
            taken = TakeOut(handle);
        }
        if (taken)
            taken->Release();
    }
}

template <typename Match> pRegistrant* cGlobal::FindIf(Match match)
{
    llk::cMutexGuard guard(mLock);
    uint64_t handle = 0;
    for (uint32_t i = 0; llk::pObject* object = mRegistry->ObjectAt(i, &handle); ++i) {
        auto* proxy = static_cast<pRegistrant*>(object);
        // The match runs under mLock. The first hit is retained before the lock is dropped, and
        // the caller must release it.
        if (match(proxy))
            return llk::Retained(proxy);
    }
    return nullptr;
}

template <typename Match> uint32_t cGlobal::ListIf(Match match, llk::cObjectList* list)
{
    if (!list)
        return 12;
    llk::cMutexGuard guard(mLock);
    uint64_t handle = 0;
    for (uint32_t i = 0; llk::pObject* object = mRegistry->ObjectAt(i, &handle); ++i) {
        auto* proxy = static_cast<pRegistrant*>(object);
        if (match(proxy)) {
            const uint32_t code = list->Add(proxy);
            // A failed add stops the listing, and the proxies added before it remain in the
            // caller's list.
            if (code != 0)
                return code;
        }
    }
    return 0;
}

pRegistrant* cGlobal::GetByHandle(LrxHandle handle)
{
    llk::cMutexGuard guard(mLock);
    return llk::Retained(static_cast<pRegistrant*>(mRegistry->Find(handle)));
}

pRegistrant* cGlobal::GetByHandleAndClass(uint32_t classCode, LrxHandle handle)
{
    llk::cMutexGuard guard(mLock);
    llk::pObject* found = mRegistry->Find(handle);
    // A handle of another class is answered like an unknown one, so callers may cast the result to
    // the type of the class they asked for.
    return found && found->ClassCode() == classCode ? llk::Retained(static_cast<pRegistrant*>(found)) : nullptr;
}

pRegistrant* cGlobal::FindByClassAndOwner(uint32_t classCode, const llk::pObject* owner)
{
    // A null owner is compared like any other and finds proxies that have none.
    return FindIf([&](pRegistrant* p) { return p->ClassCode() == classCode && p->Owner() == owner; });
}

pRegistrant* cGlobal::FindByClassAndId(uint32_t classCode, const char* id)
{
    return FindIf([&](pRegistrant* p) {
        // A null id matches nothing, and proxies without an id are passed over before strcmp could
        // see a null.
        return p->ClassCode() == classCode && id && p->RegistryId() && std::strcmp(p->RegistryId(), id) == 0;
    });
}

uint32_t cGlobal::ListByClass(uint32_t classCode, llk::cObjectList* list)
{
    return ListIf([&](pRegistrant* p) { return p->ClassCode() == classCode; }, list);
}

uint32_t cGlobal::ListByClassAndOwner(uint32_t classCode, const llk::pObject* owner, llk::cObjectList* list)
{
    return ListIf([&](pRegistrant* p) { return p->ClassCode() == classCode && p->Owner() == owner; }, list);
}

llk::pObject* cGlobal::TakeFromPool(const char* tag)
{
    llk::cMutexGuard guard(mLock);
    return mPools->Take(tag);
}

void cGlobal::ReturnToPool(const char* tag, llk::pObject* object)
{
    llk::cMutexGuard guard(mLock);
    mPools->Give(tag, object);
}

llk::cString* cGlobal::Intern(const char* text)
{
    llk::cMutexGuard guard(mLock);
    return mStrings->Intern(text);
}

llk::cData* cGlobal::InternData(const void* bytes, uint64_t length)
{
    if (!bytes || length == 0)
        return nullptr;
    llk::cMutexGuard guard(mLock);
    for (uint32_t i = 0; i < mInterned->Count(); ++i) {
        auto* data = static_cast<llk::cData*>(mInterned->ObjectAt(i));
        // The lengths are compared first, so memcmp stays within both buffers. Equal bytes give
        // the same object each time, returned without an added reference.
        if (data->Length() == length && std::memcmp(data->Bytes(), bytes, length) == 0)
            return data;
    }
    llk::cData* copy = llk::cData::NewWithBytes(bytes, length);
    if (!copy || mInterned->Add(copy) != 0)
        return nullptr;
    return copy;
}

void cGlobal::WipeInternedData()
{
    llk::cMutexGuard guard(mLock);
    for (uint32_t i = 0; i < mInterned->Count(); ++i) {
        auto* data = static_cast<llk::cData*>(mInterned->ObjectAt(i));
        // The bytes are overwritten in place and the entries stay: a 4-byte entry becomes 4 zero
        // bytes, also for whoever still holds its pointer. Interning the former content again
        // makes a new entry.
        std::memset(data->Bytes(), 0, data->Length());
    }
}

void cGlobal::SetShuttingDown(bool shuttingDown)
{
    llk::cMutexGuard guard(mLock);
    // The flag stops only AddProxy, which then answers 11; look-ups and removals go on, so a
    // shutdown can still empty the registry. Passing false allows adding again.
    mShuttingDown = shuttingDown;
}

} // namespace lrx
