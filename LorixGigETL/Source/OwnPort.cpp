#include "OwnPort.h"

#include "Global.h"
#include "InfoCopy.h"

#include <cstdio>
#include <cstring>

namespace gige {

std::string OwnPortURL(const OwnPortDescription& d)
{
    char text[256];
    std::snprintf(text, sizeof text, "local:%s_%s.xml;%8X;%X", d.portName, d.version, unsigned(d.address),
                  unsigned(d.length));
    return text;
}

int32_t GetOwnPortURL(const OwnPortDescription& d, char* buffer, size_t* size)
{
    const size_t needed =
        std::strlen("local:%s_%s.xml;%8X;%X") + std::strlen(d.portName) + std::strlen(d.version) + 9;
    if (!buffer) {
        *size = needed;
        return 0;
    }
    if (*size < needed)
        return GC_ERR_INVALID_PARAMETER;
    const std::string url = OwnPortURL(d);
    std::memset(buffer, 0, needed);
    std::memcpy(buffer, url.c_str(), url.size() < needed ? url.size() : needed - 1);
    *size = needed;
    return 0;
}

namespace {

int32_t CopyFixed(const void* value, size_t length, INFO_DATATYPE valueType, INFO_DATATYPE* type,
                  void* buffer, size_t* size)
{
    if (type)
        *type = valueType;
    if (!buffer) {
        *size = length;
        return 0;
    }
    if (*size < length) {
        *size = length;
        return GC_ERR_BUFFER_TOO_SMALL;
    }
    std::memcpy(buffer, value, length);
    return 0;
}

} // namespace

int32_t GetOwnPortURLInfo(const OwnPortDescription& d, uint32_t index, URL_INFO_CMD command,
                          INFO_DATATYPE* type, void* buffer, size_t* size)
{
    if (index != 0)
        return GC_ERR_INVALID_INDEX;
    int32_t number = 0;
    switch (int32_t(command)) {
    case URL_INFO_URL: {
        const std::string url = OwnPortURL(d);
        if (type)
            *type = INFO_DATATYPE_STRING;
        if (!buffer) {
            *size = url.size() + 1;
            return 0;
        }
        if (*size < url.size() + 1) {
            *size = url.size() + 1;
            return GC_ERR_BUFFER_TOO_SMALL;
        }
        std::memcpy(buffer, url.c_str(), url.size() + 1);
        *size = url.size() + 1;
        return 0;
    }
    case URL_INFO_SCHEMA_VER_MAJOR:
        number = 1;
        break;
    case URL_INFO_SCHEMA_VER_MINOR:
        number = d.schemaMinor;
        break;
    case URL_INFO_FILE_VER_MAJOR:
        number = 1;
        break;
    case URL_INFO_FILE_VER_MINOR:
        number = 9;
        break;
    case URL_INFO_FILE_VER_SUBMINOR:
        number = 0;
        break;
    case URL_INFO_FILENAME: {
        const std::string name = std::string(d.portName) + "_" + d.version + ".xml";
        return CopyFixed(name.c_str(), name.size() + 1, INFO_DATATYPE_STRING, type, buffer, size);
    }
    case 1001: {
        const uint64_t address = d.address;
        return CopyFixed(&address, 8, INFO_DATATYPE_UINT64, type, buffer, size);
    }
    case 1002: {
        const size_t length = d.length;
        return CopyFixed(&length, sizeof length, INFO_DATATYPE_SIZET, type, buffer, size);
    }
    case 1003: {
        const bool8_t no = 0;
        return CopyFixed(&no, 1, INFO_DATATYPE_BOOL8, type, buffer, size);
    }
    default:
        return GC_ERR_NOT_IMPLEMENTED;
    }
    return CopyFixed(&number, 4, INFO_DATATYPE_INT32, type, buffer, size);
}

int32_t GetOwnPortInfo(const OwnPortTexts& t, PORT_INFO_CMD command, INFO_DATATYPE* type, void* buffer,
                       size_t* size, int32_t unknownCommand)
{
    const char* text = nullptr;
    switch (int32_t(command)) {
    case PORT_INFO_ID:
        text = t.id;
        break;
    case PORT_INFO_VENDOR:
        text = t.vendor;
        break;
    case PORT_INFO_MODEL:
        text = t.model;
        break;
    case PORT_INFO_TLTYPE:
        text = t.tlType;
        break;
    case PORT_INFO_MODULE:
        text = t.module;
        break;
    case PORT_INFO_VERSION:
        text = t.version;
        break;
    case PORT_INFO_PORTNAME:
        text = t.portName;
        break;
    case PORT_INFO_LITTLE_ENDIAN:
    case PORT_INFO_ACCESS_READ:
    case PORT_INFO_ACCESS_WRITE:
    case PORT_INFO_BIG_ENDIAN:
    case PORT_INFO_ACCESS_NA:
    case PORT_INFO_ACCESS_NI: {
        const bool8_t yes = command == PORT_INFO_LITTLE_ENDIAN || command == PORT_INFO_ACCESS_READ ||
                            command == PORT_INFO_ACCESS_WRITE;
        return CopyInfoValue(&yes, 1, INFO_DATATYPE_BOOL8, type, buffer, size);
    }
    default:
        return unknownCommand;
    }
    return CopyInfoText(text, type, buffer, size);
}

int32_t CallAgent(llk::gige::pAgent* agent, int32_t tag, int32_t subTag, void* data, uint8_t priority)
{
    if (!agent || !agent->IsAlive())
        return GC_ERR_NOT_AVAILABLE;
    cGlobal* global = cGlobal::Shared();
    auto* request = global ? static_cast<llk::cRequest*>(global->Take("cRequest")) : nullptr;
    if (!request)
        request = llk::cRequest::New();
    if (!request)
        return 2;
    llk::gige::Ref<llk::cRequest> held = llk::gige::Ref<llk::cRequest>::Share(request);
    request->InitWithTags(tag, subTag);
    request->SetData(data);
    const int32_t wait = agent->Request(request, priority, 0);
    const int32_t result = wait == 0 ? int32_t(request->Result()) : wait;
    request->Reset();
    if (global)
        global->Give("cRequest", request);
    return result;
}

int32_t ReadOwnPortStacked(llk::cRegistery* own, llk::gige::pAgent* agent, PORT_REGISTER_STACK_ENTRY* entries,
                           size_t* count)
{
    const size_t total = *count;
    *count = 0;
    if (total == 0)
        return GC_ERR_INVALID_PARAMETER;
    size_t high = 0;
    for (size_t i = 0; i < total; ++i)
        high += entries[i].Address >= kAgentRegisterBase;
    int32_t result = 0;
    if (high) {
        StackParams p{entries, total};
        result = CallAgent(agent, kReqReadStack, 0, &p);
        if (result != GC_ERR_NOT_AVAILABLE)
            *count += p.count;
    }
    for (size_t i = 0; i < total; ++i) {
        PORT_REGISTER_STACK_ENTRY& e = entries[i];
        if (e.Address >= kAgentRegisterBase)
            continue;
        uint64_t length = e.Size;
        const uint32_t r = own->Read(e.Address, e.pBuffer, &length);
        if (r == 0) {
            e.Size = size_t(length);
            ++*count;
        } else {
            result = int32_t(r);
        }
    }
    return result;
}

int32_t WriteOwnPortStacked(llk::gige::pAgent* agent, PORT_REGISTER_STACK_ENTRY* entries, size_t* count)
{
    const size_t total = *count;
    *count = 0;
    if (total == 0)
        return GC_ERR_INVALID_PARAMETER;
    StackParams p{entries, total};
    const int32_t result = CallAgent(agent, kReqWriteStack, 0, &p);
    if (result != GC_ERR_NOT_AVAILABLE)
        *count = p.count;
    return result;
}

int32_t ServeStack(llk::cRegistery* agentMap, StackParams* p, bool write, int32_t belowBase)
{
    if (!p || !p->entries || p->count == 0)
        return 12;
    size_t done = 0;
    int32_t result = 0;
    for (size_t i = 0; i < p->count; ++i) {
        PORT_REGISTER_STACK_ENTRY& e = p->entries[i];
        if (write && e.Size == 0)
            continue;
        if (e.Address < kAgentRegisterBase) {
            if (write)
                result = belowBase;
            continue;
        }
        uint64_t length = e.Size;
        const uint64_t offset = e.Address - kAgentRegisterBase;
        const uint32_t r =
            write ? agentMap->Write(offset, e.pBuffer, &length) : agentMap->Read(offset, e.pBuffer, &length);
        if (r == 0) {
            e.Size = size_t(length);
            ++done;
        } else {
            // An address between the registers is as invalid as one beyond them.
            result = r == 12 && e.pBuffer ? 21 : int32_t(r);
        }
    }
    p->count = done;
    return result;
}

void CopyRegister(const void* value, size_t valueSize, uint64_t offset, void* buffer, uint64_t length)
{
    if (offset >= valueSize || !buffer)
        return;
    const uint64_t n = length < valueSize - offset ? length : valueSize - offset;
    std::memcpy(buffer, static_cast<const uint8_t*>(value) + offset, size_t(n));
}

} // namespace gige
