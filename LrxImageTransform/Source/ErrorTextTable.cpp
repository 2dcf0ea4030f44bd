/*
 * Turns a result code into its English text and copies that text into a caller's buffer. The
 * exported function passes its arguments to CopyErrorText, which looks the code up through
 * ErrorTextTable::Find and then copies according to the room available. The lookup indexes a
 * constant array directly, so the order of its rows is part of the logic.
 */
#include "ErrorTextTable.h"

#include "ApiGuard.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace lrx::imgtf {
namespace {

// Being constexpr, this lets the table hold ready lengths as constant data, with no strlen at run
// time.
constexpr size_t Length(const char* text)
{
    size_t n = 0;
    while (text[n] != '\0') {
        ++n;
    }
    return n;
}

#define LRX_ERROR_TEXT(code, text)                                                                           \
    {                                                                                                        \
        code, text, Length(text)                                                                             \
    }

// Row order must follow the codes: row 0 is success and row 7 is LrxErrorInvalidParameter, which
// is -7. A row inserted in the middle or left out would shift every later text to the wrong code,
// because Find does not compare the code field.
constexpr ErrorText kErrorTexts[] = {
    LRX_ERROR_TEXT(LrxErrorSuccess, "No error"),
    LRX_ERROR_TEXT(LrxErrorUnexpectedFault, "Unexpected fault in LorixC or driver"),
    LRX_ERROR_TEXT(LrxErrorNotStarted, "LrxStartup() was not called before the current command"),
    LRX_ERROR_TEXT(LrxErrorNotFound, "The designated instance (camera, feature etc.) cannot be found"),
    LRX_ERROR_TEXT(LrxErrorInvalidHandle, "The given handle is not valid"),
    LRX_ERROR_TEXT(LrxErrorDeviceNotOpen, "Device was not opened for usage"),
    LRX_ERROR_TEXT(LrxErrorInvalidAccess, "Operation is invalid with the current access mode"),
    LRX_ERROR_TEXT(LrxErrorInvalidParameter,
                   "One of the parameters was invalid (usually an illegal pointer)"),
    LRX_ERROR_TEXT(LrxErrorInvalidStructSize,
                   "The given struct size is not valid for this version of the API"),
    LRX_ERROR_TEXT(LrxErrorMoreData, "More data was returned in a string/list than space was provided"),
    LRX_ERROR_TEXT(LrxErrorWrongType, "The feature type for this access function was wrong"),
    LRX_ERROR_TEXT(LrxErrorInvalidValue,
                   "The value was not valid; either out of bounds or not an increment of the minimum"),
    LRX_ERROR_TEXT(LrxErrorTimeout, "Timeout during wait"),
    LRX_ERROR_TEXT(LrxErrorOther, "Other error"),
    LRX_ERROR_TEXT(LrxErrorResources, "Resources not available (e.g memory)"),
    LRX_ERROR_TEXT(LrxErrorInvalidCall, "Call is invalid in the current context (e.g callback)"),
    LRX_ERROR_TEXT(LrxErrorNoTransportLayers, "No transport layers were found"),
    LRX_ERROR_TEXT(LrxErrorNotImplemented, "API feature is not implemented"),
    LRX_ERROR_TEXT(LrxErrorNotSupported, "API feature is not supported"),
};

#undef LRX_ERROR_TEXT

constexpr char kUnknownCodeText[] = "return code not found";

} // namespace

const ErrorText* ErrorTextTable::Find(LrxErrorType code) noexcept
{
    // Codes run 0, -1, -2, ... without gaps, so the code is the negated index.
    if (code > 0 || code < -static_cast<LrxErrorType>(std::size(kErrorTexts) - 1)) {
        return nullptr;
    }
    // With 19 rows, codes 0 to -18 pass the test above and -19 gives null. Negating only after
    // that test also keeps the most negative value from overflowing.
    return &kErrorTexts[static_cast<size_t>(-code)];
}

LrxErrorType CopyErrorText(LrxErrorType errorCode, char* info, uint32_t maxInfoLength) noexcept
{
    if (info == nullptr || maxInfoLength == 0) {
        return LrxErrorInvalidParameter;
    }
    const ErrorText* entry = ErrorTextTable::Find(errorCode);
    // The text has 21 characters, so a buffer of 10 receives the first 9 and a zero, and a buffer
    // of 1 receives only the zero.
    if (entry == nullptr) {
        // Always terminated, cut to the buffer; the unknown code is the caller's error.
        const size_t n = std::min<size_t>(maxInfoLength - 1, sizeof(kUnknownCodeText) - 1);
        std::memcpy(info, kUnknownCodeText, n);
        info[n] = '\0';
        return LrxErrorInvalidParameter;
    }
    if (maxInfoLength < entry->length + 1) {
        std::memcpy(info, entry->text, maxInfoLength);
        return LrxErrorMoreData;
    }
    // The extra byte brings the terminating zero along: "No error" has 8 characters and needs a
    // buffer of 9.
    std::memcpy(info, entry->text, entry->length + 1);
    return LrxErrorSuccess;
}

} // namespace lrx::imgtf

// Null and zero-length buffers are handled in CopyErrorText, so the arguments go through
// unchanged.
extern "C" LrxErrorType LrxGetErrorInfo(LrxErrorType errorCode, char* info, uint32_t maxInfoLength)
{
    return lrx::imgtf::GuardedCall([&] { return lrx::imgtf::CopyErrorText(errorCode, info, maxInfoLength); });
}
