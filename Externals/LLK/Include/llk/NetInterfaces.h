// The host's IPv4 network interfaces: a table of {name, MAC address, address,
// netmask, MTU}, one entry per IPv4 address of an interface with a non-zero MAC
// address, refreshed from the system when it is more than one second old.
//
// Threads: every query takes the table lock, refreshes the table when needed and
// gives the lock back before returning; LockInterfaces lets a caller hold it across
// several queries (the lock is recursive). NetStartup and NetShutdown set up and
// tear down the table and the query socket; they are not guarded and must not run
// concurrently with queries or a fork (the kit's fork handler takes the table lock).
// The socket belongs to the network namespace of the thread that called NetStartup.
//
// Codes: 0 success; 5 when the table is missing, a refresh fails or no entry
// matches (queries returning a flag give false instead).
#pragma once

#include <cstdint>

namespace llk {

// 0; 3 when the socket cannot be opened or the table cannot be allocated; 7 when the
// table's lock cannot be made or the first refresh fails (table and socket are then
// given up). With a table already present only a closed socket is opened again.
uint32_t NetStartup();
void NetShutdown();

// True with the lock held and the table fresh; false (lock not held) otherwise.
bool LockInterfaces();
void UnlockInterfaces();

// Number of entries, at most 255; 0 without a table.
uint8_t InterfaceCount();
bool IsInterfaceIndex(uint8_t index);
uint32_t MacForIndex(uint8_t* mac, uint8_t index);

// By the interface's own address (the first matching entry).
uint32_t MacForAddress(uint32_t address, uint8_t* mac);
uint32_t MtuForAddress(int32_t* mtu, uint32_t address);
uint32_t NetmaskForAddress(uint32_t* netmask, uint32_t address);

// By name (the last matching entry).
uint32_t AddressForName(uint32_t* address, const char* name);

// By MAC address (the last matching entry).
bool HasMac(const uint8_t* mac);
uint32_t IndexForMac(uint8_t* index, const uint8_t* mac);
uint32_t AddressForMac(uint32_t* address, const uint8_t* mac);
uint32_t NetmaskForMac(uint32_t* netmask, const uint8_t* mac);
uint32_t AddressAndMaskForMac(uint32_t* address, uint32_t* netmask, const uint8_t* mac);
// A heap copy of the name (the caller frees it with llk::Free); untouched on 5.
uint32_t NameForMac(char** name, const uint8_t* mac);
// The low 16 bits of InternetChecksum over the entry's address and netmask (8 bytes,
// host memory order); 0 is written when no entry matches.
uint32_t InterfaceKeyForMac(uint32_t* key, const uint8_t* mac);

// True with the MAC address of the interface through which the address is reached:
// first an interface whose subnet holds it ((address ^ entry) & (netmask | entry
// netmask) == 0), then the most specific matching route of the main routing table.
bool FindInterfaceForAddress(uint32_t address, uint32_t netmask, uint8_t* mac);

} // namespace llk
