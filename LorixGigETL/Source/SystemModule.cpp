#include "SystemModule.h"

#include "InfoCopy.h"
#include "ModuleDescriptions.h"
#include "Producer.h"

#include <cstring>

namespace gige {

namespace {

constexpr const char* kVendor = "Norvane";
constexpr const char* kModel = "GigETL";
constexpr const char* kVersion = "1.9.2";
constexpr const char* kFileName = "LorixGigETL.cti";
constexpr const char* kDisplayName = "KPX GigE Transport Layer";
constexpr uint64_t kDescriptionAddress = 0x698;

enum ModuleRegister : uint64_t {
    kVendorText = 0x000,
    kModelText = 0x040,
    kIdPath = 0x080,
    kDisplayText = 0x180,
    kVersionText = 0x280,
    kPathText = 0x290,
    kGenTLMajor = 0x690,
    kGenTLMinor = 0x694,
};

llk::cRegistery::tRange gRanges[] = {
    {kVendorText, 64}, {kModelText, 64}, {kIdPath, 256},   {kDisplayText, 256},      {kVersionText, 16},
    {kPathText, 1024}, {kGenTLMajor, 4}, {kGenTLMinor, 4}, {kDescriptionAddress, 0},
};

void CopyText(const char* text, size_t rangeSize, uint64_t offset, void* buffer, uint64_t length)
{
    const size_t n = std::strlen(text) + 1;
    CopyRegister(text, n < rangeSize ? n : rangeSize, offset, buffer, length);
}

} // namespace

const OwnPort& cSystem::Port()
{
    static const OwnPort port({kFileName, kModel, "TLSystem", "TLPort"}, kDescriptionAddress,
                              SystemDescription().size());
    return port;
}

void cSystem::Dispose()
{
    Stop();
    Release();
}

cSystem* cSystem::New()
{
    return llk::tFactory::Make<cSystem>();
}

uint32_t cSystem::Init()
{
    gRanges[8].length = SystemDescription().size() + 1;
    agent_ = llk::gige::Ref<cSystemAgent>::Share(cSystemAgent::New());
    registers_ = llk::gige::Ref<llk::cRegistery>::Share(
        llk::cRegistery::New(gRanges, uint32_t(sizeof gRanges / sizeof gRanges[0]), this));
    return agent_ && registers_ ? 0 : 2;
}

int32_t cSystem::Start()
{
    if (uint32_t r = agent_->Start())
        return int32_t(r);
    return agent_->WaitStarted(0);
}

void cSystem::Stop()
{
    if (agent_->RequestStop() == 0)
        agent_->Join(0);
}

int32_t cSystem::UpdateInterfaceList(bool8_t* changed)
{
    bool8_t flag = 0;
    const int32_t r = CallAgent(agent_.get(), kReqPublish, 0, &flag);
    if (changed)
        *changed = flag;
    return r;
}

int32_t cSystem::GetNumInterfaces(uint32_t* count)
{
    return CallAgent(agent_.get(), kReqCount, 0, count);
}

int32_t cSystem::GetInterfaceID(uint32_t index, char* buffer, size_t* size)
{
    InterfaceIdParams p{index, buffer, size};
    return CallAgent(agent_.get(), kReqQuery, 10, &p);
}

int32_t cSystem::GetInterfaceInfo(const char* id, INTERFACE_INFO_CMD command, INFO_DATATYPE* type,
                                  void* buffer, size_t* size)
{
    InterfaceInfoParams p{id, command, buffer, size, type};
    return CallAgent(agent_.get(), kReqQuery, 11, &p, 240);
}

int32_t cSystem::GetID(char* buffer, size_t* size)
{
    return CopyInfoText(kFileName, nullptr, buffer, size);
}

int32_t cSystem::GetPortInfo(int32_t, PORT_INFO_CMD command, INFO_DATATYPE* type, void* buffer, size_t* size)
{
    return Port().GetPortInfo(command, type, buffer, size);
}

int32_t cSystem::GetPortURL(int32_t, char* buffer, size_t* size)
{
    return Port().GetPortURL(buffer, size);
}

int32_t cSystem::GetNumPortURLs(int32_t, uint32_t* count)
{
    return Port().GetNumPortURLs(count);
}

int32_t cSystem::GetPortURLInfo(int32_t, uint32_t index, URL_INFO_CMD command, INFO_DATATYPE* type,
                                void* buffer, size_t* size)
{
    return Port().GetPortURLInfo(index, command, type, buffer, size);
}

int32_t cSystem::ReadPort(int32_t selector, uint64_t address, void* buffer, size_t* size)
{
    return ReadOne(*this, selector, address, buffer, size);
}

int32_t cSystem::WritePort(int32_t selector, uint64_t address, const void* buffer, size_t* size)
{
    return WriteOne(*this, selector, address, buffer, size);
}

int32_t cSystem::ReadPortStacked(int32_t, PORT_REGISTER_STACK_ENTRY* entries, size_t* count)
{
    return ReadModulePortStacked(registers_.get(), agent_.get(), entries, count);
}

int32_t cSystem::WritePortStacked(int32_t, PORT_REGISTER_STACK_ENTRY* entries, size_t* count)
{
    return WriteModulePortStacked(agent_.get(), entries, count);
}

int32_t cSystem::RegisterEvent(EVENT_TYPE type, llk::gige::cDescriptorMailbox* mailbox, EventRecord*)
{
    return CallAgent(agent_.get(), kReqRegisterEvent, type, mailbox);
}

int32_t cSystem::UnregisterEvent(EVENT_TYPE type)
{
    return CallAgent(agent_.get(), kReqUnregisterEvent, type, nullptr);
}

int32_t cSystem::GetEventInfo(EVENT_TYPE type, EVENT_INFO_CMD command, INFO_DATATYPE* infoType, void* buffer,
                              size_t* size)
{
    EventInfoParams p{command, infoType, buffer, size};
    return CallAgent(agent_.get(), kReqEventInfo, type, &p, 240);
}

uint32_t cSystem::ReadRange(uint64_t start, uint64_t offset, void* buffer, uint64_t length)
{
    if (!buffer)
        return 12;
    switch (start) {
    case kVendorText:
        CopyText(kVendor, 64, offset, buffer, length);
        return 0;
    case kModelText:
        CopyText(kModel, 64, offset, buffer, length);
        return 0;
    case kDisplayText:
        CopyText(kDisplayName, 256, offset, buffer, length);
        return 0;
    case kVersionText:
        CopyText(kVersion, 16, offset, buffer, length);
        return 0;
    case kIdPath:
    case kPathText: {
        const std::string path = Producer::ModulePath();
        if (path.empty())
            return MapCode(GC_ERR_ERROR);
        CopyText(path.c_str(), start == kIdPath ? 256 : 1024, offset, buffer, length);
        return 0;
    }
    case kGenTLMajor:
    case kGenTLMinor: {
        const uint32_t v = start == kGenTLMajor ? 1 : 5;
        CopyRegister(&v, 4, offset, buffer, length);
        return 0;
    }
    case kDescriptionAddress: {
        const std::string& text = SystemDescription();
        CopyRegister(text.data(), text.size(), offset, buffer, length);
        return 0;
    }
    default:
        return 21;
    }
}

uint32_t cSystem::WriteRange(uint64_t, uint64_t, const void*, uint64_t)
{
    return MapCode(GC_ERR_ACCESS_DENIED);
}

int32_t ReadOne(pModule& module, int32_t selector, uint64_t address, void* buffer, size_t* size)
{
    PORT_REGISTER_STACK_ENTRY entry{address, buffer, *size};
    size_t count = 1;
    const int32_t r = module.ReadPortStacked(selector, &entry, &count);
    if (r == 0)
        *size = entry.Size;
    return r;
}

int32_t WriteOne(pModule& module, int32_t selector, uint64_t address, const void* buffer, size_t* size)
{
    PORT_REGISTER_STACK_ENTRY entry{address, const_cast<void*>(buffer), *size};
    size_t count = 1;
    const int32_t r = module.WritePortStacked(selector, &entry, &count);
    if (r == 0)
        *size = entry.Size;
    return r;
}

} // namespace gige
