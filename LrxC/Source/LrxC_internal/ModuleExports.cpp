// The transport-layer, interface and memory exports.
#include "CallFrame.h"
#include "CallTrace.h"

using namespace lrx;

namespace {

// -7 without numFound, -8 for a list given with another record size.
template <typename Record>
int32_t ListChecks(const Record* list, const uint32_t* numFound, uint32_t size)
{
    if (!numFound)
        return LrxErrorInvalidParameter;
    if (list && size != sizeof(Record))
        return LrxErrorInvalidStructSize;
    return 0;
}

} // namespace

LrxErrorType LrxTransportLayersList(LrxTransportLayerInfo* transportLayerInfo, uint32_t listLength,
                                    uint32_t* numFound, uint32_t sizeofTransportLayerInfo)
{
    cCallTrace trace(ApiState().traceLog, "LrxTransportLayersList");
    trace.InUInt32("listLength", listLength);
    trace.InUInt32("sizeofTransportLayerInfo", sizeofTransportLayerInfo);
    const int32_t result = RunCall(
        kRefuseChunk, [&] { return ListChecks(transportLayerInfo, numFound, sizeofTransportLayerInfo); }, NotBuiltYet);
    trace.Result(result);
    trace.OutPointer("transportLayerInfo", transportLayerInfo);
    trace.OutUInt32("numFound", numFound);
    return result;
}

LrxErrorType LrxInterfacesList(LrxInterfaceInfo* interfaceInfo, uint32_t listLength, uint32_t* numFound,
                               uint32_t sizeofInterfaceInfo)
{
    cCallTrace trace(ApiState().traceLog, "LrxInterfacesList");
    trace.InUInt32("listLength", listLength);
    trace.InUInt32("sizeofInterfaceInfo", sizeofInterfaceInfo);
    const int32_t result =
        RunCall(kRefuseChunk, [&] { return ListChecks(interfaceInfo, numFound, sizeofInterfaceInfo); }, NotBuiltYet);
    trace.Result(result);
    trace.OutPointer("interfaceInfo", interfaceInfo);
    trace.OutUInt32("numFound", numFound);
    return result;
}

LrxErrorType LrxMemoryRead(const LrxHandle handle, uint64_t address, uint32_t bufferSize, char* dataBuffer,
                           uint32_t* sizeComplete)
{
    cCallTrace trace(ApiState().traceLog, "LrxMemoryRead");
    trace.InHandle("handle", handle);
    trace.InUInt64("address", address);
    trace.InUInt32("bufferSize", bufferSize);
    const int32_t result = RunCall(kRefuseChunk, [&] { return Required(dataBuffer, sizeComplete); }, NotBuiltYet);
    trace.Result(result);
    trace.OutPointer("dataBuffer", dataBuffer);
    trace.OutUInt32("sizeComplete", sizeComplete);
    return result;
}

LrxErrorType LrxMemoryWrite(const LrxHandle handle, uint64_t address, uint32_t bufferSize, const char* dataBuffer,
                            uint32_t* sizeComplete)
{
    cCallTrace trace(ApiState().traceLog, "LrxMemoryWrite");
    trace.InHandle("handle", handle);
    trace.InUInt64("address", address);
    trace.InUInt32("bufferSize", bufferSize);
    trace.InPointer("dataBuffer", dataBuffer);
    const int32_t result = RunCall(kRefuseChunk, [&] { return Required(dataBuffer, sizeComplete); }, NotBuiltYet);
    trace.Result(result);
    trace.OutUInt32("sizeComplete", sizeComplete);
    return result;
}
