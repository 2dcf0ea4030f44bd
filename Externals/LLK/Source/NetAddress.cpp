/*
 * Converts IPv4 addresses between text, integers and socket addresses. Integers are in host byte
 * order on every interface here, and are swapped to network order only on the way into an in_addr
 * or sockaddr_in. The New functions return a zeroed block from Allocate that belongs to the
 * caller, to be released with Free.
 */
#include "llk/NetAddress.h"

#include "llk/Memory.h"
#include "llk/Result.h"

#include <arpa/inet.h>
#include <cstring>
#include <netdb.h>
#include <unistd.h>

namespace llk {

uint32_t ParseAddress(const char* text, uint32_t* address)
{
    in_addr parsed;
    if (!text || !address || inet_pton(AF_INET, text, &parsed) != 1)
        return kInvalidArgument;
    *address = ntohl(parsed.s_addr);
    return kOK;
}

// Returns the given buffer, or null when it is shorter than kAddressTextSize.
const char* FormatAddress(uint32_t address, char* buffer, size_t size)
{
    if (!buffer || size < kAddressTextSize)
        return nullptr;
    in_addr value;
    value.s_addr = htonl(address);
    return inet_ntop(AF_INET, &value, buffer, static_cast<socklen_t>(size));
}

// A name too long for the buffer may come back cut; after a failed query the buffer holds an empty
// string.
uint32_t HostName(char* buffer, uint16_t size)
{
    if (!buffer || size == 0)
        return kNotSupported;
    if (gethostname(buffer, size) != 0) {
        buffer[0] = '\0';
        return kNotSupported;
    }
    // POSIX leaves a cut name unterminated.
    buffer[size - 1] = '\0';
    return kOK;
}

uint32_t BroadcastAddress(uint32_t address, uint32_t netmask)
{
    return address | ~netmask;
}

// Changes the port alone; family and address must already be filled in.
uint32_t SetPort(uint16_t port, sockaddr_in* socketAddress)
{
    socketAddress->sin_port = htons(port);
    return kOK;
}

uint32_t FillSocketAddress(uint16_t port, uint32_t address, sockaddr_in* socketAddress)
{
    std::memset(socketAddress, 0, sizeof *socketAddress);
    socketAddress->sin_family = AF_INET;
    socketAddress->sin_port = htons(port);
    socketAddress->sin_addr.s_addr = htonl(address);
    return kOK;
}

// Null means either address 0, which is refused, or no memory.
sockaddr_in* NewSocketAddress(uint16_t port, uint32_t address)
{
    if (address == 0)
        return nullptr;
    auto* socketAddress = static_cast<sockaddr_in*>(Allocate(sizeof(sockaddr_in), true));
    if (socketAddress)
        FillSocketAddress(port, address, socketAddress);
    return socketAddress;
}

// Blocks while the name is resolved. The first usable IPv4 result is taken, and null covers both a
// failed lookup and a failed allocation.
sockaddr_in* NewSocketAddressForHost(uint16_t port, const char* hostName)
{
    if (!hostName)
        return nullptr;
    // getaddrinfo instead of gethostbyname: the latter returns a static record.
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    if (getaddrinfo(hostName, nullptr, &hints, &found) != 0 || !found)
        return nullptr;
    sockaddr_in* socketAddress = nullptr;
    for (addrinfo* entry = found; entry; entry = entry->ai_next) {
        if (entry->ai_family != AF_INET || entry->ai_addrlen < sizeof(sockaddr_in))
            continue;
        socketAddress = static_cast<sockaddr_in*>(Allocate(sizeof(sockaddr_in), true));
        if (socketAddress) {
            const auto* resolved = reinterpret_cast<const sockaddr_in*>(entry->ai_addr);
            // Back to host order first, because FillSocketAddress swaps again.
            FillSocketAddress(port, ntohl(resolved->sin_addr.s_addr), socketAddress);
        }
        break;
    }
    freeaddrinfo(found);
    return socketAddress;
}

void SetEndpoint(tEndpoint* endpoint, uint16_t port, uint32_t address)
{
    endpoint->port = port;
    endpoint->address = address;
}

void GetEndpoint(const tEndpoint* endpoint, uint16_t* port, uint32_t* address)
{
    *port = endpoint->port;
    *address = endpoint->address;
}

} // namespace llk
