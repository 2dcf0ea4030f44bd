// The node engine tests' camera-like description read through the node interface gives the
// values LorixC's engine gives, feature by feature, over the same register contents.
#include "MemoryPort.h"
#include "NodeMapFactory.h"

#include <GikPort.h>
#include <GikRuntime.h>
#include <GikValue.h>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <llk/AutoreleasePool.h>
#include <llk/ObjectList.h>
#include <sstream>

namespace lrx::nodes::test {
namespace {

using namespace GenApi;

// The engine's own port over a copy of the same memory.
class cEnginePort : public gik::pPort
{
public:
    // The vector is copied, so what either side writes later cannot change what the other reads.
    explicit cEnginePort(const std::vector<uint8_t>& memory) : mMemory(memory) {}
    bool IsWritable() override { return true; }
    uint32_t Read(uint64_t address, uint64_t length, void* buffer, uint64_t* transferred) override
    {
        // The address is checked first so that the subtraction cannot wrap. With 0x10000 bytes,
        // address 0xFFFE and length 4, only 2 bytes remain and the access is refused; adding
        // address and length instead could overflow for huge addresses.
        if (address > mMemory.size() || length > mMemory.size() - address)
            return 21;
        std::memcpy(buffer, mMemory.data() + address, length);
        if (transferred != nullptr)
            *transferred = length;
        return 0;
    }
    uint32_t Write(uint64_t address, uint64_t length, const void* buffer, uint64_t* transferred) override
    {
        if (address > mMemory.size() || length > mMemory.size() - address)
            return 21;
        std::memcpy(mMemory.data() + address, buffer, length);
        if (transferred != nullptr)
            *transferred = length;
        return 0;
    }

private:
    std::vector<uint8_t> mMemory;
};

// A file that cannot be opened gives an empty string, not an error, so the caller has to check for
// that.
std::string ReadText(const std::string& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST(CameraParity, EveryFeatureReadsAsTheEngineReadsIt)
{
    const std::string xml = ReadText(std::string(GIK_TESTDATA_DIR) + "/Camera.xml");
    ASSERT_FALSE(xml.empty());
    cMemoryPort port;
    // Fills the memory with small values from 0 to 4 that differ between neighbours: bytes 0 to 4
    // become 0, 2, 4, 1, 3. The i / 256 term shifts the pattern by one in each further block of
    // 256, so byte 256 is 3 where it would otherwise be 2. This has to happen before the engine's
    // port copies the memory.
    for (size_t i = 0; i < port.mMemory.size(); ++i)
        port.mMemory[i] = uint8_t((i * 7 + i / 256) % 5);

    llk::cAutoreleasePool pool;
    gik::cRuntime* runtime = gik::cRuntime::New(false);
    ASSERT_NE(runtime, nullptr);
    ASSERT_EQ(runtime->Prepare(), 0u);
    ASSERT_EQ(runtime->Load(xml.c_str(), false, nullptr, false), 0u);
    auto* enginePort = new cEnginePort(port.mMemory);
    ASSERT_EQ(runtime->AddPort("Device", enginePort), 0u);
    // Gives up the test's own reference once the runtime has the port; enginePort is not used
    // after this.
    enginePort->Release();
    ASSERT_EQ(runtime->Finalize(), 0u);

    CNodeMapRef ref;
    ref._LoadXMLFromString(xml);
    ASSERT_TRUE(ref._Connect(&port, "Device"));

    // The engine's list drives the loop: each feature in it must exist in the node interface and
    // be a feature there too.
    llk::cObjectList* features = runtime->GetFeatures();
    uint32_t compared = 0;
    for (uint32_t i = 0; i < features->Count(); ++i) {
        auto* node = static_cast<gik::pNode*>(features->ObjectAt(i));
        const std::string name = node->NameText();
        INode* mine = ref._GetNode(name);
        ASSERT_NE(mine, nullptr) << name;
        EXPECT_TRUE(mine->IsFeature()) << name;
        // Commands and registers are checked only for being present, as the switch below has no
        // value comparison for them.
        const EInterfaceType type = mine->GetPrincipalInterfaceType();
        if (type == intfICommand || type == intfIRegister)
            continue;
        gik::cValue* value = nullptr;
        // The engine counts as having read the feature only if it is readable, GetValue returns 0
        // and a value came back. The order matters, since GetValue is not tried on an unreadable
        // node.
        const bool engineRead = node->IsReadable(runtime) && node->GetValue(runtime, &value, nullptr) == 0 &&
                                value != nullptr;
        // Empties the runtime's list after each feature so that entries do not carry over to the
        // next one.
        runtime->GetTouchedNodes()->RemoveAll();
        const char* text = nullptr;
        try {
            switch (type) {
            case intfIInteger:
                // When the engine could not read, the interface is expected to throw here. The 0
                // only keeps the expression from using a null value; if no exception comes, the
                // engineRead check after the switch fails the test.
                EXPECT_EQ(dynamic_cast<IInteger*>(mine)->GetValue(), engineRead ? value->GetInt64() : 0) << name;
                break;
            case intfIFloat:
                EXPECT_DOUBLE_EQ(dynamic_cast<IFloat*>(mine)->GetValue(), engineRead ? value->GetFloat() : 0) << name;
                break;
            case intfIBoolean:
                EXPECT_EQ(dynamic_cast<IBoolean*>(mine)->GetValue(), engineRead && value->GetBool()) << name;
                break;
            case intfIString:
                EXPECT_EQ(dynamic_cast<IString*>(mine)->GetValue(),
                          engineRead && value->GetString(&text) ? text : "") << name;
                break;
            case intfIEnumeration:
                // The current entry is the entry of the engine's value (none when no entry has it).
                EXPECT_EQ(dynamic_cast<IEnumeration*>(mine)->GetCurrentEntry(),
                          dynamic_cast<IEnumeration*>(mine)->GetEntry(engineRead ? value->GetInt64() : -1))
                    << name;
                break;
            default:
                ADD_FAILURE() << name << " has type " << type;
            }
            EXPECT_TRUE(engineRead) << name << " reads only through the node interface";
            compared += engineRead ? 1 : 0;
        } catch (const GenICam::GenericException& e) {
            // An exception is the right answer only where the engine could not read the feature
            // either.
            EXPECT_FALSE(engineRead) << name << ": " << e.what();
        }
    }
    // Features that neither side can read pass the loop without any comparison, so this makes sure
    // that enough values were really compared.
    EXPECT_GT(compared, 100u);
}

} // namespace
} // namespace lrx::nodes::test
