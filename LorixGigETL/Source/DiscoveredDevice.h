// What an interface knows of one device, handed to IFOpenDevice and the
// device module: where it answered from, its DISCOVERY_ACK payload (host
// order), its access status (GenTL DEVICE_ACCESS_STATUS, 1000 for a device
// that does not answer probes), whether it answers probes, and its ID.
#pragma once

#include <gige/Gvcp.h>
#include <netinet/in.h>

namespace gige {

constexpr int32_t kAccessStatusUnanswered = 1000;

struct tDiscoveredDevice
{
    sockaddr_in address;
    tDiscoveryAck payload;
    int32_t accessStatus;
    uint8_t reachable;
    char deviceId[17];
};

} // namespace gige
