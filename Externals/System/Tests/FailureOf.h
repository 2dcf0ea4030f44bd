// The message of the library exception a call throws.
#pragma once

#include "KPX/System/Exception.h"

#include <string>

namespace KpxTest {

// "no exception" when the call returns normally.
template <class F>
std::string FailureOf(F call)
{
    try {
        call();
    } catch (const KPX::System::Exception& e) {
        return e.GetMessage();
    }
    return "no exception";
}

} // namespace KpxTest
