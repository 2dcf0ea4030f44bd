// lrx::GenApiPort: the node layer's port over one module port. A failed access raises the node
// exception that matches the GenTL result, so that the feature operation that caused it translates
// it.
//
// Ownership: retains the module port from construction to destruction. Threads: the module's actor.
#pragma once

#include "NodeInterfaces.h"
#include "Port.h"

namespace lrx {

class GenApiPort : public GenApi::IPort
{
public:
    explicit GenApiPort(pPort* port);
    ~GenApiPort() override;
    GenApiPort(const GenApiPort&) = delete;
    GenApiPort& operator=(const GenApiPort&) = delete;

    GenApi::EAccessMode GetAccessMode() const override;
    void Read(void* buffer, int64_t address, int64_t length) override;
    void Write(const void* buffer, int64_t address, int64_t length) override;

    // Raises the exception for a non-zero port result of the operation ("read" or "write").
    static void Raise(int32_t result, const char* operation, int64_t address, int64_t length);

private:
    pPort* mPort;
};

} // namespace lrx
