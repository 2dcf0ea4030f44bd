// What every module's own port shares: its texts for PORT_INFO, the one
// "local:" URL of its embedded register description with URL_INFO, and the
// split of register accesses between the module's own register map (below
// 0xF0000000: texts and description, read on the caller's thread) and its
// agent (0xF0000000 and above: live registers, on the agent's thread).
//
// An OwnPort is constant after construction and may be used from any thread.
// The stacked functions are called on the caller's thread; ServeAgentEntries
// on the agent's.
#pragma once

#include <GenTL.h>
#include <cstdint>
#include <functional>
#include <string>

namespace llk {
class cRegistery;
}

namespace gige {

constexpr uint64_t kModuleRegisters = 0xF0000000u;

// The producer's version, as its system module and every own port report it.
constexpr const char* kProducerVersion = "1.9.2";

struct OwnPortTexts
{
    std::string id;       // PORT_INFO_ID
    std::string model;    // PORT_INFO_MODEL
    std::string module;   // PORT_INFO_MODULE: "TLSystem", "TLInterface", "TLDevice", "TLDataStream"
    std::string portName; // PORT_INFO_PORTNAME and the URL's file name: "TLPort", "InterfacePort", ...
    std::string version = "1.9.2";
    std::string vendor = "Norvane";
    std::string tlType = "GEV";
    int32_t schemaMinor = 0; // URL_INFO_SCHEMA_VER_MINOR (the system port answers 5)
};

class OwnPort
{
public:
    // descriptionAddress and descriptionLength: where the embedded register
    // description lies in the module's own map.
    OwnPort(OwnPortTexts texts, uint64_t descriptionAddress, uint64_t descriptionLength);

    // "local:<port>_<version>.xml;<address>;<length>" (hexadecimal, the
    // address right-aligned in 8 characters) and "<port>_<version>.xml".
    const std::string& Url() const { return url_; }
    std::string FileName() const;

    // Codes for a buffer too small, for a text and a BOOL8: GC_ERR_BUFFER_TOO_SMALL,
    // or GC_ERR_INVALID_PARAMETER on the ports that answer so. Commands above
    // 12 answer unknownCommand.
    int32_t GetPortInfo(PORT_INFO_CMD command, INFO_DATATYPE* type, void* buffer, size_t* size,
                        int32_t tooSmall = GC_ERR_BUFFER_TOO_SMALL,
                        int32_t unknownCommand = GC_ERR_NOT_IMPLEMENTED) const;
    int32_t GetNumPortURLs(uint32_t* count) const;
    // The URL padded with NUL bytes to the size a null buffer reports;
    // GC_ERR_INVALID_PARAMETER for a smaller size.
    int32_t GetPortURL(char* buffer, size_t* size) const;
    int32_t GetPortURLInfo(uint32_t index, URL_INFO_CMD command, INFO_DATATYPE* type, void* buffer,
                           size_t* size) const;

private:
    // The format's length plus the two texts: the base of the reported sizes.
    size_t SizeBase() const;

    OwnPortTexts texts_;
    uint64_t address_;
    uint64_t length_;
    std::string url_;
};

// Hands a set of entries to the module's agent and waits for it: the result
// of the request, with *served set to the number of entries it served.
using AgentEntries = std::function<int32_t(PORT_REGISTER_STACK_ENTRY* entries, size_t count, size_t* served)>;

// The stacked accesses of every own port. Each entry is checked as the single
// call checks its arguments (CheckStackEntry) and every entry is attempted:
// *count becomes the entries that succeeded, the result is 0 or the last
// failure met. An entry's fields are the caller's and are never written: a
// transfer that ends short is a failure of its entry.

// GC_ERR_INVALID_PARAMETER for an entry without a buffer, as GCReadPort and
// GCWritePort answer a null buffer; else 0.
int32_t CheckStackEntry(const PORT_REGISTER_STACK_ENTRY& entry);
// Stacked read of an own port: module registers through the agent (null:
// not running, GC_ERR_NOT_AVAILABLE), the rest from the own map. No entries:
// GC_ERR_INVALID_PARAMETER.
int32_t ReadOwnPortStacked(PORT_REGISTER_STACK_ENTRY* entries, size_t* count, llk::cRegistery* own,
                           const AgentEntries* agent);
// Stacked write of an own port: every entry goes to the agent.
int32_t WriteOwnPortStacked(PORT_REGISTER_STACK_ENTRY* entries, size_t* count, const AgentEntries* agent);
// One access as a stack of one; *size is left as asked (all of it moved on success).
int32_t SingleAccess(const std::function<int32_t(PORT_REGISTER_STACK_ENTRY*, size_t*)>& stacked,
                     uint64_t address, void* buffer, size_t* size);

// On the agent's thread: reads every entry at 0xF0000000 and above, or writes
// every entry with a non-zero size, from the agent's register map at the
// entry's address minus 0xF0000000; an address below that (a write) or above
// 32 bits is outside the map. *served counts the successes.
int32_t ServeAgentEntries(PORT_REGISTER_STACK_ENTRY* entries, size_t count, bool write, llk::cRegistery* map,
                          size_t* served);

} // namespace gige
