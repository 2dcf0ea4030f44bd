// Internal result codes of the producer and the runtime kit, and their
// translation into the GenTL codes that cross the exported interface.
#pragma once

#include <cstdint>

namespace gige {

// Internal codes returned by modules and kit classes (0 is success).
enum Code : int32_t {
    kOk = 0,
    kFailed = 1,
    kNoMemory = 2,
    kSocketUnavailable = 3,
    kWrongState = 4,
    kNotFound = 5,
    kTimeout = 6,
    kCannotOpen = 7,
    kNeedsArguments = 8,
    kNothingAvailable = 10,
    kRefused = 11,
    kNoMatch = 12,
    kBusy = 13,
    kAborted = 14,
    kIndexOutOfRange = 15,
    kAlreadyPresent = 17,
    kBufferTooSmall = 18,
    kAddressOutOfRange = 21,
};

// Turns any internal or GenTL code into the exported code: 0 and negative
// values pass unchanged, known positive codes map by table, the rest -1001.
int32_t MapResult(int32_t code);

// Text reported by GCGetLastError for an exported code; never null.
const char* ErrorText(int32_t code);

} // namespace gige
