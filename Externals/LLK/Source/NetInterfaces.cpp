/*
 * Answers questions about the host's IPv4 interfaces from a cached table. NetStartup opens the
 * socket that the ioctl calls need and publishes the table; until then queries find nothing.
 * Queries go through WithTable, which locks the table, reads the system again if the data is stale
 * or over a second old, runs the lookup and unlocks. The table has one entry per IPv4 address, so
 * an interface with two addresses appears twice with the same MAC. Addresses and masks are kept in
 * host byte order.
 */
#include "llk/NetInterfaces.h"

#include "ForkSteps.h"
#include "llk/AutoreleasePool.h"
#include "llk/InternetChecksum.h"
#include "llk/MacAddress.h"
#include "llk/Memory.h"
#include "llk/Mutex.h"
#include "llk/Result.h"
#include "llk/Stopwatch.h"

#include <arpa/inet.h>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ifaddrs.h>
#include <net/if.h>
#include <new>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace llk {
namespace {

// The scan format in RouteInterface reads at most 31 characters, this size less the terminator;
// change both together.
constexpr unsigned kNameSize = 32;
constexpr uint32_t kGrowth = 10;
constexpr double kMaxAgeSeconds = 1.0;
constexpr const char* kRouteFile = "/proc/net/route";

struct InterfaceEntry
{
    char name[kNameSize];
    uint8_t mac[kMacLength];
    uint32_t address;
    uint32_t netmask;
    int32_t mtu;
};

// Lives in zeroed raw memory, not in a constructed object: NetStartup builds the stopwatch in
// place and NetShutdown destroys it by hand. A new member with a constructor needs the same
// treatment.
struct InterfaceTable
{
    bool stale;
    Stopwatch stopwatch;
    cMutex* lock; // protects: every other field of the table
    InterfaceEntry* entries;
    uint32_t capacity;
    uint32_t count;
};

// Read by the fork handlers of any thread (NetStartup and NetShutdown run under the caller's own
// lock, which its fork handler takes before the kit's).
std::atomic<InterfaceTable*> gTable{nullptr};
// -1 while closed, which is how NetStartup and NetShutdown tell whether there is something to open
// or close.
int gSocket = -1;

// The cast holds only for AF_INET, which Refresh checks before an address gets here.
uint32_t HostOrder(const sockaddr* address)
{
    return ntohl(reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr);
}

// Fills the entry for one IPv4 address of the system; false when the interface has
// no usable MAC address or MTU (those interfaces are left out).
bool FillEntry(InterfaceEntry* entry, const ifaddrs* source)
{
    std::memset(entry, 0, sizeof *entry);
    std::snprintf(entry->name, sizeof entry->name, "%s", source->ifa_name);

    ifreq request;
    std::memset(&request, 0, sizeof request);
    std::snprintf(request.ifr_name, sizeof request.ifr_name, "%s", source->ifa_name);
    if (ioctl(gSocket, SIOCGIFHWADDR, &request) != 0)
        return false;
    std::memcpy(entry->mac, request.ifr_hwaddr.sa_data, kMacLength);
    // The loopback interface reports an all-zero address and drops out here.
    if (IsZeroMac(entry->mac))
        return false;
    // The call before overwrote only the result part of the request; ifr_name still selects the
    // interface.
    if (ioctl(gSocket, SIOCGIFMTU, &request) != 0)
        return false;
    entry->mtu = request.ifr_mtu;
    entry->address = HostOrder(source->ifa_addr);
    entry->netmask = HostOrder(source->ifa_netmask);
    return true;
}

// Adds room for ten more entries. On failure the old block and capacity stay valid, since
// Reallocate leaves the block alone when it returns null.
bool Grow(InterfaceTable* table)
{
    const uint32_t capacity = table->capacity + kGrowth;
    void* entries = Reallocate(table->entries, capacity * sizeof(InterfaceEntry),
                               table->capacity * sizeof(InterfaceEntry));
    if (!entries)
        return false;
    table->entries = static_cast<InterfaceEntry*>(entries);
    table->capacity = capacity;
    return true;
}

// Called with the table lock held.
bool Refresh(InterfaceTable* table)
{
    // An answer up to one second old is reused, which spares a burst of queries the system calls.
    if (!table->stale && table->stopwatch.Elapsed() <= kMaxAgeSeconds)
        return true;
    table->stale = false;
    table->stopwatch.Restart();
    table->count = 0;

    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        // Ask the system again at the next query rather than serve an empty table.
        table->stale = true;
        return false;
    }
    bool ok = true;
    for (const ifaddrs* source = list; source; source = source->ifa_next) {
        if (!source->ifa_addr || source->ifa_addr->sa_family != AF_INET || !source->ifa_netmask ||
            !source->ifa_name)
            continue;
        // Make room before filling: with 10 entries in a capacity of 10, the table grows to 20
        // first. The block may move, so the entry's address is taken only afterwards.
        if (table->count == table->capacity && !Grow(table)) {
            ok = false;
            break;
        }
        // A rejected entry may be half written; as the count does not advance, the next one
        // overwrites it.
        if (FillEntry(&table->entries[table->count], source))
            ++table->count;
    }
    freeifaddrs(list);
    // The table holds only part of the list, so the next query must read it again despite the
    // restarted stopwatch.
    if (!ok)
        table->stale = true;
    return ok;
}

// Runs the lookup on the fresh table under its lock; 5 when there is no table or
// the refresh fails.
template <typename Lookup> uint32_t WithTable(Lookup lookup)
{
    if (!LockInterfaces())
        return kNotFound;
    // Lookups copy out what they need before the lock is dropped, because a later refresh rewrites
    // the entries and may move them.
    const uint32_t result = lookup(*gTable.load());
    UnlockInterfaces();
    return result;
}

// The result points into the table and is good only while its lock is held.
const InterfaceEntry* FirstByAddress(const InterfaceTable& table, uint32_t address)
{
    for (uint32_t i = 0; i < table.count; ++i)
        if (table.entries[i].address == address)
            return &table.entries[i];
    return nullptr;
}

// Searches from the end, so where several entries share a MAC the one listed last answers. The
// index, if wanted, is written only on a match.
const InterfaceEntry* LastByMac(const InterfaceTable& table, const uint8_t* mac, uint32_t* index = nullptr)
{
    for (uint32_t i = table.count; i-- > 0;)
        if (MacEqual(table.entries[i].mac, mac)) {
            if (index)
                *index = i;
            return &table.entries[i];
        }
    return nullptr;
}

// The interface name of the most specific route that covers the address; false
// when no route does.
bool RouteInterface(uint32_t address, uint32_t netmask, char (&name)[kNameSize])
{
    // The "e" closes the file across exec, so a child program does not inherit it.
    FILE* file = std::fopen(kRouteFile, "re");
    if (!file)
        return false;
    char* line = nullptr;
    size_t lineSize = 0;
    bool found = false;
    uint32_t bestMask = 0;
    // Header line first.
    if (getline(&line, &lineSize, file) > 0) {
        while (getline(&line, &lineSize, file) > 0) {
            char routeName[kNameSize];
            unsigned destination = 0, gateway = 0, mask = 0;
            // Flags, reference count, use and metric are skipped; a line that does not yield the
            // other four fields is ignored.
            if (std::sscanf(line, "%31s %x %x %*x %*d %*d %*d %x", routeName, &destination, &gateway,
                            &mask) != 4)
                continue;
            destination = ntohl(destination);
            mask = ntohl(mask);
            if (((address ^ destination) & (netmask | mask)) != 0)
                continue;
            // The file lists routes in table order, the default route first; the
            // kernel itself takes the longest prefix.
            if (!found || mask > bestMask) {
                std::memcpy(name, routeName, sizeof name);
                bestMask = mask;
                found = true;
            }
        }
    }
    // getline allocates the buffer and may have done so even when it read nothing.
    std::free(line);
    std::fclose(file);
    return found;
}

} // namespace

// May be called again: an open socket and an existing table are kept. If a later step fails, what
// was set up is undone.
uint32_t NetStartup()
{
    if (gSocket < 0) {
        gSocket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (gSocket < 0)
            return kNoSocket;
    }
    if (gTable)
        return kOK;
    auto* table = static_cast<InterfaceTable*>(Allocate(sizeof(InterfaceTable), true));
    if (!table) {
        close(gSocket);
        gSocket = -1;
        return kNoSocket;
    }
    new (&table->stopwatch) Stopwatch();
    table->stale = true;
    {
        // Start-up may run before its caller has a pool of its own.
        cAutoreleasePool pool;
        // The pool ends with this scope, so the table takes its own reference, which NetShutdown
        // releases.
        table->lock = Retained(cMutex::New());
    }
    // Published before the first lock, because LockInterfaces and NetShutdown find the table
    // through gTable. That first lock also reads the interfaces, so start-up fails when they
    // cannot be listed.
    gTable = table;
    if (!table->lock || !LockInterfaces()) {
        NetShutdown();
        return kCannotOpen;
    }
    UnlockInterfaces();
    return kOK;
}

// Also takes apart a table that NetStartup left half built, and does nothing on a second call. It
// does not take the table lock, so no query may be running.
void NetShutdown()
{
    if (gSocket >= 0) {
        close(gSocket);
        gSocket = -1;
    }
    InterfaceTable* table = gTable;
    gTable = nullptr;
    if (!table)
        return;
    if (table->lock)
        table->lock->Release();
    Free(table->entries, table->capacity * sizeof(InterfaceEntry));
    table->stopwatch.~Stopwatch();
    Free(table, sizeof *table);
}

// True means the lock is held and the table fresh, and UnlockInterfaces must follow. On false
// nothing is held.
bool LockInterfaces()
{
    InterfaceTable* table = gTable;
    if (!table || !table->lock || table->lock->Lock() != 0)
        return false;
    if (!Refresh(table)) {
        table->lock->Unlock();
        return false;
    }
    return true;
}

void UnlockInterfaces()
{
    InterfaceTable* table = gTable;
    if (table && table->lock)
        table->lock->Unlock();
}

// Holding the lock across the fork keeps the child from inheriting a table caught in the middle of
// a refresh. The lock is taken directly, without the refresh that LockInterfaces would do.
void InterfaceTableAtFork(eForkStep step)
{
    InterfaceTable* table = gTable;
    if (!table || !table->lock)
        return;
    switch (step) {
    case eForkStep::kBefore:
        table->lock->Lock();
        break;
    case eForkStep::kParent:
        table->lock->Unlock();
        break;
    case eForkStep::kChild:
        table->lock->RenewInChild();
        // The child's interfaces may differ (a namespace of its own): ask the system again.
        table->stale = true;
        break;
    }
}

// Limited to 255: a plain cast would turn 300 entries into 44. Zero also stands for a missing
// table or a failed refresh.
uint8_t InterfaceCount()
{
    uint8_t count = 0;
    WithTable([&](const InterfaceTable& table) {
        count = static_cast<uint8_t>(table.count < 255 ? table.count : 255);
        return kOK;
    });
    return count;
}

bool IsInterfaceIndex(uint8_t index)
{
    return index < InterfaceCount();
}

// The index is a position in the current table; a refresh between two calls may put another
// interface there.
uint32_t MacForIndex(uint8_t* mac, uint8_t index)
{
    return WithTable([&](const InterfaceTable& table) {
        if (index >= table.count)
            return kNotFound;
        MacCopy(mac, table.entries[index].mac);
        return kOK;
    });
}

uint32_t MacForAddress(uint32_t address, uint8_t* mac)
{
    return WithTable([&](const InterfaceTable& table) {
        const InterfaceEntry* entry = FirstByAddress(table, address);
        if (!entry)
            return kNotFound;
        MacCopy(mac, entry->mac);
        return kOK;
    });
}

uint32_t MtuForAddress(int32_t* mtu, uint32_t address)
{
    return WithTable([&](const InterfaceTable& table) {
        const InterfaceEntry* entry = FirstByAddress(table, address);
        if (!entry)
            return kNotFound;
        *mtu = entry->mtu;
        return kOK;
    });
}

uint32_t NetmaskForAddress(uint32_t* netmask, uint32_t address)
{
    return WithTable([&](const InterfaceTable& table) {
        const InterfaceEntry* entry = FirstByAddress(table, address);
        if (!entry)
            return kNotFound;
        *netmask = entry->netmask;
        return kOK;
    });
}

// The last match answers, so an interface with several addresses gives the one listed last.
uint32_t AddressForName(uint32_t* address, const char* name)
{
    if (!name)
        return kNotFound;
    return WithTable([&](const InterfaceTable& table) {
        for (uint32_t i = table.count; i-- > 0;)
            if (std::strcmp(table.entries[i].name, name) == 0) {
                *address = table.entries[i].address;
                return kOK;
            }
        return kNotFound;
    });
}

bool HasMac(const uint8_t* mac)
{
    return WithTable([&](const InterfaceTable& table) { return LastByMac(table, mac) ? kOK : kNotFound; }) ==
           kOK;
}

uint32_t IndexForMac(uint8_t* index, const uint8_t* mac)
{
    return WithTable([&](const InterfaceTable& table) {
        uint32_t found = 0;
        // The position must fit the caller's 8-bit index; a match beyond 255 counts as not found.
        if (!LastByMac(table, mac, &found) || found > 255)
            return kNotFound;
        *index = static_cast<uint8_t>(found);
        return kOK;
    });
}

uint32_t AddressForMac(uint32_t* address, const uint8_t* mac)
{
    // The shared lookup writes both values, so the unwanted one needs a place to go.
    uint32_t netmask = 0;
    return AddressAndMaskForMac(address, &netmask, mac);
}

uint32_t NetmaskForMac(uint32_t* netmask, const uint8_t* mac)
{
    uint32_t address = 0;
    return AddressAndMaskForMac(&address, netmask, mac);
}

uint32_t AddressAndMaskForMac(uint32_t* address, uint32_t* netmask, const uint8_t* mac)
{
    return WithTable([&](const InterfaceTable& table) {
        const InterfaceEntry* entry = LastByMac(table, mac);
        if (!entry)
            return kNotFound;
        *address = entry->address;
        *netmask = entry->netmask;
        return kOK;
    });
}

// The caller owns the copy and releases it with Free.
uint32_t NameForMac(char** name, const uint8_t* mac)
{
    return WithTable([&](const InterfaceTable& table) {
        const InterfaceEntry* entry = LastByMac(table, mac);
        if (!entry)
            return kNotFound;
        const size_t size = std::strlen(entry->name) + 1;
        auto* copy = static_cast<char*>(Allocate(size, false));
        if (!copy)
            return kNoMemory;
        std::memcpy(copy, entry->name, size);
        *name = copy;
        return kOK;
    });
}

// The key is a checksum over address and netmask, not the MAC, so it changes when either is
// reconfigured. It is 0 when the lookup fails.
uint32_t InterfaceKeyForMac(uint32_t* key, const uint8_t* mac)
{
    *key = 0;
    return WithTable([&](const InterfaceTable& table) {
        const InterfaceEntry* entry = LastByMac(table, mac);
        if (!entry)
            return kNotFound;
        uint8_t bytes[8];
        std::memcpy(bytes, &entry->address, 4);
        std::memcpy(bytes + 4, &entry->netmask, 4);
        *key = InternetChecksum(bytes, sizeof bytes);
        return kOK;
    });
}

bool FindInterfaceForAddress(uint32_t address, uint32_t netmask, uint8_t* mac)
{
    return WithTable([&](const InterfaceTable& table) {
               for (uint32_t i = 0; i < table.count; ++i) {
                   const InterfaceEntry& entry = table.entries[i];
                   if (((address ^ entry.address) & (netmask | entry.netmask)) == 0) {
                       MacCopy(mac, entry.mac);
                       return kOK;
                   }
               }
               char name[kNameSize];
               if (!RouteInterface(address, netmask, name))
                   return kNotFound;
               // A route may name an interface that the table leaves out, such as one without a
               // MAC; that ends as not found.
               for (uint32_t i = 0; i < table.count; ++i)
                   if (std::strcmp(table.entries[i].name, name) == 0) {
                       MacCopy(mac, table.entries[i].mac);
                       return kOK;
                   }
               return kNotFound;
           }) == kOK;
}

} // namespace llk
