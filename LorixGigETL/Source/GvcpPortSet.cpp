/*
 * Opens UDP ports for Force IP and reads the datagrams that arrive on them. Open connects a port
 * to the agent and files it under an id, by which TakeAck later finds it. The acknowledge that
 * fits the request closes the whole set.
 */
#include "GvcpPortSet.h"

#include <arpa/inet.h>

namespace gige {

void ReceiveGvcpPacket(tGvcpPacket& packet, llk::gige::cUDPPort* port, sockaddr_in* sender)
{
    packet.size = 0;
    size_t length = 0;
    sockaddr_in from{};
    if (!port || port->Receive(&from, packet.data, sizeof packet.data, &length) != 0 ||
        length < kGvcpHeaderSize)
        return;
    packet.size = length < kGvcpMaxDatagram ? length : kGvcpMaxDatagram;
    if (sender)
        *sender = from;
}

llk::gige::cUDPPort* tGvcpPortSet::Open(uint32_t address)
{
    // The count serves as the next id: 0, 1, 2. Ids stay unique because ports leave the set only
    // all together, in CloseAll.
    const int32_t id = int32_t(ports_.size());
    llk::gige::cUDPPort* port = llk::gige::cUDPPort::New(id, address, 0, false);
    if (!port)
        return nullptr;
    if (agent_->Connect(port) != 0) {
        agent_->Disconnect(port);
        return nullptr;
    }
    ports_[id] = llk::gige::Ref<llk::gige::cUDPPort>::Share(port);
    return port;
}

int32_t tGvcpPortSet::TakeAck(int32_t id, tForceIpRequest& request)
{
    auto it = ports_.find(id);
    if (it == ports_.end())
        return 11;
    tGvcpPacket packet;
    sockaddr_in sender{};
    ReceiveGvcpPacket(packet, it->second.get(), &sender);
    tGvcpAckHeader header;
    if (packet.size == kGvcpHeaderSize && ReadAckHeader(packet.data, packet.size, header) &&
        request.AnsweredBy(header, sender.sin_addr.s_addr, ntohs(sender.sin_port))) {
        request.state = 0;
        CloseAll();
    }
    return 0;
}

void tGvcpPortSet::CloseAll()
{
    // Disconnected first, while the references still hold the ports.
    for (auto& [id, port] : ports_)
        agent_->Disconnect(port.get());
    ports_.clear();
}

} // namespace gige
