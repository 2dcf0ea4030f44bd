// Bootstrap registers, string registers and the manifest table read through
// the channel.
#include "ScriptedControlChannel.h"
#include "TestSupport.h"

#include <functional>

namespace GenCPTest {
namespace {

namespace GenCP = KPX::TransportLayer::Base::GenCP;
using KPX::Tools::Version;

// Address of the manifest table in these tests. The 8-byte entry count comes first, then the
// 64-byte entries, so entry 0 is at 0x9008 and entry 1 at 0x9048.
constexpr uint64_t kManifest = 0x9000;

// Writes a complete 64-byte string register. The zero padding overwrites what a longer earlier
// text may have left behind.
void WriteString(SimulatedDevice& device, uint64_t address, const std::vector<uint8_t>& bytes)
{
    std::vector<uint8_t> image = bytes;
    image.resize(64, 0);
    device.Write(address, image);
}

// Builds a device whose capability register announces the given string encoding. The register is
// written as a whole, so a test must pass all further capability bits it relies on in
// `capability`.
boost::shared_ptr<SimulatedDevice> DeviceWithEncoding(uint32_t encoding, uint64_t capability = 0)
{
    auto device = NewDevice();
    device->WriteUInt64(Registers::kDeviceCapability,
                        capability | (uint64_t(encoding) << Registers::kCapabilityStringEncodingShift));
    return device;
}

// The same three letters must come back whatever encoding the device announces. UTF-16 has its own
// block because its register image differs.
TEST(GenCPBootstrap, StringRegistersInEachEncoding)
{
    for (uint32_t encoding : {Registers::kEncodingASCII, Registers::kEncodingUTF8}) {
        auto device = DeviceWithEncoding(encoding);
        WriteString(*device, Registers::kManufacturerName, {'A', 'B', 'C'});
        ScriptedControlChannel channel(device);
        EXPECT_EQ(channel.GetManufacturerName(), "ABC") << encoding;
    }
    auto device = DeviceWithEncoding(Registers::kEncodingUTF16);
    // Each unit has its low byte first, so 'A', 0 reads as 0x0041.
    WriteString(*device, Registers::kManufacturerName, {'A', 0, 'B', 0, 'C', 0});
    ScriptedControlChannel channel(device);
    EXPECT_EQ(channel.GetManufacturerName(), "ABC");
}

// A register filled to its last byte must end at the field size, as there is no 0 to stop at.
TEST(GenCPBootstrap, StringRegistersWithoutTerminator)
{
    for (uint32_t encoding :
         {Registers::kEncodingASCII, Registers::kEncodingUTF8, Registers::kEncodingUTF16}) {
        auto device = DeviceWithEncoding(encoding);
        device->Write(Registers::kSerialNumber, std::vector<uint8_t>(64, 'S'));
        // If the decoder or the read ran past 64 bytes, these letters would turn up in the serial
        // number.
        device->Write(Registers::kSerialNumber + 64, {'X', 'X'}); // the next register
        ScriptedControlChannel channel(device);
        const std::string serial = channel.GetSerialNumber();
        // 'S' is 0x53, so two neighbouring bytes form the unit 0x5353 in either byte order, and 64
        // bytes give 32 units.
        if (encoding == Registers::kEncodingUTF16) {
            std::string units; // 32 units of U+5353
            for (int i = 0; i < 32; ++i) {
                units += "\xE5\x8D\x93";
            }
            EXPECT_EQ(serial, units);
        } else {
            EXPECT_EQ(serial, std::string(64, 'S'));
        }
    }
}

// Values treated as constant are fetched from the device once and then served from the channel;
// the user-defined name is the exception because it can change.
TEST(GenCPBootstrap, StoredValuesAreReadOnce)
{
    // Without these two bits the getters of the family name and the user-defined name would throw.
    auto device = NewDevice(Registers::kCapabilityUserDefinedName | Registers::kCapabilityFamilyName);
    WriteString(*device, Registers::kModelName, {'M'});
    WriteString(*device, Registers::kUserDefinedName, {'U'});
    // The major version is in the upper 16 bits and the minor in the lower 16, so this is 1.2.
    device->WriteUInt32(Registers::kGenCPVersion, 0x00010002);
    ScriptedControlChannel channel(device);

    const std::vector<std::pair<uint64_t, std::function<void()>>> stored = {
        {Registers::kModelName, [&] { channel.GetModelName(); }},
        {Registers::kManufacturerName, [&] { channel.GetManufacturerName(); }},
        {Registers::kFamilyName, [&] { channel.GetFamilyName(); }},
        {Registers::kDeviceVersion, [&] { channel.GetDeviceVersion(); }},
        {Registers::kManufacturerInfo, [&] { channel.GetManufacturerInfo(); }},
        {Registers::kSerialNumber, [&] { channel.GetSerialNumber(); }},
        {Registers::kGenCPVersion, [&] { channel.GetGenCPVersion(); }},
        {Registers::kManifestTableAddress, [&] { channel.GetManifestTableAddress(); }},
        {Registers::kDeviceCapability, [&] { channel.IsTimestampSupported(); }},
    };
    // All getters share one channel, so the count for the capability register also covers the
    // reads made on behalf of the earlier getters that depend on it, such as GetFamilyName.
    for (const auto& [address, get] : stored) {
        get();
        get();
        EXPECT_EQ(device->ReadsOf(address), 1u) << std::hex << address;
    }
    // The stored copies must also hold the right values, not just save reads.
    EXPECT_EQ(channel.GetModelName(), "M");
    EXPECT_EQ(channel.GetGenCPVersion(), Version(1, 2));

    // The device's register is changed behind the channel's back between the two calls. The second
    // call must see "V", which a stored copy would hide.
    EXPECT_EQ(channel.GetUserDefinedName(), "U");
    WriteString(*device, Registers::kUserDefinedName, {'V'});
    EXPECT_EQ(channel.GetUserDefinedName(), "V");
    EXPECT_EQ(device->ReadsOf(Registers::kUserDefinedName), 2u);
}

// The name may fill its register completely, and one character more must fail without touching the
// device.
TEST(GenCPBootstrap, UserDefinedNameWriteLimits)
{
    auto device = NewDevice(Registers::kCapabilityUserDefinedName);
    ScriptedControlChannel channel(device);
    channel.SetUserDefinedName(std::string(64, 'n'));
    // All 64 bytes, without a terminator, in one write.
    EXPECT_EQ(device->Read(Registers::kUserDefinedName, 64), std::vector<uint8_t>(64, 'n'));
    // The last request must carry the whole name; splitting it would leave a moment with half of
    // the new name in the register.
    const auto sent = device->Sent();
    EXPECT_EQ(sent.back().Address(), Registers::kUserDefinedName);
    EXPECT_EQ(sent.back().Data(), std::vector<uint8_t>(64, 'n'));

    // Clears the earlier successful write from the records, so that the count below covers the
    // refused name alone.
    device->ClearRecords();
    ExpectFailure([&] { channel.SetUserDefinedName(std::string(65, 'm')); },
                  "String too long for the register.", -1001);
    EXPECT_EQ(device->WritesTo(Registers::kUserDefinedName), 0u);
    // The old name is still in place after the refusal.
    EXPECT_EQ(device->Read(Registers::kUserDefinedName, 1)[0], 'n');

    // In UTF-16 the 64 bytes hold 32 units, so 32 characters pass and 33 fail, although 33 bytes
    // would have fitted in the other encodings.
    auto wide = DeviceWithEncoding(Registers::kEncodingUTF16, Registers::kCapabilityUserDefinedName);
    ScriptedControlChannel wideChannel(wide);
    wideChannel.SetUserDefinedName(std::string(32, 'w'));
    EXPECT_EQ(wideChannel.GetUserDefinedName(), std::string(32, 'w'));
    ExpectFailure([&] { wideChannel.SetUserDefinedName(std::string(33, 'w')); },
                  "String too long for the register.", -1001);
}

// With no capability bits set, optional features must be refused with GC_ERR_NOT_IMPLEMENTED and a
// message naming the feature. The setters and the latch are covered as well as the getters.
TEST(GenCPBootstrap, UnsupportedFeaturesAreRefused)
{
    auto device = NewDevice();
    ScriptedControlChannel channel(device);
    const std::vector<std::pair<std::function<void()>, const char*>> cases = {
        {[&] { channel.GetFamilyName(); }, "Family name not supported."},
        {[&] { channel.GetUserDefinedName(); }, "User defined name not supported."},
        {[&] { channel.SetUserDefinedName("x"); }, "User defined name not supported."},
        {[&] { channel.GetSBRMAddress(); }, "SBRM not supported."},
        {[&] { channel.GetTimestamp(); }, "Timestamp not supported."},
        {[&] { channel.GetTimestampIncrement(); }, "Timestamp not supported."},
        {[&] { channel.LatchTimestamp(); }, "Timestamp not supported."},
        {[&] { channel.GetMessageChannelId(); }, "Message channel not supported."},
        {[&] { channel.SetMessageChannelId(1); }, "Message channel not supported."},
        {[&] { channel.GetByteOrder(); }, "Byte order register not supported."},
    };
    for (const auto& [call, text] : cases) {
        ExpectFailure(call, text, GC_ERR_NOT_IMPLEMENTED);
    }
}

// Values of supported features pass between channel and device unchanged. The device configuration
// is included although no capability bit is set for it here.
TEST(GenCPBootstrap, PlainRegistersOfSupportedFeatures)
{
    auto device = NewDevice(Registers::kCapabilityTimestamp | Registers::kCapabilityMessageChannel |
                            Registers::kCapabilitySBRM);
    device->WriteUInt64(Registers::kTimestamp, 0x1122334455667788);
    device->WriteUInt64(Registers::kTimestampIncrement, 8);
    device->WriteUInt64(Registers::kSBRMAddress, 0x20000);
    ScriptedControlChannel channel(device);
    EXPECT_EQ(channel.GetTimestamp(), 0x1122334455667788u);
    EXPECT_EQ(channel.GetTimestampIncrement(), 8u);
    channel.LatchTimestamp();
    // Latching returns nothing, so its effect is checked in the device's register, where a 1 must
    // arrive.
    EXPECT_EQ(device->ReadUInt32(Registers::kTimestampLatch), 1u);
    channel.SetMessageChannelId(5);
    EXPECT_EQ(channel.GetMessageChannelId(), 5u);
    channel.SetDeviceConfiguration(3);
    EXPECT_EQ(channel.GetDeviceConfiguration(), 3u);
    EXPECT_EQ(channel.GetSBRMAddress(), 0x20000u);
}

// Encoding 3 is not a valid encoding. The error must come up again on each use, because a
// capability value that failed its check is not stored.
TEST(GenCPBootstrap, InvalidStringEncodingIsReadAgainEachTime)
{
    auto device = DeviceWithEncoding(3);
    ScriptedControlChannel channel(device);
    ExpectFailure([&] { channel.GetStringEncoding(); }, "Invalid string encoding detected.", -1001);
    ExpectFailure([&] { channel.IsUserDefinedNameSupported(); }, "Invalid string encoding detected.", -1001);
    const uint32_t value = 0;
    // Even a plain memory write depends on a valid capability register, and it fails before
    // anything is sent to address 0x100.
    ExpectFailure([&] { channel.WriteMemory(0x100, &value, sizeof(value)); },
                  "Invalid string encoding detected.", -1001);
    // Three failed calls, three reads: the first failure left nothing behind that would spare the
    // later reads.
    EXPECT_EQ(device->ReadsOf(Registers::kDeviceCapability), 3u);
    EXPECT_EQ(device->WritesTo(0x100), 0u);
}

// A response time of zero would leave a request no time to be answered, so the channel reports it
// as an error.
TEST(GenCPBootstrap, ZeroResponseTimeIsRefused)
{
    auto device = NewDevice();
    device->WriteUInt32(Registers::kMaximumDeviceResponseTime, 0);
    ScriptedControlChannel channel(device);
    ExpectFailure([&] { channel.GetMaximumDeviceResponseTime(); },
                  "Invalid maximum device response time detected.", -1001);
}

TEST(GenCPBootstrap, ByteOrderRegister)
{
    // Register value and expected result, with -1 marking a value that must be refused. 0 gives 1,
    // 0xFFFFFFFF gives 0, and anything between them, here 1, is invalid.
    const std::vector<std::pair<uint32_t, int64_t>> cases = {{0, 1}, {0xFFFFFFFF, 0}, {1, -1}};
    for (const auto& [value, order] : cases) {
        // A new device and channel per case keep a value read in one case from reaching the next.
        auto device = NewDevice(Registers::kCapabilityByteOrderRegister);
        device->WriteUInt32(Registers::kByteOrder, value);
        ScriptedControlChannel channel(device);
        if (order < 0) {
            ExpectFailure([&] { channel.GetByteOrder(); }, "Invalid byte order detected.", -1001);
        } else {
            EXPECT_EQ(channel.GetByteOrder(), static_cast<uint32_t>(order));
        }
    }
}

// ---- Manifest table -----------------------------------------------------------

std::vector<uint8_t> Entry(uint32_t version, uint32_t type, uint64_t address, uint64_t size, uint8_t sha1Fill)
{
    // Builds an entry in little-endian order by shifting, so the result does not depend on the
    // host. Version 0x01020003 is stored as 03 00 02 01.
    std::vector<uint8_t> entry(64, 0);
    for (int i = 0; i < 4; ++i) {
        entry[i] = static_cast<uint8_t>(version >> (8 * i));
        entry[4 + i] = static_cast<uint8_t>(type >> (8 * i));
    }
    for (int i = 0; i < 8; ++i) {
        entry[8 + i] = static_cast<uint8_t>(address >> (8 * i));
        entry[16 + i] = static_cast<uint8_t>(size >> (8 * i));
    }
    // The digest takes the 20 bytes from 24 to 43; a fill of 0 stands for an entry without a
    // digest.
    std::fill(entry.begin() + 24, entry.begin() + 44, sha1Fill);
    return entry;
}

// Collects the output parameters of GetManifestEntry so that tests can compare them by name.
struct DecodedEntry
{
    Version file;
    Version schema;
    // Starts at -1 so that a type that was never written cannot pass for type 0.
    int type = -1;
    uint64_t address = 0;
    uint64_t size = 0;
    std::vector<uint8_t> sha1;
};

DecodedEntry GetEntry(GenCP::ControlChannel& channel, uint64_t index)
{
    DecodedEntry e;
    channel.GetManifestEntry(index, e.file, e.schema, e.type, e.address, e.size, e.sha1);
    return e;
}

// Announces `count` entries at kManifest but writes none of them; a test places the entries it
// needs itself.
boost::shared_ptr<SimulatedDevice> DeviceWithManifest(uint64_t count)
{
    auto device = NewDevice();
    device->WriteUInt64(Registers::kManifestTableAddress, kManifest);
    device->WriteUInt64(kManifest, count);
    return device;
}

// Decodes an entry of each file type, one with a digest and one without, and checks that the
// entries are read from the device a single time.
TEST(GenCPBootstrap, ManifestEntriesAreDecoded)
{
    auto device = DeviceWithManifest(2);
    device->Write(kManifest + 8, Entry(0x01020003, 0x00000000, 0x100000, 5000, 0xAB));
    std::vector<uint8_t> second = Entry(0x02000001, 0, 0x200000, 7000, 0);
    // These bytes are the type field 0x01000400, low byte first: schema 1.0 in the upper half and
    // file type 1 in bits 10-15.
    second[4] = 0x00, second[5] = 0x04, second[6] = 0x00, second[7] = 0x01;
    // 72 is the 8-byte count plus one 64-byte entry.
    device->Write(kManifest + 72, second);
    ScriptedControlChannel channel(device);

    EXPECT_EQ(channel.GetManifestEntryCount(), 2u);
    const DecodedEntry first = GetEntry(channel, 0);
    EXPECT_EQ(first.file, Version(1, 2, 3));
    EXPECT_EQ(first.type, 0);
    EXPECT_EQ(first.address, 0x100000u);
    EXPECT_EQ(first.size, 5000u);
    EXPECT_EQ(first.sha1, std::vector<uint8_t>(20, 0xAB));

    const DecodedEntry zip = GetEntry(channel, 1);
    EXPECT_EQ(zip.file, Version(2, 0, 1));
    EXPECT_EQ(zip.schema, Version(1, 0));
    EXPECT_EQ(zip.type, 1);
    EXPECT_TRUE(zip.sha1.empty());

    // With two entries the last valid index is 1.
    ExpectFailure([&] { GetEntry(channel, 2); }, "Invalid index passed.", -1009);
    // The count, both entries and the refused index were all served after one read of each entry.
    EXPECT_EQ(device->ReadsOf(kManifest + 8), 1u);
    EXPECT_EQ(device->ReadsOf(kManifest + 72), 1u);
}

// The same kind of entry with the high byte first, which must decode to the same host values.
TEST(GenCPBootstrap, ManifestOfBigEndianDevice)
{
    auto device = NewDevice(0, true);
    device->WriteUInt64(Registers::kManifestTableAddress, kManifest);
    device->WriteUInt64(kManifest, 1);
    // The list below fills the first 24 bytes; the digest stays zero.
    std::vector<uint8_t> entry(64, 0);
    const std::vector<uint8_t> fields = {
        0x01, 0x02, 0x00, 0x03, 0x01, 0x00, 0x04, 0x00, // 1.2.3, schema 1.0, ZIP
        0,    0,    0,    0,    0,    0x10, 0,    0,    0, 0, 0, 0, 0, 0, 0x20, 0};
    std::copy(fields.begin(), fields.end(), entry.begin());
    device->Write(kManifest + 8, entry);
    ScriptedControlChannel channel(device);
    const DecodedEntry decoded = GetEntry(channel, 0);
    EXPECT_EQ(decoded.file, Version(1, 2, 3));
    EXPECT_EQ(decoded.schema, Version(1, 0));
    EXPECT_EQ(decoded.type, 1);
    EXPECT_EQ(decoded.address, 0x100000u);
    EXPECT_EQ(decoded.size, 0x2000u);
}

// The entry count comes from the device: 0 and counts above the cap are
// refused before any entry is read.
TEST(GenCPBootstrap, ManifestEntryCountIsChecked)
{
    // Covers the value just above the cap and the largest possible count, whose table size would
    // overflow 64 bits when multiplied by 64.
    for (uint64_t count : {uint64_t(0), GenCP::ControlChannel::kMaxManifestEntries + 1, UINT64_MAX}) {
        SCOPED_TRACE(count);
        auto device = DeviceWithManifest(count);
        ScriptedControlChannel channel(device);
        ExpectFailure([&] { channel.GetManifestEntryCount(); },
                      "Invalid manifest table entry count detected.", -1001);
        // A refused count must not lead to a read of the first entry.
        EXPECT_EQ(device->ReadsOf(kManifest + 8), 0u);
    }
    // The cap itself is still accepted.
    auto device = DeviceWithManifest(GenCP::ControlChannel::kMaxManifestEntries);
    ScriptedControlChannel channel(device);
    EXPECT_EQ(channel.GetManifestEntryCount(), GenCP::ControlChannel::kMaxManifestEntries);
}

// The count fits below the end of the address space but the entries do not. They would start at
// UINT64_MAX - 56, where 57 bytes are left for the 128 that two entries need.
TEST(GenCPBootstrap, ManifestTableNearTheEndOfTheAddressSpaceIsRefused)
{
    auto device = NewDevice();
    const uint64_t table = UINT64_MAX - 64;
    device->WriteUInt64(Registers::kManifestTableAddress, table);
    device->WriteUInt64(table, 2);
    ScriptedControlChannel channel(device);
    ExpectFailure([&] { channel.GetManifestEntryCount(); }, "Invalid manifest table address detected.",
                  -1001);
}

// One bad entry makes the whole table fail, and the good entry before it must not be kept.
TEST(GenCPBootstrap, BadManifestEntryStoresNothing)
{
    auto device = DeviceWithManifest(2);
    device->Write(kManifest + 8, Entry(0x01000000, 0, 0x1000, 10, 0));
    // 2u << 10 puts type 2 into the field, the first value above the valid types 0 and 1.
    device->Write(kManifest + 72, Entry(0x01000000, 2u << 10, 0x1000, 10, 0));
    ScriptedControlChannel channel(device);
    ExpectFailure([&] { channel.GetManifestEntryCount(); }, "Invalid file type detected.", -1001);
    // Once the entry is corrected on the device, the same channel succeeds. The first entry is
    // then read a second time, which shows that the failed attempt stored nothing.
    device->Write(kManifest + 72, Entry(0x01000000, 1u << 10, 0x1000, 10, 0));
    EXPECT_EQ(channel.GetManifestEntryCount(), 2u);
    EXPECT_EQ(device->ReadsOf(kManifest + 8), 2u);
}

} // namespace
} // namespace GenCPTest
