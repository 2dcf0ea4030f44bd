// Receiving one GVCP datagram from a UDP port, and the set of ports one agent
// opens for a Force IP (one per adapter), each connected to the agent while it
// is in the set so that the acknowledge arrives as agent data with the port's
// id as tag. Used on the agent thread only.
#pragma once

#include "Multiplexer.h"
#include "UdpPort.h"

#include <gige/Gvcp.h>
#include <map>

namespace gige {

// Reads one datagram of at most 548 bytes. The packet is empty after a read
// error or when fewer than 8 bytes arrived; else size holds what arrived.
// sender receives the datagram's source when given.
void ReceiveGvcpPacket(tGvcpPacket& packet, llk::gige::cUDPPort* port, sockaddr_in* sender = nullptr);

class tGvcpPortSet
{
public:
    explicit tGvcpPortSet(llk::gige::pMultiplexer* agent) : agent_(agent) {}
    ~tGvcpPortSet() { CloseAll(); }
    tGvcpPortSet(const tGvcpPortSet&) = delete;
    tGvcpPortSet& operator=(const tGvcpPortSet&) = delete;

    // A port on the local address (host order) with a free local port,
    // connected to the agent; null (nothing kept) when it cannot be made.
    llk::gige::cUDPPort* Open(uint32_t address);
    // Reads the acknowledge waiting on the port of that id: a FORCEIP_ACK of
    // exactly 8 bytes that answers the request from the camera
    // (tForceIpRequest::AnsweredBy) sets its state to 0 and closes every
    // port. 11 for an unknown id, else 0.
    int32_t TakeAck(int32_t id, tForceIpRequest& request);
    void CloseAll();
    bool Empty() const { return ports_.empty(); }

private:
    llk::gige::pMultiplexer* agent_;
    std::map<int32_t, llk::gige::Ref<llk::gige::cUDPPort>> ports_;
};

} // namespace gige
