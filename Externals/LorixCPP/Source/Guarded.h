// Every operation of the API answers a code: an exception from below (an
// allocation failure above all) becomes one here instead of leaving the call. In a
// forked child of a process that used the API each answers LrxErrorInvalidCall at once.
#pragma once

#include "ForkedChild.h"
#include "LorixCPP/Types.h"

#include <new>

namespace KPX {
namespace LrxAPI {

template <class Call>
LrxErrorType Guarded(Call call) noexcept
{
    if (InheritedByForkedChild())
        return LrxErrorInvalidCall;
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
