// lrx::cAggregate: one transport layer in use: the loaded producer, its helper and the library
// context, with the interface kind its transport-layer type gives. The supervisor's aggregate
// has no producer.
//
// A producer is accepted only at GenTL major version 1 (a version query failing with
// GC_ERR_INVALID_PARAMETER or GC_ERR_NOT_IMPLEMENTED counts as minor 0) and with a known
// transport-layer type: "GEV", "IIDC", "CL", "CSI-2", "U3V" from GenTL 1.4 on or "USB3" before,
// and "Custom" (CSI-2 when its information 1000 reads "CSI-2", otherwise kind 0).
//
// Ownership: New and NewSupervisor return autoreleased aggregates or null; the aggregate
// retains producer and helper, not the context. Threads: complete after set-up, then read-only.
#pragma once

#include "llk/Object.h"

#include <cstdint>

namespace lrx {

class cGlobal;
class cHelper;
class cProducer;

enum eInterfaceKind : uint32_t {
    kInterfaceNone = 0,
    kInterfaceIIDC = 1,
    kInterfaceGEV = 2,
    kInterfaceU3V = 3,
    kInterfaceCL = 4,
    kInterfaceCSI2 = 5,
};

class cAggregate : public llk::pObject
{
    friend struct llk::tFactory;

public:
    // The optional code out gives the set-up's result: 0, 2 (producer or helper not made),
    // 8 (unknown type) or a negative GenTL code.
    static cAggregate* New(const char* path, cGlobal* global, int32_t* code = nullptr);
    static cAggregate* NewSupervisor(cGlobal* global);

    uint32_t Init() override { return llk::kNotSupported; }
    ~cAggregate() override;
    virtual int32_t InitWithProducer(const char* path, cGlobal* global);
    virtual int32_t InitSupervisor(cGlobal* global);

    cProducer* Producer() const { return mProducer; }
    cHelper* Helper() const { return mHelper; }
    cGlobal* Global() const { return mGlobal; }
    uint32_t InterfaceKind() const { return mKind; }

    // The interface kind of a transport-layer type text other than "Custom" at that GenTL
    // minor version; false when the type is refused.
    static bool KindOfType(const char* type, uint32_t minor, uint32_t* kind);

protected:
    cAggregate() = default;

private:
    int32_t CheckTransportLayer();

    cProducer* mProducer = nullptr;
    cHelper* mHelper = nullptr;
    cGlobal* mGlobal = nullptr;
    uint32_t mKind = kInterfaceNone;
};

} // namespace lrx
