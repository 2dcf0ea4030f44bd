// Ancillary-data functions: a handle over a copy of one delivered frame's chunk data.
#include "AncillaryData.h"
#include "CallFrame.h"
#include "Global.h"

#include <cstdio>

using lrx::cAncillaryData;
using lrx::cCallTrace;
using lrx::cGlobal;
using lrx::eHandleRule;
using lrx::pProxy;

namespace {

int32_t OpenAncillary(LrxFrame* frame, LrxHandle* handle)
{
    cGlobal* global = cGlobal::Get();
    if (global == nullptr)
        return LrxErrorUnexpectedFault;
    // One frame buffer has at most one open object, named by the buffer's lower 32 bits.
    char id[9];
    std::snprintf(id, sizeof(id), "%x", static_cast<unsigned>(reinterpret_cast<uintptr_t>(frame->buffer)));
    if (pProxy* open = global->FindByClassAndId(lrx::kClassAncillaryData, id, nullptr)) {
        open->Release();
        return LrxErrorInvalidCall;
    }
    cAncillaryData* data = cAncillaryData::New(frame, id, global);
    if (data == nullptr)
        return LrxErrorInvalidHandle;
    uint64_t value = 0;
    if (global->AddProxy(data, &value) != 0)
        return LrxErrorUnexpectedFault;
    const int32_t code = data->LoadFeatureList();
    if (code != 0) {
        // Left entered, the buffer could never be opened again.
        global->RemoveProxy(data);
        return code;
    }
    *handle = reinterpret_cast<LrxHandle>(value);
    return 0;
}

} // namespace

extern "C" {

LrxErrorType LrxAncillaryDataOpen(LrxFrame* pFrame, LrxHandle* pHandle)
{
    cCallTrace t("LrxAncillaryDataOpen");
    t.InPointer("pFrame", pFrame);
    const int32_t r = !pHandle || !pFrame ? LrxErrorInvalidParameter
                                          : lrx::RunWithProxy(nullptr, eHandleRule::kNone, 0, [&](pProxy*) {
                                                return OpenAncillary(pFrame, pHandle);
                                            });
    t.Result(r);
    t.OutHandle("pHandle", pHandle, true);
    return r;
}

LrxErrorType LrxAncillaryDataClose(LrxHandle handle)
{
    cCallTrace t("LrxAncillaryDataClose");
    t.InHandle("handle", handle);
    // The object's copy goes with its last reference, after any reader still in a call on it.
    const int32_t r =
        lrx::RunWithProxy(handle, eHandleRule::kAncillary, LrxErrorInvalidHandle, [](pProxy* p) -> int32_t {
            cGlobal* global = cGlobal::Get();
            return global != nullptr ? static_cast<int32_t>(global->RemoveProxy(p)) : LrxErrorUnexpectedFault;
        });
    t.Result(r);
    return r;
}

} // extern "C"
