// A module served through a pseudo port from memory: a register description text and a block of
// registers, bounds-checked. For the tests of features over a module port.
#pragma once

#include "PseudoPort.h"

#include <cstring>
#include <vector>

namespace lrx::test {

class tDescribedRegisters : public cPseudoPort::pDelegate
{
public:
    tDescribedRegisters(const char* description, std::vector<uint8_t> registers)
        : memory(std::move(registers)), mDescription(description)
    {
    }
    int32_t GetDescription(uint32_t, void* buffer, size_t* size, bool* zipped) override
    {
        *zipped = false;
        const size_t needed = std::strlen(mDescription) + 1;
        if (!buffer) {
            *size = needed;
            return 0;
        }
        if (*size < needed)
            return 18;
        std::memcpy(buffer, mDescription, needed);
        return 0;
    }
    int32_t Read(uint32_t, uint64_t address, size_t length, void* buffer, size_t*) override
    {
        if (address > memory.size() || length > memory.size() - address)
            return -1015;
        std::memcpy(buffer, memory.data() + address, length);
        return 0;
    }
    int32_t Write(uint32_t, uint64_t address, size_t length, const void* data, size_t*) override
    {
        if (address > memory.size() || length > memory.size() - address)
            return -1015;
        std::memcpy(memory.data() + address, data, length);
        return 0;
    }

    std::vector<uint8_t> memory;

private:
    const char* mDescription;
};

} // namespace lrx::test
