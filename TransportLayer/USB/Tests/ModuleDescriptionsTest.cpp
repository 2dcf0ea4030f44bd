// The built-in descriptions served from a port laid out as the modules lay
// theirs out, read back, hashed, checked against the register map and loaded
// into the project's node engine.
#include "KPX/TransportLayer/Base/BasicPort.h"
#include "KPX/TransportLayer/Base/BufferInfo.h"
#include "KPX/TransportLayer/Base/DescriptionLocation.h"
#include "KPX/TransportLayer/Base/GenericRegister.h"
#include "KPX/TransportLayer/Base/RegisterXMLDescription.h"
#include "KPX/TransportLayer/Base/RemoteDevice.h"
#include "KPX/TransportLayer/Base/StringInfo.h"
#include "KPX/TransportLayer/Base/StringRegister.h"
#include "KPX/TransportLayer/USB/ModuleDescriptions.h"
#include "KPX/TransportLayer/USB/ModuleRegisterMap.h"
#include "KPX/TransportLayer/USB/XMLFile.h"
#include "KPX/Tools/BasicLockable.h"

#include "GikNode.h"
#include "GikPort.h"
#include "GikRuntime.h"
#include "GikValue.h"

#include <gtest/gtest.h>
#include <llk/AutoreleasePool.h>
#include <llk/ObjectList.h>
#include <tinyxml.h>

#include <boost/format.hpp>

#include <cstring>
#include <map>
#include <string>
#include <vector>

using namespace KPX::TransportLayer::Base;
using namespace KPX::TransportLayer::USB;
using KPX::Tools::Version;

namespace {

// Serves each built-in module description from a port filled with that module's registers and
// checks that text, registers and node engine agree. A table of four modules drives both tests:
// the first looks at the raw text, the second builds a fresh port, adds registers and description,
// initializes it and reads the text back through its URL. The bytes read back, not the built-in
// ones, then go to the XML check and to the node engine. The engine reaches the same port through
// an adapter, so a feature read ends in a register holding the value chosen for its node name.
class ModulePort : public KPX::Tools::BasicLockable<BasicPort<RemoteDevice>>
{
};

// Values that make every feature available: one interface, device and
// stream, both inquiry bits, a payload of 1000 bytes aligned to 512.
std::uint64_t ValueFor(const std::string& node)
{
    static const std::map<std::string, std::uint64_t> values = {
        {"InterfaceCount", 1}, {"InterfaceListUpdatedReg", 1}, {"DeviceCount", 1}, {"DeviceListUpdatedReg", 1},
        {"StreamCount", 1}, {"InquiryReg", 3}, {"DeviceAccessStatusReg", 1}, {"PayloadSizeReg", 1000},
        {"StreamPayloadSizeAlignmentReg", 512}, {"StreamPayloadSizeModeReg", 2}, {"ManualStreamPayloadSizeReg", 2048},
        {"StreamStopTimeoutReg", 1000}, {"MaxDriverBuffersCountReg", 16}, {"MaxDriverBuffersCountImplReg", 1},
        {"GenTLVersionMajor", 1}, {"GenTLVersionMinor", 5}};
    // A node missing from the table reads as 0, so a new register that gates a feature needs an
    // entry here or the feature counts drop.
    const auto found = values.find(node);
    return found == values.end() ? 0 : found->second;
}

void FillPort(ModulePort& port, const ModuleRegisterMap& map)
{
    for (std::size_t i = 0; i < map.count; ++i) {
        const ModuleRegisterSlot& slot = map.slots[i];
        // The access value is 3 for a writable slot and 1 for a read-only one.
        const std::int32_t access = slot.writable ? 3 : 1;
        boost::shared_ptr<Register> reg;
        if (slot.text)
            reg.reset(new StringRegister(slot.address, slot.length, slot.node, access));
        else if (slot.length == 8)
            reg.reset(new GenericRegister<unsigned long>(slot.address, ValueFor(slot.node), access));
        else
            reg.reset(new GenericRegister<unsigned int>(slot.address, unsigned(ValueFor(slot.node)), access));
        port.AddRegister(reg);
    }
}

// A node-engine port over a producer port.
class EnginePort : public gik::pPort
{
public:
    // The adapter keeps the plain pointer and does not own the port, so the port must outlive the
    // runtime it is added to.
    static EnginePort* New(Port* port)
    {
        auto* engine = new EnginePort;
        engine->port_ = port;
        return gik::FinishNew(engine, gik::kOK);
    }
    bool IsWritable() override { return true; }
    uint32_t Read(uint64_t address, uint64_t length, void* buffer, uint64_t* transferred) override
    {
        return Access(transferred, length, [&](std::size_t* size) { port_->Read(address, buffer, size); });
    }
    uint32_t Write(uint64_t address, uint64_t length, const void* buffer, uint64_t* transferred) override
    {
        return Access(transferred, length, [&](std::size_t* size) { port_->Write(address, buffer, size); });
    }

private:
    template <class F>
    uint32_t Access(uint64_t* transferred, uint64_t length, F access)
    {
        // The size goes in as the length asked for and comes back as whatever the port call leaves
        // in it, which is what the engine is told was transferred.
        std::size_t size = std::size_t(length);
        uint32_t result = 0;
        try {
            access(&size);
        } catch (const Exception& e) {
            // Producer exceptions stop here and become a result with the sign turned: an error
            // code of -1005 returns 1005. An exception of another type passes through.
            result = uint32_t(-e.GetErrorCode());
        }
        // The engine may pass no counter; after an error the count is 0, whatever the port left in
        // the size.
        if (transferred)
            *transferred = result == 0 ? size : 0;
        return result;
    }

    Port* port_ = nullptr;
};

struct ModuleCase
{
    const char* prefix;
    // A function rather than the text itself, so that filling the table calls nothing and each
    // test fetches the description when it runs.
    BuiltInDescription (*text)();
    ModuleRegisterMap map;
    Version fileVersion;
    // Command nodes are not counted. Changing a value in ValueFor or adding a feature to a
    // description can change this number.
    int featuresRead; // with the values of ValueFor, every feature is available
};

const ModuleCase kModules[] = {
    {"Lorix_System", SystemDescription, kSystemRegisterMap, Version(1, 0, 0), 16},
    {"Lorix_Interface", InterfaceDescription, kInterfaceRegisterMap, Version(1, 0, 0), 13},
    {"Lorix_Device", DeviceDescription, kDeviceRegisterMap, Version(1, 0, 0), 10},
    {"Lorix_DataStream", DataStreamDescription, kDataStreamRegisterMap, Version(1, 0, 1), 12},
};

std::vector<std::uint8_t> InfoBytes(const Info& info)
{
    std::vector<std::uint8_t> out(info.GetSize());
    std::size_t size = out.size();
    info.GetData(out.data(), &size);
    return out;
}

std::uint64_t Number(const char* text)
{
    // Base 0 takes the notation from the text, so "0x10000" and "65536" give the same address.
    return std::strtoull(text, nullptr, 0);
}

// Every register node names the module's port and lies on a slot of the map
// at its address, as long at least, of its kind and access; every slot is used.
void CheckRegisterNodes(const std::vector<char>& text, const ModuleRegisterMap& map)
{
    TiXmlDocument document;
    // Parse takes no length and relies on the zero byte at the end of the text.
    document.Parse(text.data());
    ASSERT_FALSE(document.Error());
    std::vector<bool> used(map.count, false);
    // Only direct children of the root are visited; a register nested deeper would leave its slot
    // unused and fail the last loop.
    for (const TiXmlElement* node = document.RootElement()->FirstChildElement(); node;
         node = node->NextSiblingElement()) {
        const std::string kind = node->ValueStr();
        if (kind != "IntReg" && kind != "StringReg" && kind != "StructReg")
            continue;
        // A StructReg has no name of its own, since its entries carry the names, so its Comment
        // has to match the slot's node.
        const char* name = node->Attribute(kind == "StructReg" ? "Comment" : "Name");
        ASSERT_TRUE(name != nullptr);
        SCOPED_TRACE(name);
        // Checked fatally because the lines below follow these child elements without looking for
        // null.
        ASSERT_TRUE(node->FirstChildElement("pPort") && node->FirstChildElement("Address") &&
                    node->FirstChildElement("Length") && node->FirstChildElement("AccessMode"));
        EXPECT_STREQ(map.portName, node->FirstChildElement("pPort")->GetText());
        const std::uint64_t address = Number(node->FirstChildElement("Address")->GetText());
        const std::uint64_t length = Number(node->FirstChildElement("Length")->GetText());
        bool found = false;
        // The search goes on after a match, so two slots sharing an address would both be compared
        // with this node.
        for (std::size_t i = 0; i < map.count; ++i) {
            const ModuleRegisterSlot& slot = map.slots[i];
            if (slot.address != address)
                continue;
            found = true;
            used[i] = true;
            EXPECT_STREQ(slot.node, name);
            EXPECT_GE(slot.length, length);
            EXPECT_EQ(slot.text, kind == "StringReg");
            EXPECT_EQ(slot.writable, std::string(node->FirstChildElement("AccessMode")->GetText()) == "RW");
            EXPECT_EQ(0u, address % 0x10000);
        }
        EXPECT_TRUE(found) << std::hex << address;
        if (kind == "IntReg") {
            EXPECT_STREQ("Unsigned", node->FirstChildElement("Sign")->GetText());
            EXPECT_STREQ("LittleEndian", node->FirstChildElement("Endianess")->GetText());
        }
    }
    for (std::size_t i = 0; i < map.count; ++i)
        EXPECT_TRUE(used[i]) << map.slots[i].node;
}

// Loads the text into the node engine over the port; the number of features
// read, every available and readable one without an error.
int ReadEveryFeature(const std::vector<char>& text, const char* portName, Port& port,
                     std::map<std::string, std::int64_t>* integers)
{
    // Declared first so that it is destroyed last, after the runtime has been released.
    llk::cAutoreleasePool pool;
    gik::cRuntime* runtime = gik::Retained(gik::cRuntime::New(true));
    // The fatal assertions of googletest need a function returning void, so this one records the
    // failure and returns 0 by hand.
    EXPECT_NE(runtime, nullptr);
    if (!runtime)
        return 0;
    EXPECT_EQ(runtime->Prepare(), gik::kOK);
    EXPECT_EQ(runtime->Load(text.data(), false, nullptr, false), gik::kOK) << portName;
    // The port is attached under the name the register nodes refer to, after loading and before
    // Finalize; features are read only after that.
    EXPECT_EQ(runtime->AddPort(portName, EnginePort::New(&port)), gik::kOK);
    EXPECT_EQ(runtime->Finalize(), gik::kOK) << portName;
    int read = 0;
    llk::cObjectList* features = runtime->GetFeatures();
    for (uint32_t i = 0; features && i < features->Count(); ++i) {
        auto* node = static_cast<gik::pNode*>(features->ObjectAt(i));
        if (std::string(node->ClassName()).find("Command") != std::string::npos)
            continue;
        // Skipping is silent here; the caller notices through the count, for example 15 read where
        // 16 are expected.
        if (!node->IsAvailable(runtime) || !node->IsReadable(runtime))
            continue;
        gik::cValue* value = nullptr;
        EXPECT_EQ(node->GetValue(runtime, &value, nullptr), gik::kOK) << portName << " " << node->NameText();
        ++read;
    }
    // An entry whose node is absent or unreadable keeps the value the caller put in.
    for (auto& entry : *integers) {
        gik::pNode* node = runtime->FindNode(entry.first.c_str(), false);
        gik::cValue* value = nullptr;
        if (node && node->GetValue(runtime, &value, nullptr) == gik::kOK && value)
            entry.second = value->GetInt64();
    }
    gik::ReleaseSlot(runtime);
    return read;
}

} // namespace

TEST(ModuleDescriptions, BuiltInTextsCarryTheirVersionsAndEndInAZeroByte)
{
    for (const ModuleCase& module : kModules) {
        SCOPED_TRACE(module.prefix);
        const BuiltInDescription text = module.text();
        // Equality means that the only zero byte is the last one, as an earlier one would shorten
        // strlen. It is fatal because the checks below rely on the size.
        ASSERT_EQ(std::strlen(text.text) + 1, text.size);
        const boost::shared_ptr<XMLFile> file = XMLFile::Create(text.text, text.size);
        EXPECT_EQ(Version(1, 0, 1), file->GetSchemaVersion());
        EXPECT_EQ(module.fileVersion, file->GetFileVersion());
        EXPECT_EQ("FF107858-6E9E-423D-B2FB-2C3E42D3B44D", file->GetProductGUID());
        EXPECT_EQ(text.size, file->GetData()->size());
        EXPECT_FALSE(file->HasFileName());
        // Lines end in carriage return and line feed.
        EXPECT_EQ(std::string("\r\n", 3), std::string(text.text + text.size - 3, 3));
        // With a carriage return after the XML declaration this sequence cannot occur; a bare line
        // feed there would match.
        EXPECT_EQ(std::string::npos, std::string(text.text).find("?>\n"));
    }
}

TEST(ModuleDescriptions, ServedAt0x10000WithTheirDigestAndEveryRegisterInTheMap)
{
    for (const ModuleCase& module : kModules) {
        SCOPED_TRACE(module.prefix);
        const BuiltInDescription text = module.text();
        const boost::shared_ptr<XMLFile> file = XMLFile::Create(text.text, text.size);
        const std::string fileName =
            (boost::format("%1%_%2%.xml") % module.prefix % file->GetFileVersion().ToString('_', 0)).str();
        ModulePort port;
        FillPort(port, module.map);
        // Registers and description are both added before Initialize, and the port is queried only
        // afterwards.
        port.AddXMLDescription(boost::shared_ptr<const XMLDescription>(
            new RegisterXMLDescription(fileName, kModuleDescriptionAddress, file->GetData(),
                                       file->GetSchemaVersion(), file->GetFileVersion())));
        port.Initialize();

        // Address and size are hexadecimal without a prefix: a text of 6699 bytes gives
        // "10000;1A2B".
        const std::string url =
            (boost::format("local:%1%;10000;%2$X?SchemaVersion=1.0.1") % fileName % text.size).str();
        EXPECT_EQ(std::vector<std::string>{url}, port.GetPortURLs());
        const std::uint64_t address =
            boost::dynamic_pointer_cast<const UInt64Info>(port.GetPortURLInfo(0, URL_INFO_FILE_REGISTER_ADDRESS))
                ->GetValue();
        const std::size_t size =
            boost::dynamic_pointer_cast<const SizeTInfo>(port.GetPortURLInfo(0, URL_INFO_FILE_SIZE))->GetValue();
        EXPECT_EQ(0x10000u, address);
        std::vector<char> read(size);
        // Holds the buffer's capacity going in and the number of bytes read coming out.
        std::size_t moved = size;
        port.Read(address, read.data(), &moved);
        ASSERT_EQ(size, moved);
        EXPECT_EQ(std::vector<char>(text.text, text.text + text.size), read);
        // The digest covers the whole size, including the closing zero byte, just as the served
        // file does.
        const std::vector<unsigned char> digest = SHA1Digest(text.text, text.size);
        EXPECT_EQ(std::vector<std::uint8_t>(digest.begin(), digest.end()),
                  InfoBytes(*port.GetPortURLInfo(0, URL_INFO_FILE_SHA1_HASH)));

        // A fatal failure inside the helper only leaves the helper; the wrapper makes it end this
        // test too.
        ASSERT_NO_FATAL_FAILURE(CheckRegisterNodes(read, module.map));
        // Starting at -1 keeps a node that was never read apart from one that reads 0.
        std::map<std::string, std::int64_t> integers = {{"PayloadSizeRegAligned", -1}};
        EXPECT_EQ(module.featuresRead, ReadEveryFeature(read, module.map.portName, port, &integers));
        // Comparing the slot tables picks out the data stream module. Its payload of 1000 is
        // rounded up to a multiple of 512: one block is too small, two make 1024.
        if (module.map.slots == kDataStreamRegisters) {
            EXPECT_EQ(1024, integers["PayloadSizeRegAligned"]);
        }
    }
}
