// Bootstrap facts of one device, learnt from the register traffic that passes
// through the device module: every successful read or write is scanned for the
// watched registers.
//
// Not thread-safe: the device module scans on the caller's thread of a port
// access and reads the facts afterwards; the stream agent works on a copy.
#pragma once

#include <GenTL.h>
#include <cstddef>
#include <cstdint>
#include <set>

namespace gige {

// Calls OnValue for every watched 32-bit register that an access covered.
class RegisterAccessWatchdog
{
public:
    virtual ~RegisterAccessWatchdog() = default;
    virtual void OnValue(uint32_t address, uint32_t value) = 0;

    // Scans the first count entries; values are big-endian in the buffers.
    void Scan(const PORT_REGISTER_STACK_ENTRY* entries, size_t count);

protected:
    std::set<uint32_t> watched_;
};

class DeviceDetails : public RegisterAccessWatchdog
{
public:
    enum Register : uint32_t {
        kVersion = 0x0000,
        kGvcpCapability = 0x0934,
        kGvcpConfiguration = 0x0954,
        kGvspCapability = 0x092C,
        kGvspConfiguration = 0x0960,
        kManifest = 0x11020,
        kMessageSourcePort = 0x0B1C,
    };
    struct Cell
    {
        uint32_t address = 0;
        uint32_t present = 0;
        uint32_t value = 0;
    };

    DeviceDetails();
    DeviceDetails(const DeviceDetails&) = default;
    DeviceDetails& operator=(const DeviceDetails&) = default;

    void OnValue(uint32_t address, uint32_t value) override;
    // The cell of a watched register; an empty one for any other address.
    Cell Get(uint32_t address) const;

    // 0 unknown, 1 16-bit block ids, 2 64-bit block ids.
    uint32_t BlockIdMode() const;
    // 0 unknown, 1 to 3 by version and capabilities.
    uint32_t StreamClass() const;

private:
    static constexpr size_t kCells = 7;
    Cell cells_[kCells];
};

} // namespace gige
