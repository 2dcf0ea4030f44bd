// The trace lines of one export (the kit's shared format), with LrxC's 64-bit handles.
#pragma once

#include "LrxC.h"
#include "llk/CallTrace.h"

#include <cstdint>

namespace lrx {

class cCallTrace : public llk::cCallTrace
{
public:
    // The log is not retained: it changes only while no call is inside the library.
    using llk::cCallTrace::cCallTrace;

    void InHandle(const char* param, LrxHandle value) { llk::cCallTrace::InHandle(param, AsPointer(value)); }
    void OutHandle(const char* param, const LrxHandle* pointer)
    {
        llk::cCallTrace::OutHandle(param, pointer, pointer ? AsPointer(*pointer) : nullptr);
    }

private:
    static const void* AsPointer(LrxHandle handle) { return reinterpret_cast<const void*>(static_cast<uintptr_t>(handle)); }
};

} // namespace lrx
