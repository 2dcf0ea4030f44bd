// What an interface knows of one device it found, handed to IFOpenDevice and
// the device module: copied by value, no ownership inside.
#pragma once

#include <cstdint>
#include <gige/Gvcp.h>
#include <netinet/in.h>

namespace gige {

struct tDiscoveredDevice
{
    sockaddr_in address{};  // where its DISCOVERY_ACK came from
    tDiscoveryAck ack;      // the DISCOVERY_ACK payload, host order
    int32_t accessStatus = 0; // GenTL DEVICE_ACCESS_STATUS, or 1000 for a device that stopped answering
    uint8_t reachable = 0;    // 1 when the device answers unicast from this interface
    char id[17] = {};         // "DEV_" and 16 hexadecimal digits
};

} // namespace gige
