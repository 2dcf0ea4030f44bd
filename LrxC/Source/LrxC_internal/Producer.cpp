#include "Producer.h"

#include "llk/Runtime.h"

#include <dlfcn.h>

#include <vector>

namespace lrx {

namespace {

using tInitLibEx = GC_ERROR(GC_CALLTYPE*)(uint32_t flags);

const char* const kEntryNames[cProducer::kEntryCount] = {
    "GCGetInfo", "GCGetLastError",
    "TLUpdateInterfaceList", "TLGetNumInterfaces", "TLGetInterfaceID", "TLGetInterfaceInfo", "TLOpenInterface",
    "GCRegisterEvent", "GCUnregisterEvent", "EventGetData", "EventGetDataInfo", "EventFlush", "EventKill",
    "EventGetInfo",
    "GCReadPort", "GCWritePort", "GCReadPortStacked", "GCWritePortStacked", "GCGetPortInfo", "GCGetPortURL",
    "GCGetNumPortURLs", "GCGetPortURLInfo",
    "IFClose", "IFGetInfo", "IFUpdateDeviceList", "IFGetNumDevices", "IFGetDeviceID", "IFGetDeviceInfo",
    "IFOpenDevice",
    "DevClose", "DevGetPort", "DevGetInfo", "DevGetNumDataStreams", "DevGetDataStreamID", "DevOpenDataStream",
    "DSClose", "DSGetInfo", "DSAnnounceBuffer", "DSAllocAndAnnounceBuffer", "DSRevokeBuffer", "DSGetBufferInfo",
    "DSQueueBuffer", "DSFlushQueue", "DSStartAcquisition", "DSStopAcquisition",
    "DSGetBufferChunkData", "DSGetBufferInfoStacked",
};

static_assert(cProducer::kRequiredEntries == 45, "45 entries are required of a producer");

} // namespace

const char* cProducer::EntryName(eEntry entry)
{
    return entry < kEntryCount ? kEntryNames[entry] : nullptr;
}

cProducer* cProducer::Create(const char* path, int32_t* code)
{
    int32_t result = 2;
    cProducer* producer = llk::tFactory::Make<cProducer>([&](cProducer* p) {
        result = p->Load(path);
        return result == 0 ? llk::kOK : llk::kFailed;
    });
    if (code)
        *code = producer ? 0 : result;
    return producer;
}

int32_t cProducer::Load(const char* path)
{
    if (!path)
        return 7;
    mLibrary = dlopen(path, RTLD_LAZY);
    if (!mLibrary)
        return 7;
    // Before the finalisers the load has just registered.
    llk::RenewExitStop();
    const auto initEx = reinterpret_cast<tInitLibEx>(dlsym(mLibrary, "GCInitLibEx"));
    const auto open = reinterpret_cast<PTLOpen>(dlsym(mLibrary, "TLOpen"));
    GC_ERROR initialised;
    if (initEx) {
        if (!open)
            return 7;
        initialised = ThroughProducerGate(initEx, uint32_t(1));
        mInitialisedWithEx = true;
    } else {
        const auto init = reinterpret_cast<PGCInitLib>(dlsym(mLibrary, "GCInitLib"));
        if (!init || !open)
            return 7;
        initialised = ThroughProducerGate(init);
    }
    if (initialised != GC_ERR_SUCCESS)
        return initialised;
    mInitialised = true;
    if (ThroughProducerGate(open, &mTL) != GC_ERR_SUCCESS || !mTL) {
        mTL = nullptr;
        return 7;
    }
    // And before those its first calls registered (statics made at the first use).
    llk::RenewExitStop();
    for (uint32_t entry = 0; entry < kRequiredEntries; ++entry) {
        mEntries[entry] = dlsym(mLibrary, kEntryNames[entry]);
        if (!mEntries[entry])
            return 5;
    }
    mEntries[kDSGetBufferChunkData] = dlsym(mLibrary, kEntryNames[kDSGetBufferChunkData]);
    mEntries[kDSGetBufferInfoStacked] = dlsym(mLibrary, kEntryNames[kDSGetBufferInfoStacked]);
    return 0;
}

cProducer::~cProducer()
{
    if (!mLibrary)
        return;
    const auto closeTL = reinterpret_cast<PTLClose>(dlsym(mLibrary, "TLClose"));
    const auto closeLib = reinterpret_cast<PGCCloseLib>(dlsym(mLibrary, "GCCloseLib"));
    // Both or neither: a producer that cannot be closed completely is left as it is. One whose
    // initialisation failed is not this library's to close: another user of the process may have
    // initialised it (GC_ERR_RESOURCE_IN_USE) and still be using it.
    // Once the exit has closed the gate the producer may be finalised: it is left as it is, loaded,
    // to the process's end.
    const ProducerPass pass;
    if (!pass.Entered())
        return;
    if (closeTL && closeLib && mInitialised) {
        if (mTL)
            closeTL(mTL);
        closeLib();
    }
    llk::CloseModule(mLibrary);
    mLibrary = nullptr;
    mTL = nullptr;
}

uint32_t cProducer::TLGetNumInterfaces(GC_ERROR* code) const
{
    uint32_t count = 0;
    if (!Call<PTLGetNumInterfaces>(kTLGetNumInterfaces, code, mTL, &count))
        return 0;
    return count;
}

namespace {

// No GenTL code is positive: an entry still holding this was not answered.
constexpr GC_ERROR kUnanswered = 1;

// An entry's type and size as the caller asked for them.
struct tAsked
{
    INFO_DATATYPE type;
    size_t size;
};
// Entries kept on the stack; a longer table is kept on the heap.
constexpr size_t kLocalEntries = 16;

} // namespace

bool cProducer::GetBufferInfo(DS_HANDLE stream, BUFFER_HANDLE buffer, DS_BUFFER_INFO_STACKED* entries, size_t count,
                              GC_ERROR* code) const
{
    if (!entries || count == 0) {
        if (code)
            *code = GC_ERR_INVALID_PARAMETER;
        return false;
    }
    if (HasStackedBufferInfo()) {
        // A producer that gives up on the stacked query may have written the entries' types and
        // sizes already: the entry-by-entry queries start again from the caller's.
        tAsked local[kLocalEntries];
        std::vector<tAsked> heap;
        tAsked* asked = count <= kLocalEntries ? local : (heap.resize(count), heap.data());
        for (size_t i = 0; i < count; ++i) {
            entries[i].iResult = kUnanswered;
            asked[i] = {entries[i].iType, entries[i].iSize};
        }
        GC_ERROR result = GC_ERR_SUCCESS;
        if (Call<PDSGetBufferInfoStacked>(kDSGetBufferInfoStacked, &result, stream, buffer, entries, count)) {
            if (code)
                *code = result;
            return true;
        }
        if (result == GC_ERR_NOT_IMPLEMENTED) {
            mStackedNotImplemented.store(true, std::memory_order_relaxed);
            for (size_t i = 0; i < count; ++i) {
                entries[i].iType = asked[i].type;
                entries[i].iSize = asked[i].size;
            }
        } else {
            if (code)
                *code = result;
            for (size_t i = 0; i < count; ++i)
                if (entries[i].iResult != kUnanswered)
                    return true;
            return false;
        }
    }
    const bool single = IsBound(kDSGetBufferInfo);
    for (size_t i = 0; i < count; ++i) {
        DS_BUFFER_INFO_STACKED& e = entries[i];
        INFO_DATATYPE type = e.iType;
        size_t size = e.iSize;
        GC_ERROR result = GC_ERR_ERROR;
        if (single)
            DSGetBufferInfo(stream, buffer, e.iInfoCmd, &type, e.pBuffer, &size, &result);
        // The entries are packed: their fields are written back, never handed out by address.
        e.iResult = result;
        e.iType = type;
        e.iSize = size;
        if (e.iResult == GC_ERR_NOT_INITIALIZED) {
            if (code)
                *code = GC_ERR_NOT_INITIALIZED;
            return false;
        }
    }
    if (code)
        *code = GC_ERR_SUCCESS;
    return true;
}

tEventFunctions cProducer::EventFunctions() const
{
    tEventFunctions functions;
    functions.registerEvent = reinterpret_cast<PGCRegisterEvent>(mEntries[kGCRegisterEvent]);
    functions.unregisterEvent = reinterpret_cast<PGCUnregisterEvent>(mEntries[kGCUnregisterEvent]);
    functions.getData = reinterpret_cast<PEventGetData>(mEntries[kEventGetData]);
    functions.getInfo = reinterpret_cast<PEventGetInfo>(mEntries[kEventGetInfo]);
    functions.getDataInfo = reinterpret_cast<PEventGetDataInfo>(mEntries[kEventGetDataInfo]);
    functions.kill = reinterpret_cast<PEventKill>(mEntries[kEventKill]);
    functions.flush = reinterpret_cast<PEventFlush>(mEntries[kEventFlush]);
    return functions;
}

} // namespace lrx
