// lrx::tForceIPSettings: the parameters of a GigE Vision Force IP command as the supervisor's
// big-endian registers deliver them, with the checks that guard each field.
//
// The MAC word holds the 8 bytes of its register in memory order (two leading bytes and the six
// MAC bytes) and is judged as one number in host order; the addresses hold their 4 bytes in
// network byte order.
//
// Threads: a plain value; its owner serialises access.
#pragma once

#include <cstdint>

namespace lrx {

constexpr uint64_t kForceIPMACLimit = 0xFFFFFFFFFFFF0000ull;

struct tForceIPSettings
{
    uint64_t mac = 0;
    uint32_t ip = 0;
    uint32_t subnetMask = 0;
    uint32_t gateway = 0;

    void Clear() { *this = tForceIPSettings{}; }

    uint64_t GetMAC() const { return mac; }
    uint32_t GetIP() const { return ip; }
    uint32_t GetSubnetMask() const { return subnetMask; }
    uint32_t GetGateway() const { return gateway; }

    // Each setter stores only an acceptable value and answers whether it did.
    bool SetMAC(uint64_t word);
    // Refuses 255.255.255.255.
    bool SetIP(uint32_t address);
    // Accepts a run of one bits followed only by zero bits (all zeros and all ones included).
    bool SetSubnetMask(uint32_t mask);
    bool SetGateway(uint32_t address);

    static bool IsMACValid(uint64_t word) { return word <= kForceIPMACLimit; }
};

} // namespace lrx
