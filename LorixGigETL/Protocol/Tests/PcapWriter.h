// Writes UDP datagrams into a classic pcap file (Ethernet/IPv4/UDP), so that
// an independent dissector can read what the protocol code builds.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

class PcapWriter
{
public:
    explicit PcapWriter(const std::string& path);
    ~PcapWriter();
    bool ok() const { return file_ != nullptr; }
    void Write(uint16_t sourcePort, uint16_t destinationPort, const uint8_t* payload, size_t size);

private:
    std::FILE* file_;
};
