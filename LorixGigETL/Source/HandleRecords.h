// Handle kinds, record roles and the records the three handle tables keep.
// Records live in zero-filled memory of the tables: plain data only.
#pragma once

#include <cstdint>

namespace llk::gige {
class cDescriptorMailbox;
class cDescriptorPostOffice;
} // namespace llk::gige

namespace gige {

class pModule;

enum HandleKind : uint64_t {
    kKindSystem = 1,
    kKindInterface = 2,
    kKindDevice = 3,
    kKindRemotePort = 4,
    kKindStream = 5,
    kKindBuffer = 6,
    kKindEvent = 7,
    kKindUnion = 8,
};

// The binder's base for a kind: the kind in the top byte.
constexpr uint64_t KindBase(HandleKind kind)
{
    return uint64_t(kind) << 56;
}

// A handle as it crosses the interface, and its table key.
inline uint64_t HandleKey(const void* handle)
{
    return reinterpret_cast<uintptr_t>(handle);
}
inline void* AsHandle(uint64_t key)
{
    return reinterpret_cast<void*>(static_cast<uintptr_t>(key));
}

constexpr uint64_t kFirstCounter = 1;
constexpr uint64_t kLastCounter = 0x00FFFFFFFFFFFFFFull;

enum RecordRole : int32_t {
    kRoleSystem = 0,
    kRoleInterface = 1,
    kRoleDevice = 2,
    kRoleStream = 3,
    kRoleRemotePort = 4,
    kRoleBuffer = 5,
};

constexpr uint32_t RoleBit(RecordRole role)
{
    return 1u << role;
}
constexpr uint32_t kAnyRole = 0x3F;

struct ModuleRecord
{
    int32_t inUse;
    int32_t role;
    pModule* module;
    ModuleRecord* parent;
    int32_t portSelector;
    uint64_t handle;
};

struct EventRecord
{
    int32_t inUse;
    int32_t type;
    uint64_t owner;
    llk::gige::cDescriptorMailbox* mailbox; // retained by the record
    uint32_t maxDataSize;
    uint8_t deletePending;
};

struct UnionRecord
{
    llk::gige::cDescriptorPostOffice* office; // retained by the record
    int32_t inUse;
};

} // namespace gige
