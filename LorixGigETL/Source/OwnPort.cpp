/*
 * Answers the information and URL queries of a module's port from texts fixed at construction, and
 * splits register accesses by address. The queries share one convention: a null buffer asks for
 * the size, and the type is set before the size is checked. Stacked reads go to the agent first,
 * as one whole array, and then to the module's own map for entries below kModuleRegisters; stacked
 * writes go to the agent alone. ServeAgentEntries is the agent's half: on a read it skips the
 * entries that ReadOwnPortStacked serves itself, so none is counted twice.
 */
#include "OwnPort.h"

#include "InfoCopy.h"

#include <cstdio>
#include <cstring>
#include <llk/Registery.h>
#include <llk/Result.h>
#include <vector>

namespace gige {

namespace {

constexpr char kUrlFormat[] = "local:%s_%s.xml;%8X;%X";

// A fixed-size value: a null buffer asks for the size, a smaller one gets
// GC_ERR_BUFFER_TOO_SMALL with the size set; a written value leaves the size.
int32_t CopyFixed(const void* value, size_t length, INFO_DATATYPE valueType, INFO_DATATYPE* type,
                  void* buffer, size_t* size, int32_t tooSmall = GC_ERR_BUFFER_TOO_SMALL)
{
    *type = valueType;
    if (!buffer) {
        *size = length;
        return 0;
    }
    // tooSmall changes only the code returned; the needed size is reported either way.
    if (*size < length) {
        *size = length;
        return tooSmall;
    }
    std::memcpy(buffer, value, length);
    return 0;
}

int32_t CopyText(const std::string& text, INFO_DATATYPE* type, void* buffer, size_t* size, int32_t tooSmall)
{
    const int32_t r = CopyInfoText(text.c_str(), type, buffer, size);
    return r == GC_ERR_BUFFER_TOO_SMALL ? tooSmall : r;
}

} // namespace

OwnPort::OwnPort(OwnPortTexts texts, uint64_t descriptionAddress, uint64_t descriptionLength)
    : texts_(std::move(texts)), address_(descriptionAddress), length_(descriptionLength)
{
    char text[512];
    // %X takes an unsigned int, so the URL carries the low 32 bits of address and length, at most
    // eight digits each, which the reported sizes rely on. Address 0x1000 and length 0x2A3 end the
    // URL in "    1000;2A3". Text beyond 511 characters is cut.
    std::snprintf(text, sizeof text, kUrlFormat, texts_.portName.c_str(), texts_.version.c_str(),
                  unsigned(address_), unsigned(length_));
    url_ = text;
}

std::string OwnPort::FileName() const
{
    return texts_.portName + "_" + texts_.version + ".xml";
}

size_t OwnPort::SizeBase() const
{
    // Counts the format's own 22 characters, conversions included, so the result is a base and not
    // the URL's length. "TLPort" and "1.9.2" give 22 + 6 + 5 = 33.
    return std::strlen(kUrlFormat) + texts_.portName.size() + texts_.version.size();
}

int32_t OwnPort::GetPortInfo(PORT_INFO_CMD command, INFO_DATATYPE* type, void* buffer, size_t* size,
                             int32_t tooSmall, int32_t unknownCommand) const
{
    const std::string* text = nullptr;
    switch (command) {
    case PORT_INFO_ID:
        text = &texts_.id;
        break;
    case PORT_INFO_VENDOR:
        text = &texts_.vendor;
        break;
    case PORT_INFO_MODEL:
        text = &texts_.model;
        break;
    case PORT_INFO_TLTYPE:
        text = &texts_.tlType;
        break;
    case PORT_INFO_MODULE:
        text = &texts_.module;
        break;
    case PORT_INFO_VERSION:
        text = &texts_.version;
        break;
    case PORT_INFO_PORTNAME:
        text = &texts_.portName;
        break;
    case PORT_INFO_LITTLE_ENDIAN:
    case PORT_INFO_BIG_ENDIAN:
    case PORT_INFO_ACCESS_READ:
    case PORT_INFO_ACCESS_WRITE:
    case PORT_INFO_ACCESS_NA:
    case PORT_INFO_ACCESS_NI: {
        const bool8_t value = command == PORT_INFO_LITTLE_ENDIAN || command == PORT_INFO_ACCESS_READ ||
                              command == PORT_INFO_ACCESS_WRITE;
        // CopyFixed leaves the size alone on success, so it is set to 1 afterwards, whatever the
        // outcome.
        const int32_t r = CopyFixed(&value, 1, INFO_DATATYPE_BOOL8, type, buffer, size, tooSmall);
        *size = 1;
        return r;
    }
    default:
        return unknownCommand;
    }
    // Only the text commands get here, the other cases having returned, so the pointer is never
    // null.
    return CopyText(*text, type, buffer, size, tooSmall);
}

int32_t OwnPort::GetNumPortURLs(uint32_t* count) const
{
    *count = 1;
    return 0;
}

int32_t OwnPort::GetPortURL(char* buffer, size_t* size) const
{
    const size_t needed = SizeBase() + 9;
    if (!buffer) {
        *size = needed;
        return 0;
    }
    // Unlike GetPortURLInfo, a short buffer leaves *size as the caller gave it.
    if (*size < needed)
        return GC_ERR_INVALID_PARAMETER;
    // Clearing first supplies both the terminator and the padding, since the copy below takes the
    // characters without their NUL.
    std::memset(buffer, 0, needed);
    std::memcpy(buffer, url_.data(), url_.size());
    *size = needed;
    return 0;
}

int32_t OwnPort::GetPortURLInfo(uint32_t index, URL_INFO_CMD command, INFO_DATATYPE* type, void* buffer,
                                size_t* size) const
{
    if (index != 0)
        return GC_ERR_INVALID_INDEX;
    switch (command) {
    case URL_INFO_URL: {
        // An upper bound: the URL has 21 fixed characters, the address padding included, plus both
        // texts and up to 8 length digits, so with its NUL it fits in SizeBase() + 8. A successful
        // copy then reports the exact size, which can be smaller than the one a null buffer
        // reports.
        const size_t needed = SizeBase() + 8;
        *type = INFO_DATATYPE_STRING;
        if (!buffer) {
            *size = needed;
            return 0;
        }
        if (*size < needed) {
            *size = needed;
            return GC_ERR_BUFFER_TOO_SMALL;
        }
        std::memcpy(buffer, url_.c_str(), url_.size() + 1);
        *size = url_.size() + 1;
        return 0;
    }
    case URL_INFO_SCHEMA_VER_MAJOR:
    case URL_INFO_SCHEMA_VER_MINOR:
    case URL_INFO_FILE_VER_MAJOR:
    case URL_INFO_FILE_VER_MINOR:
    case URL_INFO_FILE_VER_SUBMINOR: {
        // Indexed by distance from the first command, so the order must follow the enumeration:
        // URL_INFO_FILE_VER_MINOR is index 3 and gives 9.
        const int32_t values[] = {1, texts_.schemaMinor, 1, 9, 0};
        return CopyFixed(&values[command - URL_INFO_SCHEMA_VER_MAJOR], 4, INFO_DATATYPE_INT32, type, buffer,
                         size);
    }
    case URL_INFO_FILENAME:
        return CopyInfoText(FileName().c_str(), type, buffer, size);
    case 1001:
        // The full 64-bit address, not the 32 bits printed in the URL.
        return CopyFixed(&address_, 8, INFO_DATATYPE_UINT64, type, buffer, size);
    case 1002: {
        const size_t length = size_t(length_);
        return CopyFixed(&length, 8, INFO_DATATYPE_SIZET, type, buffer, size);
    }
    case 1003: {
        const bool8_t value = 0;
        return CopyFixed(&value, 1, INFO_DATATYPE_BOOL8, type, buffer, size);
    }
    default:
        return GC_ERR_NOT_IMPLEMENTED;
    }
}

int32_t CheckStackEntry(const PORT_REGISTER_STACK_ENTRY& entry)
{
    return entry.pBuffer ? 0 : GC_ERR_INVALID_PARAMETER;
}

int32_t ReadOwnPortStacked(PORT_REGISTER_STACK_ENTRY* entries, size_t* count, llk::cRegistery* own,
                           const AgentEntries* agent)
{
    // *count is both input and output: the number of entries is saved before it is zeroed, so an
    // early failure reports none served.
    const size_t n = *count;
    *count = 0;
    if (n == 0)
        return GC_ERR_INVALID_PARAMETER;
    bool anyModuleRegister = false;
    for (size_t i = 0; i < n; ++i)
        anyModuleRegister |= entries[i].Address >= kModuleRegisters;
    int32_t result = 0;
    if (anyModuleRegister) {
        // Both a null pointer and an empty function mean no agent. Only the module registers fail
        // then: a readable entry at 0x100 beside one at 0xF0000010 still leaves *count at 1, with
        // GC_ERR_NOT_AVAILABLE returned.
        if (!agent || !*agent) {
            result = GC_ERR_NOT_AVAILABLE;
        } else {
            size_t served = 0;
            result = (*agent)(entries, n, &served);
            *count += served;
        }
    }
    // Runs after the agent, so a failure here replaces the agent's result, while a success leaves
    // an earlier failure standing.
    for (size_t i = 0; i < n; ++i) {
        const PORT_REGISTER_STACK_ENTRY& e = entries[i];
        if (e.Address >= kModuleRegisters)
            continue;
        // The entry's size is the caller's: a short read is a failure, never a new size.
        uint64_t length = e.Size;
        int32_t r = CheckStackEntry(e);
        if (r == 0)
            r = own ? int32_t(own->Read(e.Address, e.pBuffer, &length)) : int32_t(llk::kInvalidArgument);
        if (r == 0)
            ++*count;
        else
            result = r;
    }
    return result;
}

int32_t WriteOwnPortStacked(PORT_REGISTER_STACK_ENTRY* entries, size_t* count, const AgentEntries* agent)
{
    const size_t n = *count;
    *count = 0;
    if (n == 0)
        return GC_ERR_INVALID_PARAMETER;
    if (!agent || !*agent)
        return GC_ERR_NOT_AVAILABLE;
    size_t served = 0;
    const int32_t result = (*agent)(entries, n, &served);
    *count = served;
    return result;
}

int32_t SingleAccess(const std::function<int32_t(PORT_REGISTER_STACK_ENTRY*, size_t*)>& stacked,
                     uint64_t address, void* buffer, size_t* size)
{
    // The entry holds a copy of *size, so the caller's value cannot change through it.
    PORT_REGISTER_STACK_ENTRY entry{address, buffer, *size};
    size_t count = 1;
    return stacked(&entry, &count);
}

int32_t ServeAgentEntries(PORT_REGISTER_STACK_ENTRY* entries, size_t count, bool write, llk::cRegistery* map,
                          size_t* served)
{
    *served = 0;
    int32_t result = 0;
    for (size_t i = 0; i < count; ++i) {
        const PORT_REGISTER_STACK_ENTRY& e = entries[i];
        if (!write && e.Address < kModuleRegisters)
            continue; // the module's own map serves it
        int32_t r = CheckStackEntry(e);
        // An empty write is neither counted nor a failure, so *served can be below count with
        // result 0. The buffer check comes first: a null buffer fails even at size 0.
        if (r == 0 && write && e.Size == 0)
            continue;
        // 0xF0000000 is offset 0 of the agent's map; below it (writes) and
        // above 32 bits nothing is the agent's.
        const bool inside = e.Address >= kModuleRegisters && e.Address <= 0xFFFFFFFFu;
        uint64_t length = e.Size;
        // The range test must precede the subtraction, which would wrap for a write below
        // kModuleRegisters. Address 0xF0000010 becomes offset 0x10.
        if (r == 0)
            r = !inside ? int32_t(llk::kOutsideMap)
                : write ? int32_t(map->Write(e.Address - kModuleRegisters, e.pBuffer, &length))
                        : int32_t(map->Read(e.Address - kModuleRegisters, e.pBuffer, &length));
        if (r == 0)
            ++*served;
        else
            result = r;
    }
    return result;
}

} // namespace gige
