/*
 * Turns GenTL interface operations into requests to the agent thread and answers identity
 * questions itself. A device operation packs its arguments and output pointers into a struct on
 * the caller's stack and hands its address to CallAgent, whose result is returned as it is. The
 * outputs therefore have to stay valid until that call comes back. The adapter name kept at
 * creation serves the info texts, the ID comparison and the ID registers without involving the
 * agent.
 */
#include "InterfaceModule.h"

#include "InfoCopy.h"
#include "ModuleDescriptions.h"
#include "ProducerSettings.h"
#include "SystemModule.h"

#include <arpa/inet.h>
#include <cstring>
#include <llk/NetInterfaces.h>

namespace gige {

namespace {

constexpr uint64_t kDescriptionAddress = 0x200;

// The last length is unknown until the description can be measured, so the table is writable and
// New fills it in before building the register map. The table is shared by all interfaces.
llk::cRegistery::tRange gRanges[] = {{0x000, 256}, {0x100, 256}, {kDescriptionAddress, 0}};

} // namespace

cInterface* cInterface::New(const char* adapterName, uint32_t modeWord, llk::cXMLBundle* settings,
                            int32_t* code)
{
    // Kept outside the initialiser because the factory hands back just a pointer; the reason for a
    // null result reaches the caller through this variable.
    int32_t failure = 0;
    cInterface* module = llk::tFactory::Make<cInterface>([&](cInterface* m) -> uint32_t {
        uint32_t address = 0;
        if (!adapterName || llk::AddressForName(&address, adapterName) != 0) {
            failure = 5;
            return 5;
        }
        m->id_ = adapterName;
        m->port_ =
            std::make_unique<OwnPort>(OwnPortTexts{adapterName, "Hosted", "TLInterface", "InterfacePort"},
                                      kDescriptionAddress, InterfaceDescription().size());
        uint32_t mode = kModeAuto;
        switch (DefaultDiscovery(settings, modeWord)) {
        case DiscoveryMode::kOff:
            mode = kModeOff;
            break;
        case DiscoveryMode::kOnce:
            mode = kModeOnce;
            break;
        case DiscoveryMode::kAuto:
            mode = kModeAuto;
            break;
        }
        m->agent_ = llk::gige::Ref<cInterfaceAgent>::Share(
            cInterfaceAgent::New(address, mode, GetFlag(settings, "Settings/AllowAllVendors"),
                                 GetFlag(settings, "Settings/AllDiscoveryFeatures")));
        // Three spare bytes let a read in whole four-byte words reach the end of the text: a
        // description of 1001 bytes gives a range of 1004, which covers the word at 1000 to 1003.
        gRanges[2].length = InterfaceDescription().size() + 3;
        m->registers_ = llk::gige::Ref<llk::cRegistery>::Share(
            llk::cRegistery::New(gRanges, uint32_t(sizeof gRanges / sizeof gRanges[0]), m));
        failure = m->agent_ && m->registers_ ? 0 : 2;
        return uint32_t(failure);
    });
    if (code)
        *code = failure;
    return module;
}

int32_t cInterface::UpdateDeviceList(bool8_t* changed)
{
    // The agent gets a valid pointer even when the caller passes none, and a caller's flag reads 0
    // if the request fails before setting it.
    bool8_t flag = 0;
    const int32_t r = CallAgent(agent_.get(), kReqPublish, 0, &flag);
    if (changed)
        *changed = flag;
    return r;
}

int32_t cInterface::GetNumDevices(uint32_t* count)
{
    return CallAgent(agent_.get(), kReqCount, 0, count);
}

int32_t cInterface::GetDeviceID(uint32_t index, char* buffer, size_t* size)
{
    DeviceIdParams p{index, buffer, size};
    return CallAgent(agent_.get(), kReqQuery, 10, &p);
}

int32_t cInterface::GetDeviceInfo(const char* id, DEVICE_INFO_CMD command, INFO_DATATYPE* type, void* buffer,
                                  size_t* size)
{
    DeviceInfoParams p{id, command, buffer, size, type};
    return CallAgent(agent_.get(), kReqQuery, 11, &p, 240);
}

int32_t cInterface::GetDeviceDetails(const char* id, tDiscoveredDevice* record, bool listedOnly)
{
    DeviceDetailsParams p{id, record, listedOnly};
    return CallAgent(agent_.get(), kReqQuery, 12, &p);
}

int32_t cInterface::FindDeviceByAddress(const char* id, tDiscoveredDevice* record)
{
    in_addr address{};
    if (!id || inet_pton(AF_INET, id, &address) != 1 || address.s_addr == 0 ||
        address.s_addr == INADDR_BROADCAST)
        return GC_ERR_INVALID_ID;
    return CallAgent(agent_.get(), kReqAddressLookup, int32_t(ntohl(address.s_addr)), record);
}

int32_t cInterface::SetDeviceOpenState(const char* id, bool open, int32_t access, SharedUserDefinedName name,
                                       SharedControlState control)
{
    OpenStateParams p{id, open, access, std::move(name), std::move(control)};
    return CallAgent(agent_.get(), kReqOpenState, 13, &p);
}

int32_t cInterface::GetDeviceState(const char* id, uint8_t* present, uint8_t* reachable)
{
    DeviceStateParams p{id, present, reachable};
    // Both outputs are needed; if either is missing the agent receives null in place of the
    // parameters.
    return CallAgent(agent_.get(), kReqDeviceState, 0, present && reachable ? &p : nullptr);
}

int32_t cInterface::GetInfo(INTERFACE_INFO_CMD command, INFO_DATATYPE* type, void* buffer, size_t* size)
{
    const char* text = nullptr;
    switch (int32_t(command)) {
    case INTERFACE_INFO_ID:
    case INTERFACE_INFO_DISPLAYNAME:
        text = id_.c_str();
        break;
    case INTERFACE_INFO_TLTYPE:
        text = "GEV";
        break;
    case 1000:
    case 1001:
        text = "N/A";
        break;
    default:
        return GC_ERR_NOT_IMPLEMENTED;
    }
    const size_t needed = std::strlen(text) + 1;
    // For ID "eth0" five bytes are needed, so a four-byte buffer gets the size 5 and no text. The
    // size is read here only when there is a buffer.
    if (buffer && *size < needed) {
        *size = needed;
        if (type)
            *type = INFO_DATATYPE_STRING;
        return GC_ERR_BUFFER_TOO_SMALL;
    }
    return CopyInfoText(text, type, buffer, size);
}

int32_t cInterface::CompareID(const char* id)
{
    return id && id_ == id ? 0 : GC_ERR_INVALID_ID;
}

int32_t cInterface::GetID(char* buffer, size_t* size)
{
    return CopyInfoText(id_.c_str(), nullptr, buffer, size);
}

uint32_t cInterface::ReadRange(uint64_t start, uint64_t offset, void* buffer, uint64_t length)
{
    if (!buffer)
        return 12;
    if (start == kDescriptionAddress) {
        const std::string& text = InterfaceDescription();
        CopyRegister(text.data(), text.size(), offset, buffer, length);
        return 0;
    }
    // The ranges at 0x000 and 0x100 both serve the ID with its terminator, limited to the 256
    // bytes of a range.
    CopyRegister(id_.c_str(), std::min<size_t>(id_.size() + 1, 256), offset, buffer, length);
    return 0;
}

} // namespace gige
