/*
 * Loads a GenTL producer library, binds its functions into a table and makes the calls into it.
 * Create runs Load, which opens and initialises the library, opens its transport layer and then
 * binds the entry points. The calls need all of that done, because they read the table and the
 * transport layer handle from the record Load made. Calls through the table pass Invoke, which
 * enters the producer gate, calls and leaves it. Unload copes with each stage Load can stop at.
 */
#include "Producer.h"

#include "llk/ProducerGate.h"
#include "llk/Runtime.h"

#include <dlfcn.h>
#include <new>

namespace lrx {

namespace {

#define LRX_ENTRY_NAME(name) #name,
// A name's position is its eEntryPoint value: BindEntryPoints stores each address at the same
// index and Invoke picks it by that value.
const char* const kEntryNames[kEntryCount] = {LRX_STANDARD_ENTRY_POINTS(LRX_ENTRY_NAME)
                                                  LRX_VENDOR_ENTRY_POINTS(LRX_ENTRY_NAME)};
#undef LRX_ENTRY_NAME
static_assert(kStandardEntryCount == 46 && kEntryCount == 63, "entry-point table");

const char* const kGenTL14Names[] = {"IFGetParentTL", "DevGetParentIF", "DSGetParentDev"};
const char* const kGenTL15Names[] = {"DSGetNumBufferParts", "DSGetBufferPartInfo"};

} // namespace

struct cProducer::tRecord
{
    void* library = nullptr;
    void* entries[kEntryCount] = {};
    TL_HANDLE tl = nullptr;
    bool initialised = false;
    bool initLibEx = false;
    void* genTL14[3] = {};
    bool hasGenTL14 = false;
    void* genTL15[2] = {};
    bool hasGenTL15 = false;
    uint32_t major = 1;
    uint32_t minor = 3;
};

cProducer* cProducer::Create(const char* path, int32_t* code)
{
    int32_t result = 0;
    cProducer* producer = llk::tFactory::Make<cProducer>([&](cProducer* object) -> uint32_t {
        // The factory is told only success or failure; the detailed code leaves through the
        // captured result.
        result = object->Load(path);
        return result == 0 ? llk::kOK : llk::kFailed;
    });
    if (code)
        *code = result;
    return producer;
}

int32_t cProducer::Load(const char* path)
{
    mRecord = new (std::nothrow) tRecord();
    if (!mRecord)
        return static_cast<int32_t>(llk::kNoMemory);
    if (!path || llk::ProducersClosed())
        return static_cast<int32_t>(llk::kCannotOpen);
    // RTLD_LOCAL keeps the symbols to this handle: producers export the same function names, and
    // one library's could otherwise be bound to another's.
    mRecord->library = dlopen(path, RTLD_LAZY | RTLD_LOCAL);
    if (!mRecord->library)
        return static_cast<int32_t>(llk::kCannotOpen);
    // Before the finalisers the load has just registered.
    llk::RenewExitStop();
    auto initLibEx = reinterpret_cast<PGCInitLibEx>(dlsym(mRecord->library, "GCInitLibEx"));
    // GCInitLib is looked up only as a fallback, so at most one of the two pointers is set.
    auto initLib = reinterpret_cast<PGCInitLib>(initLibEx ? nullptr : dlsym(mRecord->library, "GCInitLib"));
    auto open = reinterpret_cast<PTLOpen>(dlsym(mRecord->library, "TLOpen"));
    if ((!initLibEx && !initLib) || !open)
        return static_cast<int32_t>(llk::kCannotOpen);
    // The pass lasts to the end of Load and so covers the initialisation, the opening and the
    // binding.
    const llk::tProducerPass pass;
    if (!pass.Entered())
        return static_cast<int32_t>(llk::kCannotOpen);
    const GC_ERROR init = initLibEx ? initLibEx(1) : initLib();
    // Here the producer's own code goes out unchanged; the other failures of Load give llk codes.
    if (init != GC_ERR_SUCCESS)
        return init;
    // Set before TLOpen, so that Unload calls GCCloseLib even when the transport layer could not
    // be opened.
    mRecord->initialised = true;
    mRecord->initLibEx = initLibEx != nullptr;
    TL_HANDLE tl = nullptr;
    if (open(&tl) != GC_ERR_SUCCESS || !tl)
        return static_cast<int32_t>(llk::kCannotOpen);
    mRecord->tl = tl;
    // And before those its first calls registered (statics made at the first use).
    llk::RenewExitStop();
    return BindEntryPoints() ? 0 : static_cast<int32_t>(llk::kNotFound);
}

bool cProducer::BindEntryPoints()
{
    for (uint32_t i = 0; i < kStandardEntryCount; ++i) {
        mRecord->entries[i] = dlsym(mRecord->library, kEntryNames[i]);
        // A gap among the first kRequiredEntryCount names refuses the producer; a later one stays
        // null and Invoke answers for it.
        if (!mRecord->entries[i] && i < kRequiredEntryCount)
            return false;
    }
    for (uint32_t i = kStandardEntryCount; i < kEntryCount; ++i)
        mRecord->entries[i] = dlsym(mRecord->library, kEntryNames[i]);
    // The parent and buffer-part functions are optional: a producer without them is bound
    // at a lower GenTL level, never refused.
    mRecord->minor = 3;
    mRecord->hasGenTL14 = true;
    for (uint32_t i = 0; i < 3; ++i) {
        mRecord->genTL14[i] = dlsym(mRecord->library, kGenTL14Names[i]);
        if (!mRecord->genTL14[i])
            mRecord->hasGenTL14 = false;
    }
    if (mRecord->hasGenTL14)
        mRecord->minor = 4;
    mRecord->hasGenTL15 = true;
    for (uint32_t i = 0; i < 2; ++i) {
        mRecord->genTL15[i] = dlsym(mRecord->library, kGenTL15Names[i]);
        if (!mRecord->genTL15[i])
            mRecord->hasGenTL15 = false;
    }
    // Independent of the test above: a producer with both buffer-part functions but without
    // IFGetParentTL gets minor 5 and hasGenTL14 false. The minor number alone does not prove that
    // the parent functions are there.
    if (mRecord->hasGenTL15)
        mRecord->minor = 5;
    return true;
}

cProducer::~cProducer()
{
    Unload();
}

void cProducer::Unload()
{
    if (!mRecord)
        return;
    // At the process's exit, once the producers may be finalised, none is entered any more: it is
    // left as it is, to the process's end.
    if (mRecord->library && llk::EnterProducer()) {
        // Looked up again and not taken from the table, which a load that stopped early never
        // filled.
        auto closeLib = reinterpret_cast<PGCCloseLib>(dlsym(mRecord->library, "GCCloseLib"));
        auto close = reinterpret_cast<PTLClose>(dlsym(mRecord->library, "TLClose"));
        // A failed initialisation (another user in this process holds the library) leaves
        // the library to that user.
        if (closeLib && close && mRecord->initialised) {
            // The transport layer has to be closed while its library is still initialised.
            if (mRecord->tl)
                close(mRecord->tl);
            closeLib();
        }
        llk::CloseModule(mRecord->library);
        mRecord->library = nullptr;
        mRecord->tl = nullptr;
        llk::LeaveProducer();
    }
    delete mRecord;
    mRecord = nullptr;
}

// Calls one entry with the gate held and answers true only for GC_ERR_SUCCESS. Otherwise result,
// if given, tells why: not implemented for a null optional entry, not initialised when the gate
// refuses, or the producer's own code.
template <typename F, typename... A>
bool cProducer::Invoke(eEntryPoint entry, int32_t* result, A... args) const
{
    void* function = mRecord->entries[entry];
    if (!function) {
        if (result && entry >= kRequiredEntryCount)
            *result = GC_ERR_NOT_IMPLEMENTED;
        return false;
    }
    if (!llk::EnterProducer()) {
        if (result)
            *result = GC_ERR_NOT_INITIALIZED;
        return false;
    }
    // A granted EnterProducer needs its LeaveProducer, so nothing may return between the two.
    const GC_ERROR code = reinterpret_cast<F>(function)(args...);
    llk::LeaveProducer();
    if (result)
        *result = code;
    return code == GC_ERR_SUCCESS;
}

// A call X is cast to the type PX and picked by kEntryX. The local tl is there for argument lists
// that name it; others leave it unused.
#define LRX_DEFINE_CALL(name, params, args)                                                                  \
    bool cProducer::name(LRX_EXPAND params, int32_t* result) const                                           \
    {                                                                                                        \
        [[maybe_unused]] TL_HANDLE tl = mRecord->tl;                                                         \
        return Invoke<P##name>(kEntry##name, result, LRX_EXPAND args);                                       \
    }
LRX_PRODUCER_CALLS(LRX_DEFINE_CALL)
#undef LRX_DEFINE_CALL

bool cProducer::GCGetLastError(GC_ERROR* code, char* text, size_t* size) const
{
    return Invoke<PGCGetLastError>(kEntryGCGetLastError, nullptr, code, text, size);
}

uint32_t cProducer::TLGetNumInterfaces(int32_t* result) const
{
    uint32_t count = 0;
    if (!Invoke<PTLGetNumInterfaces>(kEntryTLGetNumInterfaces, result, mRecord->tl, &count))
        return 0;
    return count;
}

bool cProducer::UnionWait(UNION_HANDLE handle, int32_t timeout, EVENT_HANDLE* event, int32_t* result) const
{
    // The entry point takes the timeout last and unsigned, so -1 goes out as 4294967295.
    return Invoke<PUnionWait>(kEntryUnionWait, result, handle, event, static_cast<uint32_t>(timeout));
}

bool cProducer::GetBufferInfoAndRevoke(DS_HANDLE stream, BUFFER_HANDLE buffer, void* block,
                                       int32_t* result) const
{
    if (mRecord->entries[kEntryDSGetBufferInfoAndRevoke])
        return Invoke<PDSGetBufferInfoAndRevoke>(kEntryDSGetBufferInfoAndRevoke, result, stream, buffer,
                                                 block);
    INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
    size_t size = kBufferInfoAllSize;
    // The details are read before the revoke, which ends the handle's validity; if the query
    // fails, the revoke is not tried and the buffer stays announced.
    return DSGetBufferInfo(stream, buffer, kBufferInfoAll, &type, block, &size) &&
           DSRevokeBuffer(stream, buffer, nullptr, nullptr);
}

bool cProducer::AnnounceAndQueueBuffer(DS_HANDLE stream, void* buffer, size_t size, void* userData,
                                       BUFFER_HANDLE* handle, int32_t* result) const
{
    if (mRecord->entries[kEntryDSAnnounceAndQueueBuffer])
        return Invoke<PDSAnnounceAndQueueBuffer>(kEntryDSAnnounceAndQueueBuffer, result, stream, buffer, size,
                                                 userData, handle);
    // The handle is read only after the announce has filled it; a failed announce or a null handle
    // pointer queues nothing.
    return DSAnnounceBuffer(stream, buffer, size, userData, handle) && handle &&
           DSQueueBuffer(stream, *handle);
}

TL_HANDLE cProducer::TLHandle() const
{
    return mRecord->tl;
}

bool cProducer::OffersUnions() const
{
    return mRecord->initLibEx && mRecord->entries[kEntryUnionCreate];
}

bool cProducer::OpenedWithInitLibEx() const
{
    return mRecord->initLibEx;
}

bool cProducer::HasEntryPoint(eEntryPoint entry) const
{
    // The range test comes first, as a larger value would index past the table.
    return entry < kEntryCount && mRecord->entries[entry];
}

uint32_t cProducer::GenTLMajor() const
{
    return mRecord->major;
}

uint32_t cProducer::GenTLMinor() const
{
    return mRecord->minor;
}

bool cProducer::HasGenTL14() const
{
    return mRecord->hasGenTL14;
}

bool cProducer::HasGenTL15() const
{
    return mRecord->hasGenTL15;
}

const char* cProducer::EntryPointName(eEntryPoint entry)
{
    return entry < kEntryCount ? kEntryNames[entry] : nullptr;
}

} // namespace lrx
