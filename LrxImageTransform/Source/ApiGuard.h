// The one place where exceptions become result codes: every exported function
// runs its body through GuardedCall, so no exception crosses the C interface.
#pragma once

#include "LrxImageTransform.h"

#include <new>

namespace lrx::imgtf {

// Runs body() and returns its code. Memory exhaustion becomes
// LrxErrorResources, any other exception LrxErrorUnexpectedFault.
template <typename Body> LrxErrorType GuardedCall(Body&& body) noexcept
{
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return LrxErrorResources;
    } catch (...) {
        return LrxErrorUnexpectedFault;
    }
}

} // namespace lrx::imgtf
