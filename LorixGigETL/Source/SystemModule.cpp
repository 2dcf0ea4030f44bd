/*
 * Answers register reads from constants, the module's path and the description text on the calling
 * thread, and turns interface queries into requests to the agent. Init makes the agent and then a
 * register map over gRanges with this object as delegate, so ReadRange is keyed by the same start
 * addresses as that table. A new register therefore needs both a table entry and a case in
 * ReadRange.
 */
#include "SystemModule.h"

#include "InfoCopy.h"
#include "ModuleDescriptions.h"
#include "OwnPort.h"
#include "Producer.h"

#include <cstring>

namespace gige {

namespace {

constexpr const char* kVendor = "Norvane";
constexpr const char* kModel = "GigETL";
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

// The terminator is counted, so "GigETL" offers 7 bytes of its 64-byte range. A text that fills
// its range is cut without one: a 300-character path gives the 256-byte range its first 256
// characters.
void CopyText(const char* text, size_t rangeSize, uint64_t offset, void* buffer, uint64_t length)
{
    const size_t n = std::strlen(text) + 1;
    CopyRegister(text, n < rangeSize ? n : rangeSize, offset, buffer, length);
}

} // namespace

const OwnPort& cSystem::Port()
{
    static const OwnPort port(
        [] {
            OwnPortTexts texts{kFileName, kModel, "TLSystem", "TLPort"};
            texts.schemaMinor = 5;
            return texts;
        }(),
        kDescriptionAddress, SystemDescription().size());
    return port;
}

cSystem* cSystem::New()
{
    return llk::tFactory::Make<cSystem>();
}

uint32_t cSystem::Init()
{
    // Index 8 is the description entry, left at length 0 in the table. Its length must be set
    // before the map is built from the table below, and the index must follow if entries are added
    // ahead of it.
    gRanges[8].length = SystemDescription().size() + 1;
    agent_ = llk::gige::Ref<cSystemAgent>::Share(cSystemAgent::New());
    registers_ = llk::gige::Ref<llk::cRegistery>::Share(
        llk::cRegistery::New(gRanges, uint32_t(sizeof gRanges / sizeof gRanges[0]), this));
    return agent_ && registers_ ? 0 : 2;
}

int32_t cSystem::UpdateInterfaceList(bool8_t* changed)
{
    // The agent gets a local flag because the caller may pass null. A non-null changed is written
    // even when the call fails, with 0 unless the agent set the flag.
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
    // The parameters live on this stack frame, so the agent may use them only until CallAgent
    // returns.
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
        CopyText(kProducerVersion, 16, offset, buffer, length);
        return 0;
    case kIdPath:
    case kPathText: {
        // Both registers hold the same path and differ only in where it is cut, 256 or 1024 bytes.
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

} // namespace gige
