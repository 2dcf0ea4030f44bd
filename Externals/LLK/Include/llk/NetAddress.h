// IPv4 addresses, socket addresses and endpoint records.
//
// Addresses are unsigned 32-bit values in host order unless a name says otherwise;
// socket addresses hold port and address in network order. All functions are
// reentrant (no static buffers).
#pragma once

#include <cstddef>
#include <cstdint>
#include <netinet/in.h>

namespace llk {

// A port followed without padding by an IPv4 address, both as given by the caller.
struct tEndpoint
{
    uint16_t port;
    uint32_t address;
} __attribute__((packed));
static_assert(sizeof(tEndpoint) == 6, "endpoint records are 6 bytes");

// Enough for "255.255.255.255" and its terminator.
constexpr size_t kAddressTextSize = INET_ADDRSTRLEN;

// Dotted-quad text to a host-order address. 0 with the address written; 12 for a
// null or invalid text (the output is left untouched).
uint32_t ParseAddress(const char* text, uint32_t* address);

// Dotted-quad text of a host-order address into the caller's buffer; returns the
// buffer, or null when it is null or smaller than kAddressTextSize.
const char* FormatAddress(uint32_t address, char* buffer, size_t size);

// The host name into the buffer, always terminated: 0, or 8 when it cannot be read
// (also when it does not fit or the buffer is null or empty).
uint32_t HostName(char* buffer, uint16_t size);

// address OR NOT netmask.
uint32_t BroadcastAddress(uint32_t address, uint32_t netmask);

// Stores the port in network order: 0.
uint32_t SetPort(uint16_t port, sockaddr_in* socketAddress);

// Family AF_INET, port and host-order address stored in network order: 0.
uint32_t FillSocketAddress(uint16_t port, uint32_t address, sockaddr_in* socketAddress);

// A new socket address filled as above; null for address 0 or when memory runs
// out. The caller owns it and frees it with llk::Free (size sizeof(sockaddr_in)).
sockaddr_in* NewSocketAddress(uint16_t port, uint32_t address);

// A new socket address with the first IPv4 address the host name resolves to; null
// when the name is null or does not resolve. Owned by the caller as above.
sockaddr_in* NewSocketAddressForHost(uint16_t port, const char* hostName);

void SetEndpoint(tEndpoint* endpoint, uint16_t port, uint32_t address);
void GetEndpoint(const tEndpoint* endpoint, uint16_t* port, uint32_t* address);

} // namespace llk
