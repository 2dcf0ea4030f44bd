// Result codes of the node engine. The kit's own codes (llk/Result.h) are used beside them;
// in the engine these are chiefly 2 (no memory), 4 (a failed XML insertion), 5 (an empty link
// written), 8 (an operation the base class does not provide), 15 (a value outside its range) and
// 18 (a text that does not fit its buffer).
#pragma once

#include <cstdint>

namespace gik {

constexpr uint32_t kOK = 0;
constexpr uint32_t kNoMemory = 2;
constexpr uint32_t kInsertFailed = 4;
constexpr uint32_t kEmptyLink = 5;
constexpr uint32_t kNoResult = 7;
constexpr uint32_t kNotSupported = 8;
constexpr uint32_t kOutOfRange = 15;
constexpr uint32_t kTextTooLong = 18;

constexpr uint32_t kMalformedDescription = 101; // missing or bad element/attribute, bad document
constexpr uint32_t kUnknownNode = 102;          // a link names a node the map does not hold
constexpr uint32_t kBadConstant = 104;          // a constant does not read as the required number
constexpr uint32_t kNoSuchOperation = 105;      // the operation does not exist for this node kind
constexpr uint32_t kNotAccessible = 106;        // not readable, or not writable, at this moment

// Class codes of the engine's classes (0x10000000 and up).
constexpr uint32_t kClassValue = 0x10000000;
constexpr uint32_t kClassVariables = 0x10000001;
constexpr uint32_t kClassRuntime = 0x10000002;
constexpr uint32_t kClassUnaOpExpression = 0x10000003;
constexpr uint32_t kClassBinOpExpression = 0x10000004;
constexpr uint32_t kClassFunctExpression = 0x10000005;
constexpr uint32_t kClassCondiExpression = 0x10000006;
constexpr uint32_t kClassIdentExpression = 0x10000007;
constexpr uint32_t kClassValueExpression = 0x10000008;
constexpr uint32_t kClassNotification = 0x10000009;

// Every node kind but the port node carries this bit in its class code.
constexpr uint32_t kClassNodeBit = 0x10000000;

} // namespace gik
