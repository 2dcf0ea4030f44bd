#include "ForceIPSettings.h"

#include <arpa/inet.h>

namespace lrx {

bool tForceIPSettings::SetMAC(uint64_t word)
{
    if (!IsMACValid(word))
        return false;
    mac = word;
    return true;
}

bool tForceIPSettings::SetIP(uint32_t address)
{
    if (address == 0xFFFFFFFFu)
        return false;
    ip = address;
    return true;
}

bool tForceIPSettings::SetSubnetMask(uint32_t mask)
{
    const uint32_t host = ntohl(mask);
    // Ones then zeros: the inverted mask plus one is a power of two (or wraps to zero).
    const uint32_t inverted = ~host;
    if ((inverted & (inverted + 1u)) != 0)
        return false;
    subnetMask = mask;
    return true;
}

bool tForceIPSettings::SetGateway(uint32_t address)
{
    gateway = address;
    return true;
}

} // namespace lrx
