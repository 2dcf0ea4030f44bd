// The transport-layer, interface and memory exports.
#include "CallFrame.h"
#include "CallTrace.h"
#include "Global.h"
#include "InterfaceModule.h"
#include "Proxy.h"
#include "SystemModule.h"

#include "llk/ObjectList.h"

#include <cstring>

using namespace lrx;

namespace {

// -7 without numFound, -8 for a list given with another record size.
template <typename Record>
int32_t ListChecks(const Record* list, const uint32_t* numFound, uint32_t size)
{
    if (!numFound)
        return LrxErrorInvalidParameter;
    // A null list only asks for the count, so the record size is not looked at then. With a list,
    // a size that differs from this build's record would make the filling step through the
    // caller's array wrongly.
    if (list && size != sizeof(Record))
        return LrxErrorInvalidStructSize;
    return 0;
}

// The registered proxies of the class, in registry order (autoreleased list), or none.
llk::cObjectList* ProxiesOfClass(uint32_t classCode)
{
    cGlobal* context = GetGlobal();
    llk::cObjectList* list = context ? llk::cObjectList::New(8, true) : nullptr;
    if (!list || context->ListByClass(classCode, list) != 0)
        return nullptr;
    return list;
}

// Clears the slots from `filled` up to `length`.
template <typename Record>
void ClearFrom(Record* records, uint32_t filled, uint32_t length)
{
    // The test also keeps the unsigned subtraction from wrapping. With 2 records filled of 5, the
    // last 3 are zeroed; with all 5 filled nothing is touched.
    if (records && filled < length)
        std::memset(records + filled, 0, (length - filled) * sizeof(Record));
}

// Relies on ListChecks having refused a null `found`, as the count is written without a test. The
// count is that of all registered systems, whatever the length of the caller's array.
int32_t TransportLayersBody(LrxTransportLayerInfo* records, uint32_t length, uint32_t* found)
{
    if (!GetGlobal())
        return 4;
    llk::cObjectList* systems = ProxiesOfClass(kClassSystemProxy);
    if (!systems)
        return 2;
    const uint32_t count = systems->Count();
    *found = count;
    if (!records)
        return 0;
    uint32_t filled = 0;
    // Keeps the first failing system's code; later systems are still asked, and later failures do
    // not replace it.
    int32_t failure = 0;
    // `i` walks the systems and `filled` the records, so a failing system leaves no gap. With 3
    // systems, room for 3 and the second failing, records 0 and 1 hold the first and third, record
    // 2 is cleared, and the failure is returned with a count of 3.
    for (uint32_t i = 0; i < count && i < length; ++i) {
        const int32_t code = static_cast<cSystemProxy*>(systems->ObjectAt(i))->Info(&records[filled]);
        if (code == 0)
            ++filled;
        else if (failure == 0)
            failure = code;
    }
    ClearFrom(records, filled, length);
    // A list that is too short outranks a failure: 3 systems with room for 2 give LrxErrorMoreData
    // even if one of the two failed.
    return length < count ? LrxErrorMoreData : failure;
}

int32_t InterfacesBody(LrxInterfaceInfo* records, uint32_t length, uint32_t* found)
{
    llk::cObjectList* systems = ProxiesOfClass(kClassSystemProxy);
    // The updates come before the interfaces are listed, so that the list shows the registry as
    // they leave it. Without a list of systems the loop is skipped and the interfaces already
    // registered are still answered.
    for (uint32_t i = 0; systems && i < systems->Count(); ++i)
        static_cast<cSystemProxy*>(systems->ObjectAt(i))->UpdateInterfaces();
    llk::cObjectList* interfaces = ProxiesOfClass(kClassInterfaceProxy);
    if (!interfaces)
        return 2;
    const uint32_t count = interfaces->Count();
    *found = count;
    if (!records)
        return 0;
    uint32_t filled = 0;
    // Bounded by the records filled, not by the interfaces visited, so a later interface takes the
    // place of a failing one. With 3 interfaces, room for 2 and the first failing, the second and
    // third are answered, and the result is still LrxErrorMoreData.
    for (uint32_t i = 0; i < count && filled < length; ++i)
        if (static_cast<cInterfaceProxy*>(interfaces->ObjectAt(i))->Info(&records[filled]) == 0)
            ++filled;
    ClearFrom(records, filled, length);
    return length < count ? LrxErrorMoreData : 0;
}

// The proxy of a handle (autoreleased), or none; the supervisor is registered under its fixed handle.
pProxy* ProxyOfHandle(LrxHandle handle)
{
    cGlobal* context = GetGlobal();
    pRegistrant* found = context ? context->GetByHandle(handle) : nullptr;
    if (!found)
        return nullptr;
    // Done before the cast, so that the reference is given back also when the object is not a
    // pProxy and the answer is null.
    found->Autorelease();
    return dynamic_cast<pProxy*>(found);
}

// Shared by reading and writing: finds the proxy and lets `access` do the transfer. The caller's
// size is written only on success; after a failure it keeps its old value.
template <typename Access>
int32_t MemoryBody(LrxHandle handle, uint32_t* sizeComplete, Access access)
{
    pProxy* proxy = ProxyOfHandle(handle);
    if (!proxy)
        return LrxErrorInvalidHandle;
    uint32_t done = 0;
    const int32_t code = access(proxy, &done);
    if (code == 0)
        *sizeComplete = done;
    return code;
}

} // namespace

LrxErrorType LrxTransportLayersList(LrxTransportLayerInfo* transportLayerInfo, uint32_t listLength,
                                    uint32_t* numFound, uint32_t sizeofTransportLayerInfo)
{
    cCallTrace trace("LrxTransportLayersList");
    trace.InUInt32("listLength", listLength);
    trace.InUInt32("sizeofTransportLayerInfo", sizeofTransportLayerInfo);
    // The argument check is handed over apart from the body, which uses numFound unchecked and so
    // must run only after the check has passed.
    const int32_t result = RunCall(
        kRefuseChunk, [&] { return ListChecks(transportLayerInfo, numFound, sizeofTransportLayerInfo); },
        [&] { return TransportLayersBody(transportLayerInfo, listLength, numFound); });
    trace.Result(result);
    trace.OutPointer("transportLayerInfo", transportLayerInfo);
    trace.OutUInt32("numFound", numFound);
    return result;
}

LrxErrorType LrxInterfacesList(LrxInterfaceInfo* interfaceInfo, uint32_t listLength, uint32_t* numFound,
                               uint32_t sizeofInterfaceInfo)
{
    cCallTrace trace("LrxInterfacesList");
    trace.InUInt32("listLength", listLength);
    trace.InUInt32("sizeofInterfaceInfo", sizeofInterfaceInfo);
    const int32_t result =
        RunCall(kRefuseChunk, [&] { return ListChecks(interfaceInfo, numFound, sizeofInterfaceInfo); },
                [&] { return InterfacesBody(interfaceInfo, listLength, numFound); });
    trace.Result(result);
    trace.OutPointer("interfaceInfo", interfaceInfo);
    trace.OutUInt32("numFound", numFound);
    return result;
}

LrxErrorType LrxMemoryRead(const LrxHandle handle, uint64_t address, uint32_t bufferSize, char* dataBuffer,
                           uint32_t* sizeComplete)
{
    cCallTrace trace("LrxMemoryRead");
    trace.InHandle("handle", handle);
    trace.InUInt64("address", address);
    trace.InUInt32("bufferSize", bufferSize);
    const int32_t result = RunCall(kRefuseChunk, [&] { return Required(dataBuffer, sizeComplete); }, [&] {
        return MemoryBody(handle, sizeComplete, [&](pProxy* proxy, uint32_t* done) {
            return proxy->MemoryRead(address, dataBuffer, bufferSize, done);
        });
    });
    trace.Result(result);
    trace.OutPointer("dataBuffer", dataBuffer);
    trace.OutUInt32("sizeComplete", sizeComplete);
    return result;
}

LrxErrorType LrxMemoryWrite(const LrxHandle handle, uint64_t address, uint32_t bufferSize, const char* dataBuffer,
                            uint32_t* sizeComplete)
{
    cCallTrace trace("LrxMemoryWrite");
    trace.InHandle("handle", handle);
    trace.InUInt64("address", address);
    trace.InUInt32("bufferSize", bufferSize);
    // Here the buffer is an input and is traced before the call; LrxMemoryRead traces its buffer
    // afterwards, as an output.
    trace.InPointer("dataBuffer", dataBuffer);
    const int32_t result = RunCall(kRefuseChunk, [&] { return Required(dataBuffer, sizeComplete); }, [&] {
        return MemoryBody(handle, sizeComplete, [&](pProxy* proxy, uint32_t* done) {
            return proxy->MemoryWrite(address, dataBuffer, bufferSize, done);
        });
    });
    trace.Result(result);
    trace.OutUInt32("sizeComplete", sizeComplete);
    return result;
}
