// Description locations, ZIP descriptions and direct ports over the test producer.
#include "Port.h"

#include "CoreFixture.h"
#include "DescriptionLocation.h"
#include "Producer.h"
#include "TestProducerFaults.h"
#include "ZipDescription.h"

#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fstream>
#include <memory>
#include <zlib.h>

namespace lrx::test {
namespace {

struct tLocationCase
{
    const char* text;
    int32_t code;
    tDescriptionLocation::eKind kind;
    bool zip;
    bool valid;
    uint64_t address;
    uint64_t length;
    const char* path;
};

class LocationTest : public ::testing::TestWithParam<tLocationCase>
{
};

TEST_P(LocationTest, ParsesAsExpected)
{
    const tLocationCase& c = GetParam();
    tDescriptionLocation location;
    ASSERT_EQ(ParseDescriptionLocation(c.text, &location), c.code) << c.text;
    if (c.code != 0)
        return;
    EXPECT_EQ(location.kind, c.kind);
    EXPECT_EQ(location.zip, c.zip);
    EXPECT_EQ(location.valid, c.valid);
    if (c.kind == tDescriptionLocation::kLocal && c.valid) {
        EXPECT_EQ(location.address, c.address);
        EXPECT_EQ(location.length, c.length);
    }
    if (c.path) {
        EXPECT_EQ(location.path, c.path);
    }
}

using K = tDescriptionLocation;
INSTANTIATE_TEST_SUITE_P(
    Table, LocationTest,
    ::testing::Values(
        tLocationCase{"local:camera.ZIP;10000;5A3F?SchemaVersion=1.1.0", 0, K::kLocal, true, true, 0x10000,
                      0x5A3F, nullptr},
        tLocationCase{"Local:cam.xml;10; 10", 0, K::kLocal, false, true, 0x10, 0x10, nullptr},
        tLocationCase{"Local:cam.txt;10;10", 4, K::kNone, false, false, 0, 0, nullptr},
        tLocationCase{"Local:cam.xml;10", 4, K::kNone, false, false, 0, 0, nullptr},
        tLocationCase{"Local:cam.xml;10;", 4, K::kNone, false, false, 0, 0, nullptr},
        tLocationCase{"Local:cam.xml;", 4, K::kNone, false, false, 0, 0, nullptr},
        tLocationCase{"Local:cam.xml;1G;10", 0, K::kLocal, false, false, 0, 0, nullptr},
        tLocationCase{"File:///C|/data/camera%20desc.xml", 0, K::kFile, false, true, 0, 0,
                      "C:/data/camera desc.xml"},
        tLocationCase{"file:////home/user/camera.xml", 0, K::kFile, false, true, 0, 0,
                      "/home/user/camera.xml"},
        // Standard file URLs name absolute paths; query and fragment are not part of them.
        tLocationCase{"File:///home/user/camera.zip", 0, K::kFile, true, true, 0, 0, "/home/user/camera.zip"},
        tLocationCase{"file:///abs/dir/TestCamera.xml?SchemaVersion=1.1.0", 0, K::kFile, false, true, 0, 0,
                      "/abs/dir/TestCamera.xml"},
        tLocationCase{"file://localhost/opt/cam.ZIP#part", 0, K::kFile, true, true, 0, 0, "/opt/cam.ZIP"},
        tLocationCase{"file:/opt/cam.xml", 0, K::kFile, false, true, 0, 0, "/opt/cam.xml"},
        tLocationCase{"file:///opt/cam.zip.d/cam.xml", 0, K::kFile, false, true, 0, 0,
                      "/opt/cam.zip.d/cam.xml"},
        tLocationCase{"File://home/camera.xml", 4, K::kNone, false, false, 0, 0, nullptr},
        tLocationCase{"file:///opt/cam%00.xml", 4, K::kNone, false, false, 0, 0, nullptr},
        tLocationCase{"File:///home/camera.txt", 4, K::kNone, false, false, 0, 0, nullptr},
        tLocationCase{"http://host/camera.xml", 4, K::kNone, false, false, 0, 0, nullptr},
        tLocationCase{"Local:", 4, K::kNone, false, false, 0, 0, nullptr},
        // Hostile lengths: past the cap, or past 64 bits, are not read.
        tLocationCase{"Local:a.xml;0;4000001", 0, K::kLocal, false, false, 0, 0, nullptr},
        tLocationCase{"Local:a.xml;0;FFFFFFFFFFFFFFFF", 0, K::kLocal, false, false, 0, 0, nullptr},
        tLocationCase{"Local:a.xml;0;10000000000000000", 0, K::kLocal, false, false, 0, 0, nullptr},
        tLocationCase{"Local:a.xml;FFFFFFFFFFFFFFFFF;10", 0, K::kLocal, false, false, 0, 0, nullptr},
        tLocationCase{"Local:a.xml;0;4000000", 0, K::kLocal, false, true, 0, 0x4000000, nullptr}));

// A one-entry archive: header, name, data; method 8 deflates, 0 stores.
std::vector<uint8_t> MakeZip(const std::string& text, uint16_t method)
{
    std::vector<uint8_t> data;
    if (method == 8) {
        z_stream s{};
        deflateInit2(&s, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
        data.resize(deflateBound(&s, text.size()));
        s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
        s.avail_in = text.size();
        s.next_out = data.data();
        s.avail_out = data.size();
        deflate(&s, Z_FINISH);
        data.resize(s.total_out);
        deflateEnd(&s);
    } else {
        data.assign(text.begin(), text.end());
    }
    const std::string name = "camera.xml";
    std::vector<uint8_t> zip(30, 0);
    auto put16 = [&](size_t at, uint32_t v) {
        zip[at] = v & 0xFF;
        zip[at + 1] = (v >> 8) & 0xFF;
    };
    auto put32 = [&](size_t at, uint32_t v) {
        put16(at, v & 0xFFFF);
        put16(at + 2, v >> 16);
    };
    put32(0, 0x04034B50);
    put16(8, method);
    put32(14, crc32(0, reinterpret_cast<const Bytef*>(text.data()), text.size()));
    put32(18, data.size());
    put32(22, text.size());
    put16(26, name.size());
    zip.insert(zip.end(), name.begin(), name.end());
    zip.insert(zip.end(), data.begin(), data.end());
    return zip;
}

std::string Unpack(const std::vector<uint8_t>& zip, int32_t* code)
{
    char* text = nullptr;
    *code = UnpackZipDescription(zip.data(), zip.size(), &text);
    std::string result = text ? text : "";
    std::free(text);
    return result;
}

TEST(ZipDescriptionTest, DeflatedAndStoredEntriesUnpack)
{
    // The text ends at its terminator, short or long.
    const std::string texts[] = {"<RegisterDescription>" + std::string(5000, 'x') + "</RegisterDescription>",
                                 "<RegisterDescription/>"};
    for (const std::string& xml : texts) {
        for (uint16_t method : {8, 0}) {
            int32_t code = -1;
            EXPECT_EQ(Unpack(MakeZip(xml, method), &code), xml);
            EXPECT_EQ(code, 0) << method;
        }
    }
}

TEST(ZipDescriptionTest, HostileHeadersAreRefused)
{
    const std::string xml = "<RegisterDescription/>";
    struct tPatch
    {
        size_t at;
        uint32_t value;
        int width;
    };
    const tPatch patches[] = {
        {0, 0x04034B51, 4},  // signature
        {8, 12, 2},          // unknown method
        {14, 0xDEADBEEF, 4}, // CRC
        {18, 0xFFFFFFF0, 4}, // compressed size past the archive
        {22, 0xFFFFFFF0, 4}, // uncompressed size past the cap
        {22, 5, 4},          // uncompressed size smaller than the data
        {22, 4000, 4},       // uncompressed size larger than the data
        {26, 0xFFFF, 2},     // name past the archive
        {28, 0xFFFF, 2},     // extra field past the archive
        {6, 0x0008, 2},      // sizes behind the data
    };
    for (const tPatch& p : patches) {
        std::vector<uint8_t> zip = MakeZip(xml, 8);
        for (int i = 0; i < p.width; ++i)
            zip[p.at + i] = (p.value >> (8 * i)) & 0xFF;
        int32_t code = 0;
        Unpack(zip, &code);
        EXPECT_EQ(code, 1) << "offset " << p.at;
    }
    // Each cut archive in a block of its own size, so that a read past its end is seen.
    std::vector<uint8_t> zip = MakeZip(xml, 8);
    for (size_t cut = 0; cut < zip.size(); cut += 7) {
        const std::unique_ptr<uint8_t[]> part(new uint8_t[cut]);
        std::memcpy(part.get(), zip.data(), cut);
        char* text = nullptr;
        const int32_t code = UnpackZipDescription(part.get(), cut, &text);
        EXPECT_EQ(code, 1) << cut;
        EXPECT_EQ(text, nullptr);
    }
}

// An entry whose stated size disagrees with its data is refused, even when its CRC is that of
// what a reader trusting the size would unpack.
TEST(ZipDescriptionTest, SizesThatDisagreeWithTheDataAreRefused)
{
    const std::string xml = "<RegisterDescription/>";
    const struct
    {
        uint16_t method;
        uint32_t unpacked;
    } cases[] = {
        {0, 5},    // stored, fewer bytes than it holds
        {0, 4000}, // stored, more bytes than the archive holds
        {8, 4000}, // deflated, more bytes than its data inflates to
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> zip = MakeZip(xml, c.method);
        std::string trusted = xml;
        trusted.resize(c.unpacked, '\0');
        const uint32_t crc = crc32(0, reinterpret_cast<const Bytef*>(trusted.data()), trusted.size());
        for (int i = 0; i < 4; ++i) {
            zip[14 + i] = (crc >> (8 * i)) & 0xFF;
            zip[22 + i] = (c.unpacked >> (8 * i)) & 0xFF;
        }
        int32_t code = 0;
        EXPECT_EQ(Unpack(zip, &code), "") << c.method << " " << c.unpacked;
        EXPECT_EQ(code, 1) << c.method << " " << c.unpacked;
    }
}

// A sound archive whose text is one byte longer than a description may be is refused before it
// is unpacked.
TEST(ZipDescriptionTest, TextsBeyondTheCapAreRefused)
{
    int32_t code = 0;
    EXPECT_EQ(Unpack(MakeZip(std::string(kMaximumDescription + 1, ' '), 0), &code), "");
    EXPECT_EQ(code, 1);
}

class DirectPortTest : public CoreTest
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(CoreTest::SetUp());
        producer_ = llk::Retained(cProducer::Create(ProducerPath("TestProducerU3V").c_str()));
        ASSERT_NE(producer_, nullptr);
    }
    void TearDown() override
    {
        if (library_)
            dlclose(library_);
        llk::ReleaseField(producer_);
        CoreTest::TearDown();
    }
    // The loaded test producer's fault switch; null when it cannot be found.
    testproducer::tSetInfoFaults FaultSetter()
    {
        if (!library_)
            library_ = dlopen(ProducerPath("TestProducerU3V").c_str(), RTLD_NOW | RTLD_NOLOAD);
        return library_ ? reinterpret_cast<testproducer::tSetInfoFaults>(dlsym(library_, "TestProducerSetInfoFaults"))
                        : nullptr;
    }
    cProducer* producer_ = nullptr;
    void* library_ = nullptr;
};

TEST_F(DirectPortTest, ModuleDescriptionIsReadWithinItsBuffer)
{
    cDirectPort* port = cDirectPort::Create(producer_, producer_->TLHandle(), false);
    ASSERT_NE(port, nullptr);
    uint64_t length = 0;
    bool zip = true;
    ASSERT_EQ(port->GetDescription(nullptr, &length, &zip), 0);
    EXPECT_FALSE(zip);
    ASSERT_GT(length, 1u);
    std::vector<char> text(length + 8, '#');
    uint64_t size = length;
    ASSERT_EQ(port->GetDescription(text.data(), &size, &zip), 0);
    EXPECT_EQ(std::strlen(text.data()), length - 1);
    EXPECT_NE(std::strstr(text.data(), "RegisterDescription"), nullptr);
    EXPECT_EQ(text[length], '#');
    // A smaller buffer than the description is never overrun.
    std::vector<char> small(17, '#');
    uint64_t smallSize = 16;
    ASSERT_EQ(port->GetDescription(small.data(), &smallSize, &zip), 0);
    EXPECT_EQ(small[15], '\0');
    EXPECT_EQ(small[16], '#');
}

// A description read that fails after the producer filled part of the buffer: the text handed
// on is empty (its loading then fails), never the front of the document.
TEST_F(DirectPortTest, ADescriptionReadThatFailsPartWayLeavesNoText)
{
    const testproducer::tSetInfoFaults setFaults = FaultSetter();
    ASSERT_NE(setFaults, nullptr);
    cDirectPort* port = cDirectPort::Create(producer_, producer_->TLHandle(), false);
    ASSERT_NE(port, nullptr);
    uint64_t length = 0;
    bool zip = true;
    ASSERT_EQ(port->GetDescription(nullptr, &length, &zip), 0);
    ASSERT_GT(length, 2u);
    // Zero-filled, as the features hand it over.
    std::vector<char> text(length, '\0');
    uint64_t size = length;
    // One read cut short: the next attempt reads it whole.
    setFaults("GCReadPort", testproducer::kInfoEveryCommand, testproducer::kPortReadCutShort, 1);
    EXPECT_EQ(port->GetDescription(text.data(), &size, &zip), 0);
    EXPECT_EQ(size, length);
    EXPECT_EQ(std::strlen(text.data()), length - 1);
    // Every read cut short: the read's code, and no front of the document.
    size = length;
    setFaults("GCReadPort", testproducer::kInfoEveryCommand, testproducer::kPortReadCutShort, 0);
    EXPECT_EQ(port->GetDescription(text.data(), &size, &zip), GC_ERR_TIMEOUT);
    setFaults(nullptr, testproducer::kInfoEveryCommand, 0, 0);
    EXPECT_EQ(std::strlen(text.data()), 0u);
    // The next read is whole.
    size = length;
    ASSERT_EQ(port->GetDescription(text.data(), &size, &zip), 0);
    EXPECT_EQ(std::strlen(text.data()), length - 1);
}

TEST_F(DirectPortTest, TimedOutPortStaysDead)
{
    cDirectPort* port = cDirectPort::Create(producer_, producer_->TLHandle(), false);
    cDirectPort* witness = cDirectPort::Create(producer_, producer_->TLHandle(), false);
    ASSERT_NE(port, nullptr);
    uint32_t word = 0x12345678;
    uint64_t done = 0;
    ASSERT_EQ(port->Write(0x100, 4, &word, &done), 0u);
    EXPECT_EQ(static_cast<int32_t>(port->Read(0xFFFFFFF0ull, 4, &word, &done)), -1011);
    EXPECT_TRUE(port->IsDead());
    uint32_t changed = 0xCAFEF00D;
    EXPECT_EQ(static_cast<int32_t>(port->Write(0x100, 4, &changed, &done)), -1011);
    EXPECT_EQ(static_cast<int32_t>(port->Read(0x100, 4, &word, &done)), -1011);
    uint64_t addresses[1] = {0x100};
    uint64_t values[1] = {0};
    uint32_t count = 9;
    EXPECT_EQ(port->ReadRegisters(addresses, values, 1, &count), -1011);
    // The producer never saw the write: another port still reads the old value.
    uint32_t seen = 0;
    ASSERT_EQ(witness->Read(0x100, 4, &seen, &done), 0u);
    EXPECT_EQ(seen, 0x12345678u);
    EXPECT_FALSE(witness->IsDead());
}

TEST_F(DirectPortTest, StackedRegistersTouchOnlyTheLowerWords)
{
    cDirectPort* port = cDirectPort::Create(producer_, producer_->TLHandle(), false);
    const uint64_t addresses[2] = {0x200, 0x204};
    uint64_t values[2] = {0xAAAAAAAA00000001ull, 0xBBBBBBBB00000002ull};
    uint32_t done = 0;
    ASSERT_EQ(port->WriteRegisters(addresses, values, 2, &done), 0);
    EXPECT_EQ(done, 2u);
    EXPECT_EQ(values[0], 0xAAAAAAAA00000001ull);
    uint8_t raw[4] = {};
    uint64_t n = 0;
    ASSERT_EQ(port->Read(0x200, 4, raw, &n), 0u);
    EXPECT_EQ(raw[3], 1); // big-endian on the device
    uint64_t back[2] = {0xCCCCCCCC00000000ull, 0xDDDDDDDD00000000ull};
    ASSERT_EQ(port->ReadRegisters(addresses, back, 2, &done), 0);
    EXPECT_EQ(back[0], 0xCCCCCCCC00000001ull);
    EXPECT_EQ(back[1], 0xDDDDDDDD00000002ull);
}

// A producer that writes back a larger stacked count than it was given: no entry past the
// caller's is touched, and no more are reported done than were asked.
TEST_F(DirectPortTest, AnOverstatedStackedCountStaysWithinTheEntriesGiven)
{
    const testproducer::tSetInfoFaults setFaults = FaultSetter();
    ASSERT_NE(setFaults, nullptr);
    cDirectPort* port = cDirectPort::Create(producer_, producer_->TLHandle(), false);
    ASSERT_NE(port, nullptr);
    const uint64_t addresses[2] = {0x200, 0x204};
    // Two entries given; the values after them are the application's, as far as the count
    // overstates.
    constexpr uint64_t kUntouched = 0x0102030405060708ull;
    uint64_t values[10] = {1, 2};
    for (size_t i = 2; i < 10; ++i)
        values[i] = kUntouched;
    uint32_t done = 0;
    setFaults("GCWritePortStacked", testproducer::kInfoEveryCommand, testproducer::kStackedCountOverstated, 0);
    EXPECT_EQ(port->WriteRegisters(addresses, values, 2, &done), 0);
    EXPECT_EQ(done, 2u);
    setFaults("GCReadPortStacked", testproducer::kInfoEveryCommand, testproducer::kStackedCountOverstated, 0);
    done = 0;
    EXPECT_EQ(port->ReadRegisters(addresses, values, 2, &done), 0);
    setFaults(nullptr, testproducer::kInfoEveryCommand, 0, 0);
    EXPECT_EQ(done, 2u);
    EXPECT_EQ(values[0], 1u);
    EXPECT_EQ(values[1], 2u);
    for (size_t i = 2; i < 10; ++i)
        EXPECT_EQ(values[i], kUntouched) << i;
}

} // namespace
} // namespace lrx::test
