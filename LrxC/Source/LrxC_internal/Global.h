// lrx::cGlobal: the one library-wide context: the configuration (LrxC.xml), the handle registry
// of module proxies, the tagged pools of recycled objects and the interned texts and byte arrays
// whose addresses records hand to applications.
//
// Ownership: Create and CreateForLibrary answer the context autoreleased (the caller retains
// it); lookups answer proxies retained for the caller; lists keep their own references.
// Threads: every operation takes the recursive context lock, which the configuration bundle
// shares; a proxy's last reference is never dropped under it.
#pragma once

#include "HandleEncoding.h"
#include "LrxC.h"
#include "llk/Object.h"

#include <cstdint>
#include <string>

namespace llk {
class cData;
class cMutex;
class cObjectHeap;
class cObjectList;
class cString;
class cStringCache;
class cTaggedPool;
class cXMLBundle;
} // namespace llk

namespace lrx {

class pRegistrant;

constexpr uint32_t kClassGlobal = 0x20000004;

class cGlobal : public llk::pObject
{
    friend struct llk::tFactory;

public:
    // A context with the named configuration: 17 when one exists, 2 without memory, -29 when the
    // file cannot be read or has no "Settings" root.
    static cGlobal* Create(const char* configurationPath, int32_t* code);
    // A context with the configuration beside the library that holds the address (none when no
    // file is there); the canonical path of the file read goes to `path`.
    static cGlobal* CreateForLibrary(const void* address, std::string* path, int32_t* code);

    ~cGlobal() override;
    uint32_t ClassCode() const override { return kClassGlobal; }
    const char* ClassName() const override { return "cGlobal"; }

    int32_t LoadSettings(const char* path);
    int32_t InitFromLibraryPath(const void* address, std::string* path);
    // The configuration (not retained), or none.
    llk::cXMLBundle* Settings() const;
    llk::cMutex* Lock() const { return mLock; }

    // Registry. AddProxy: 0 and the handle; 11 while shutting down, 17 registered already or
    // handle taken, 12 for a class without handles, 3 serials used up.
    int32_t AddProxy(pRegistrant* proxy, LrxHandle* handle);
    int32_t RemoveProxy(pRegistrant* proxy);
    int32_t RemoveByHandle(uint32_t classCode, LrxHandle handle);
    void RemoveAllOfClass(uint32_t classCode);
    void RemoveAll();
    pRegistrant* GetByHandle(LrxHandle handle);
    pRegistrant* GetByHandleAndClass(uint32_t classCode, LrxHandle handle);
    pRegistrant* FindByClassAndOwner(uint32_t classCode, const llk::pObject* owner);
    pRegistrant* FindByClassAndId(uint32_t classCode, const char* id);
    // Appends in registration order; 0 or the list's code.
    uint32_t ListByClass(uint32_t classCode, llk::cObjectList* list);
    uint32_t ListByClassAndOwner(uint32_t classCode, const llk::pObject* owner, llk::cObjectList* list);

    // A recycled object of the tag (autoreleased) or none; giving back keeps at most 16 a tag.
    llk::pObject* TakeFromPool(const char* tag);
    void ReturnToPool(const char* tag, llk::pObject* object);
    // Kept for the life of the context.
    llk::cString* Intern(const char* text);
    llk::cData* InternData(const void* bytes, uint64_t length);
    void WipeInternedData();
    void SetShuttingDown(bool shuttingDown);

    // For tests of exhaustion.
    cHandleCounters& Counters() { return mCounters; }

protected:
    cGlobal() = default;

private:
    uint32_t Setup();
    // Under the lock: the proxy at a registry index matching the filter, retained.
    template <typename Match> pRegistrant* FindIf(Match match);
    template <typename Match> uint32_t ListIf(Match match, llk::cObjectList* list);
    // Takes the entry out; the caller releases the proxy after leaving the lock.
    pRegistrant* TakeOut(LrxHandle handle);

    llk::cMutex* mLock = nullptr; // protects: every member below
    llk::cObjectHeap* mRegistry = nullptr;
    llk::cStringCache* mStrings = nullptr;
    llk::cTaggedPool* mPools = nullptr;
    llk::cXMLBundle* mSettings = nullptr;
    llk::cObjectList* mInterned = nullptr;
    bool mShuttingDown = false;
    cHandleCounters mCounters;
};

// The single context, or none (not retained).
cGlobal* GetGlobal();

} // namespace lrx
