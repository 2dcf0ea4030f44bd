/*
 * Opens a capture file, writes the global header once, then appends one complete frame per Write
 * call until the destructor closes it. Write does not test the handle, so ok() must be true first.
 */
#include "PcapWriter.h"

#include <cstring>
#include <vector>

PcapWriter::PcapWriter(const std::string& path) : file_(std::fopen(path.c_str(), "wb"))
{
    if (!file_)
        return;
    // Written in host byte order, which readers detect from the magic number. On a little-endian
    // host the second word gives version 2.4.
    const uint32_t header[6] = {0xA1B2C3D4, 0x00040002, 0, 0, 65535, 1 /* Ethernet */};
    std::fwrite(header, sizeof(header), 1, file_);
}

PcapWriter::~PcapWriter()
{
    if (file_)
        std::fclose(file_);
}

void PcapWriter::Write(uint16_t sourcePort, uint16_t destinationPort, const uint8_t* payload, size_t size)
{
    std::vector<uint8_t> frame(14 + 20 + 8 + size, 0);
    uint8_t* eth = frame.data();
    std::memset(eth, 0xFF, 6);
    eth[6] = 0x02;
    eth[12] = 0x08;  // IPv4
    uint8_t* ip = eth + 14;
    // The length is 16 bits wide, so size may be at most 65535 - 28 = 65507.
    const uint16_t ipLength = uint16_t(20 + 8 + size);
    ip[0] = 0x45;
    ip[2] = uint8_t(ipLength >> 8);
    ip[3] = uint8_t(ipLength);
    ip[8] = 64;
    ip[9] = 17;  // UDP
    const uint8_t source[4] = {10, 205, 5, 1}, destination[4] = {10, 205, 5, 2};
    std::memcpy(ip + 12, source, 4);
    std::memcpy(ip + 16, destination, 4);
    uint8_t* udp = ip + 20;
    const uint16_t udpLength = uint16_t(8 + size);
    udp[0] = uint8_t(sourcePort >> 8);
    udp[1] = uint8_t(sourcePort);
    udp[2] = uint8_t(destinationPort >> 8);
    udp[3] = uint8_t(destinationPort);
    udp[4] = uint8_t(udpLength >> 8);
    udp[5] = uint8_t(udpLength);
    std::memcpy(udp + 8, payload, size);
    // Zero timestamp, then captured and original length, equal because nothing is cut.
    const uint32_t record[4] = {0, 0, uint32_t(frame.size()), uint32_t(frame.size())};
    std::fwrite(record, sizeof(record), 1, file_);
    std::fwrite(frame.data(), frame.size(), 1, file_);
}
