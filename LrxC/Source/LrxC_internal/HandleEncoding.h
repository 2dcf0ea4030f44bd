// LrxHandle values: the kind in the top four bits, a serial in the low 60. Serials count up from 1
// per kind and are never given twice while the library is loaded.
#pragma once

#include "LrxC.h"

#include <atomic>
#include <cstdint>

namespace lrx {

enum eHandleKind : uint32_t {
    kKindSupervisor = 1,
    kKindTransportLayer = 2,
    kKindInterface = 3,
    kKindLocalDevice = 4,
    kKindRemoteDevice = 5,
    kKindStream = 6,
    kKindChunkAccess = 8,
};

// Class codes of the proxies that the handle registry takes.
constexpr uint32_t kClassSupervisorProxy = 0x2000000E;
constexpr uint32_t kClassSystemProxy = 0x20000006;
constexpr uint32_t kClassInterfaceProxy = 0x20000008;
constexpr uint32_t kClassDeviceProxy = 0x2000000A;
constexpr uint32_t kClassRemoteDeviceProxy = 0x20000015;
constexpr uint32_t kClassStreamProxy = 0x2000000C;

constexpr uint64_t kSerialMask = 0x0FFFFFFFFFFFFFFFull;

constexpr uint32_t HandleKind(LrxHandle handle)
{
    return static_cast<uint32_t>(handle >> 60);
}

constexpr LrxHandle MakeHandle(uint32_t kind, uint64_t serial)
{
    return (static_cast<uint64_t>(kind) << 60) | (serial & kSerialMask);
}

// The kind of a proxy's class code, or 0 for a class without handles.
uint32_t KindOfClass(uint32_t classCode);

// The serial counters of the numbered kinds (2 to 6), kept for the library's life.
class cHandleCounters
{
public:
    // 0 and the next handle for the class code: the supervisor's fixed handle, or the kind's next
    // serial; 3 when the kind's serials are used up, 12 for a class without handles.
    uint32_t Next(uint32_t classCode, LrxHandle* handle);
    // For tests of exhaustion: sets the last serial given to a kind.
    void SetLast(uint32_t kind, uint64_t serial);

private:
    std::atomic<uint64_t> mLast[7] = {};
};

} // namespace lrx
