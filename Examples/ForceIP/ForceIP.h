// Gives a GigE Vision camera a new IPv4 configuration through the Force IP
// features of the C API's supervisor module (handle 1).
#pragma once

#include <cstdint>

// The MAC as a 48-bit number: "0x" and 1 to 12 hexadecimal digits, or decimal
// digits of at most 48 bits, nothing else; 0 when unreadable.
uint64_t mac_addr(const char* text);
// A dotted IPv4 address, first octet most significant; false when the text is
// not one.
bool ip_addr(const char* text, uint32_t& address);
void SleepForSeconds(unsigned int seconds);
void PrintLorixVersion();
// gateway may be null. Returns 0 once the camera took the request, 1 otherwise.
int ForceIP(const char* mac, const char* ip, const char* subnet, const char* gateway);
