// Memory and register functions: they go to the proxy (only camera proxies serve them).
// Frames and capture are in FrameExports.cpp, ancillary data in AncillaryExports.cpp, settings
// in SettingsExports.cpp.
#include "CallFrame.h"
#include "Proxy.h"

using lrx::cCallTrace;
using lrx::eHandleRule;
using lrx::pProxy;

namespace {

// A register batch that the camera ended early is no success, though the count stands.
int32_t RegisterBatch(int32_t code, uint32_t asked, uint32_t done)
{
    // A code other than 0 is passed on whatever the count; only a 0 is replaced when the counts
    // differ. With 8 asked and 5 done, 0 becomes LrxErrorAborted; with 8 asked and 8 done it stays
    // 0.
    return code == 0 && done != asked ? LrxErrorAborted : code;
}

} // namespace

extern "C" {

LrxErrorType LrxMemoryRead(const LrxHandle handle, uint64_t address, uint32_t bufferSize, char* dataBuffer,
                           uint32_t* pSizeComplete)
{
    cCallTrace t("LrxMemoryRead");
    t.InHandle("handle", handle);
    t.InUInt64("address", address);
    t.InUInt32("bufferSize", bufferSize);
    // Both pointers are checked before RunWithProxy is entered, so a null one gives
    // LrxErrorInvalidParameter whatever the handle is, and the lambda can pass them on unchecked.
    const int32_t r =
        !pSizeComplete || !dataBuffer
            ? LrxErrorInvalidParameter
            : lrx::RunWithProxy(handle, eHandleRule::kMemory, LrxErrorDeviceNotOpen, [&](pProxy* p) {
                  // Unlike the register calls, this one does not compare the completed size with
                  // bufferSize: the proxy's code is returned as it is, and a caller that needs the
                  // full length has to look at pSizeComplete.
                  return p->ReadMemory(address, dataBuffer, bufferSize, pSizeComplete);
              });
    // The refused-parameter path comes through here too, so either pointer may be null in the
    // trace calls below.
    t.Result(r);
    t.OutBuffer("dataBuffer", dataBuffer);
    t.OutUInt32("pSizeComplete", pSizeComplete);
    return r;
}

LrxErrorType LrxMemoryWrite(const LrxHandle handle, uint64_t address, uint32_t bufferSize,
                            const char* dataBuffer, uint32_t* pSizeComplete)
{
    cCallTrace t("LrxMemoryWrite");
    t.InHandle("handle", handle);
    t.InUInt64("address", address);
    t.InUInt32("bufferSize", bufferSize);
    t.InPointer("dataBuffer", dataBuffer);
    const int32_t r =
        !pSizeComplete || !dataBuffer
            ? LrxErrorInvalidParameter
            : lrx::RunWithProxy(handle, eHandleRule::kMemory, LrxErrorDeviceNotOpen, [&](pProxy* p) {
                  return p->WriteMemory(address, dataBuffer, bufferSize, pSizeComplete);
              });
    t.Result(r);
    t.OutUInt32("pSizeComplete", pSizeComplete);
    return r;
}

LrxErrorType LrxRegistersRead(const LrxHandle handle, uint32_t readCount, const uint64_t* pAddressArray,
                              uint64_t* pDataArray, uint32_t* pNumCompleteReads)
{
    cCallTrace t("LrxRegistersRead");
    t.InHandle("handle", handle);
    t.InUInt32("readCount", readCount);
    t.InPointer("pAddressArray", pAddressArray);
    const int32_t r =
        !pDataArray || !pAddressArray || !pNumCompleteReads
            ? LrxErrorInvalidParameter
            : lrx::RunWithProxy(handle, eHandleRule::kMemory, LrxErrorDeviceNotOpen, [&](pProxy* p) {
                  // Kept in a local so that the read has finished before *pNumCompleteReads is
                  // looked at: as arguments of a single RegisterBatch call, the two could be
                  // evaluated in either order.
                  const int32_t code = p->ReadRegisters(pAddressArray, pDataArray, readCount, pNumCompleteReads);
                  return RegisterBatch(code, readCount, *pNumCompleteReads);
              });
    t.Result(r);
    t.OutUInt64("pDataArray", pDataArray);
    t.OutUInt32("pNumCompleteReads", pNumCompleteReads);
    return r;
}

LrxErrorType LrxRegistersWrite(const LrxHandle handle, uint32_t writeCount, const uint64_t* pAddressArray,
                               const uint64_t* pDataArray, uint32_t* pNumCompleteWrites)
{
    cCallTrace t("LrxRegistersWrite");
    t.InHandle("handle", handle);
    t.InUInt32("writeCount", writeCount);
    t.InPointer("pAddressArray", pAddressArray);
    t.InPointer("pDataArray", pDataArray);
    // A null array is refused even when writeCount is 0.
    const int32_t r =
        !pDataArray || !pAddressArray || !pNumCompleteWrites
            ? LrxErrorInvalidParameter
            : lrx::RunWithProxy(handle, eHandleRule::kMemory, LrxErrorDeviceNotOpen, [&](pProxy* p) {
                  const int32_t code = p->WriteRegisters(pAddressArray, pDataArray, writeCount, pNumCompleteWrites);
                  // Nothing here undoes registers already written: with 4 asked, 2 done and code
                  // 0, the caller gets LrxErrorAborted and finds the 2 in pNumCompleteWrites.
                  return RegisterBatch(code, writeCount, *pNumCompleteWrites);
              });
    t.Result(r);
    t.OutUInt32("pNumCompleteWrites", pNumCompleteWrites);
    return r;
}

} // extern "C"
