// Every operation of the API answers a code: an exception from below (an
// allocation failure above all) becomes one here instead of leaving the call.
#pragma once

#include "LorixCPP/Types.h"

#include <new>

namespace KPX {
namespace LrxAPI {

template <class Call>
LrxErrorType Guarded(Call call) noexcept
{
    try {
        return call();
    } catch (const std::bad_alloc&) {
        return LrxErrorResources;
    } catch (...) {
        return LrxErrorUnexpectedFault;
    }
}

} // namespace LrxAPI
} // namespace KPX
