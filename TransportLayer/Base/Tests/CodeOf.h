// The GenTL code (and message) of the producer exception a call throws.
#pragma once

#include "KPX/TransportLayer/Base/Exception.h"

#include <functional>
#include <string>

namespace KpxTest {

// GC_ERR_SUCCESS when the call returns normally.
inline GC_ERROR CodeOf(const std::function<void()>& call, std::string* message = nullptr)
{
    try {
        call();
    } catch (const KPX::TransportLayer::Base::Exception& e) {
        if (message != nullptr)
            *message = e.GetMessage();
        return e.GetErrorCode();
    }
    return GC_ERR_SUCCESS;
}

} // namespace KpxTest
