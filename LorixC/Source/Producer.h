// lrx::cProducer: one loaded GenTL producer (".cti" file) with its system module open and its
// entry points bound by name. Every GenTL call of the library passes one of its call
// operations.
//
// Call operations: the GenTL arguments (the system-module handle left out where the producer
// passes its own), then an optional result pointer. They return true when the producer
// answered GC_ERR_SUCCESS and store the producer's code through the result pointer, success
// included. A missing entry point answers false without a call; for DSGetBufferChunkData and
// the vendor extensions it also stores GC_ERR_NOT_IMPLEMENTED. Buffers and sizes pass through
// unchanged and stay the caller's.
//
// Ownership: Create returns an autoreleased producer or null; releasing the last reference
// closes the system module and the library (TLClose and GCCloseLib, when both are exported)
// and unloads the file.
// Threads: loaded and released on one thread; afterwards the table never changes and the call
// operations may run on any thread at once, as far as the producer allows.
#pragma once

#include "ClassCodes.h"
#include "GenTL.h"
#include "ProducerCalls.h"
#include "VendorGenTL.h"
#include "llk/Object.h"

#include <cstdint>

namespace lrx {

#define LRX_ENTRY_SLOT(name) kEntry##name,
enum eEntryPoint : uint32_t {
    LRX_STANDARD_ENTRY_POINTS(LRX_ENTRY_SLOT) LRX_VENDOR_ENTRY_POINTS(LRX_ENTRY_SLOT) kEntryCount
};
#undef LRX_ENTRY_SLOT
constexpr uint32_t kStandardEntryCount = kEntryEventCreate;
constexpr uint32_t kRequiredEntryCount = kEntryDSGetBufferChunkData;

#define LRX_EXPAND(...) __VA_ARGS__

class cProducer : public llk::pObject
{
    friend struct llk::tFactory;

public:
    // Loads, initialises and opens the producer; null on any failure (the reason goes to the
    // optional code out: 2, 7, 5 or the producer's negative GenTL code).
    static cProducer* Create(const char* path, int32_t* code = nullptr);

    uint32_t Init() override { return llk::kNotSupported; }
    ~cProducer() override;
    uint32_t ClassCode() const override { return kClassProducer; }
    const char* ClassName() const override { return "cProducer"; }

    // Loading steps; 0, 2, 7, 5 or the initialisation's GenTL code.
    int32_t Load(const char* path);
    // Looks the names up; false when a required one is missing (later slots stay empty).
    bool BindEntryPoints();

#define LRX_DECLARE_CALL(name, params, args) bool name(LRX_EXPAND params, int32_t* result = nullptr) const;
    LRX_PRODUCER_CALLS(LRX_DECLARE_CALL)
#undef LRX_DECLARE_CALL

    bool GCGetLastError(GC_ERROR* code, char* text, size_t* size) const;
    // The number of interfaces; 0 when the call fails or is missing.
    uint32_t TLGetNumInterfaces(int32_t* result = nullptr) const;
    bool UnionWait(UNION_HANDLE handle, int32_t timeout, EVENT_HANDLE* event,
                   int32_t* result = nullptr) const;
    // Buffer information 1001 (176 bytes) and revoke, in one call where the producer has it.
    bool GetBufferInfoAndRevoke(DS_HANDLE stream, BUFFER_HANDLE buffer, void* block,
                                int32_t* result = nullptr) const;
    bool AnnounceAndQueueBuffer(DS_HANDLE stream, void* buffer, size_t size, void* userData,
                                BUFFER_HANDLE* handle, int32_t* result = nullptr) const;

    TL_HANDLE TLHandle() const;
    // Opened with GCInitLibEx and UnionCreate exported.
    bool OffersUnions() const;
    bool OpenedWithInitLibEx() const;
    bool HasEntryPoint(eEntryPoint entry) const;
    uint32_t GenTLMajor() const;
    uint32_t GenTLMinor() const;
    // All three parent functions, or both buffer-part functions, were found.
    bool HasGenTL14() const;
    bool HasGenTL15() const;

    static const char* EntryPointName(eEntryPoint entry);

protected:
    cProducer() = default;

private:
    struct tRecord;
    template <typename F, typename... A> bool Invoke(eEntryPoint entry, int32_t* result, A... args) const;
    void Unload();

    tRecord* mRecord = nullptr;
};

} // namespace lrx
