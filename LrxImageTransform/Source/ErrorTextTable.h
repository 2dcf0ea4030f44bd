// Texts of the library's result codes. The table is constant data: complete
// before any export can run, read-only, safe from any thread.
#pragma once

#include "LrxImageTransform.h"

#include <cstddef>
#include <cstdint>

namespace lrx::imgtf {

struct ErrorText
{
    LrxErrorType code;
    const char* text;
    size_t length; // characters, without the terminating zero
};

class ErrorTextTable
{
public:
    // The entry of code, or nullptr for a code the library does not know.
    static const ErrorText* Find(LrxErrorType code) noexcept;
};

// Copies the text of errorCode into info (maxInfoLength bytes); the body of
// LrxGetErrorInfo.
LrxErrorType CopyErrorText(LrxErrorType errorCode, char* info, uint32_t maxInfoLength) noexcept;

} // namespace lrx::imgtf
