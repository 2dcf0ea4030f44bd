// lrx::cGlobal: the library context, at most one per process. It holds the handle registry of
// the proxies an application can name (handles 100 to 10000), the string cache, the tagged
// object pools and the configuration read from "./LorixC.xml" (relative to the working
// directory; beside the library for a ".dll").
//
// Ownership: New returns an autoreleased context or null. Get and Configuration return
// borrowed pointers. GetByHandle, GetByHandleAndClass and the Find functions return retained
// proxies that the caller releases. TakeFromPool returns an autoreleased object.
// Threads: every registry, cache and pool operation runs under the context's mutex; removals
// release the registry's reference after leaving it, since releasing a proxy may close a
// module. Get and Configuration take no lock.
// Codes: 0; 2 out of memory; 5 not registered; 11 shutting down; 17 already registered or a
// second context.
#pragma once

#include "ClassCodes.h"
#include "llk/Object.h"

#include <cstdint>

namespace llk {
class cMutex;
class cObjectHeap;
class cObjectList;
class cString;
class cStringCache;
class cTaggedPool;
class cXMLBundle;
} // namespace llk

namespace lrx {

class pProxy;

constexpr uint64_t kFirstHandle = 100;
constexpr uint64_t kLastHandle = 10000;

class cGlobal : public llk::pObject
{
    friend struct llk::tFactory;

public:
    // moduleAddress: any address inside the library, to find the library's own file.
    static cGlobal* New(const void* moduleAddress);
    uint32_t Init() override { return llk::kOK; }
    uint32_t Init(const void* moduleAddress);
    ~cGlobal() override;
    uint32_t ClassCode() const override { return kClassGlobal; }
    const char* ClassName() const override { return "cGlobal"; }

    static cGlobal* Get();
    static llk::cXMLBundle* Configuration();
    // The configuration file for the library at that path: beside a ".dll", otherwise
    // "./LorixC.xml". A new heap string that the caller frees, or null.
    static char* ConfigurationPathFor(const char* libraryPath);

    uint32_t AddProxy(pProxy* proxy, uint64_t* handle);
    uint32_t RemoveProxy(pProxy* proxy);
    uint32_t RemoveByHandle(uint32_t classCode, uint64_t handle);
    void RemoveAllOfClass(uint32_t classCode);
    void RemoveAll();
    pProxy* GetByHandle(uint64_t handle);
    pProxy* GetByHandleAndClass(uint32_t classCode, uint64_t handle);
    // The first proxy of the class (insertion order) whose parent is a string equal to the id.
    pProxy* FindByClassAndId(uint32_t classCode, const char* id, uint64_t* handle);
    pProxy* FindByClassAndOwner(uint32_t classCode, void* owner);
    void ListByClass(uint32_t classCode, llk::cObjectList* list);
    void ListByClassAndOwner(uint32_t classCode, void* owner, llk::cObjectList* list);
    void ListAll(llk::cObjectList* list);
    void SetShuttingDown(bool flag);

    llk::cString* Intern(const char* text);
    llk::pObject* TakeFromPool(const char* tag);
    void ReturnToPool(const char* tag, llk::pObject* object);

    llk::cXMLBundle* Bundle() const { return mConfiguration; }

protected:
    cGlobal() = default;

private:
    // Call with the mutex held: takes the proxy out of the registry, keeping its reference.
    bool Detach(pProxy* proxy);
    template <typename Match> pProxy* FindFirst(Match match, uint64_t* handle);
    template <typename Match> void ListMatching(Match match, llk::cObjectList* list);

    llk::cMutex* mMutex = nullptr; // protects: mRegistry, mStrings, mPools, mShuttingDown, mConfiguration
    llk::cObjectHeap* mRegistry = nullptr;
    llk::cStringCache* mStrings = nullptr;
    llk::cTaggedPool* mPools = nullptr;
    llk::cXMLBundle* mConfiguration = nullptr;
    uint32_t mShuttingDown = 0;
    bool mRecorded = false;
};

} // namespace lrx
