// lrx::cPseudoPort: a port whose registers and description an object of the library serves
// (the API's own supervisor module).
//
// Ownership: Create answers the port owned by the caller (not autoreleased); the delegate is not
// retained. Threads: the owning module's actor only.
#pragma once

#include "Port.h"

#include <cstdint>

namespace lrx {

class cPseudoPort : public pPort
{
    friend struct llk::tFactory;

public:
    class pDelegate
    {
    public:
        virtual ~pDelegate() = default;
        // Without a buffer: the size (the terminating zero of XML text counted); 18 when the
        // buffer is smaller than the description.
        virtual int32_t GetDescription(uint32_t port, void* buffer, size_t* size, bool* zipped) = 0;
        virtual int32_t Read(uint32_t port, uint64_t address, size_t length, void* buffer, size_t* done) = 0;
        virtual int32_t Write(uint32_t port, uint64_t address, size_t length, const void* data, size_t* done) = 0;
    };

    // 0 and the port, or 2.
    static int32_t Create(uint32_t port, pDelegate* delegate, bool readOnly, cPseudoPort** created);

    uint32_t Init() override { return 8; }
    bool IsWritable() const override { return !mReadOnly; }
    int32_t Read(uint64_t address, size_t length, void* buffer, size_t* done) override;
    int32_t Write(uint64_t address, size_t length, const void* data, size_t* done) override;
    int32_t LoadDescription(pDescriptionLoader* features, const char* portName) override;

protected:
    cPseudoPort() = default;

private:
    uint32_t mPort = 0;
    pDelegate* mDelegate = nullptr;
    bool mReadOnly = false;
};

} // namespace lrx
