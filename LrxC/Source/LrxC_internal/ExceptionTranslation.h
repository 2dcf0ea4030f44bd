// The one translation of a caught exception into a result code, used in every handler around a
// call into the GenApi layer.
//
// Threads: any; call only inside a catch block.
#pragma once

#include <cstdint>

namespace lrx {

// The GenICam exception kinds the translation tells apart.
enum class eGenICamKind {
    kNone, // not a GenICam exception
    kBadAlloc,
    kTimeout,
    kAccess,
    kOutOfRange,
    kInvalidArgument,
    kLogicalError,
    kRuntime,
    kProperty,
    kDynamicCast,
    kGeneric,
};

// Tells whether the exception being handled is one of the GenApi layer's and which kind, with
// its description. It rethrows the current exception itself and answers kNone for any other.
using tGenICamClassifier = eGenICamKind (*)(const char** description);

// Installed once by the GenApi layer; before that only standard exceptions are told apart.
void SetGenICamClassifier(tGenICamClassifier classifier);

// The result code for the exception being handled: 2 out of memory, -12 timeout, -6 access,
// 15 out of range, -11 invalid argument, 4 for every other kind. The kinds that call for it
// write a console line naming `operation` first.
int32_t TranslateCurrentException(const char* operation);

} // namespace lrx
