/*
 * Checks how an XML description is named by a URL, accepted or refused, and served through a port.
 * A description built from text brings its data along, while one built from a size and a hash has
 * no register to serve. The port takes descriptions until Initialize, which needs at least one,
 * and lists them and answers questions about them afterwards. AnswerURLInfo gives typed info
 * objects, which the helpers unpack into plain values. Refusals are compared by error code and
 * mostly by message too.
 */
#include "KPX/TransportLayer/Base/BasicPort.h"
#include "KPX/TransportLayer/Base/BufferInfo.h"
#include "KPX/TransportLayer/Base/DescriptionLocation.h"
#include "KPX/TransportLayer/Base/GenericRegister.h"
#include "KPX/TransportLayer/Base/RegisterXMLDescription.h"
#include "KPX/TransportLayer/Base/RemoteDevice.h"
#include "KPX/TransportLayer/Base/StringInfo.h"
#include "KPX/Tools/BasicLockable.h"

#include <gtest/gtest.h>

#include "CodeOf.h"
#include "SmallDescription.h"
#include "TestPort.h"

#include <boost/make_shared.hpp>

#include <cstdint>
#include <string>
#include <vector>

using namespace KPX::TransportLayer::Base;
using KPX::Tools::Version;
using KpxTest::CodeOf;

using KpxTest::TestPort;

namespace {

typedef boost::shared_ptr<const std::vector<char>> Text;

// The text is copied without a terminating zero, so "<a/>" gives 4 bytes and "" gives an empty
// vector that is not a null pointer; the refusal test needs both of these cases.
Text MakeText(const std::string& text)
{
    return boost::make_shared<const std::vector<char>>(text.begin(), text.end());
}

std::vector<std::uint8_t> Bytes(const Info& info)
{
    std::vector<std::uint8_t> out(info.GetSize());
    std::size_t size = out.size();
    info.GetData(out.data(), &size);
    return out;
}

// The class asked for is part of the check: T has to match the real type of the info object,
// because the cast result is used directly.
template <class T>
auto ValueOf(const boost::shared_ptr<const Info>& info)
{
    return boost::dynamic_pointer_cast<const T>(info)->GetValue();
}

} // namespace

TEST(DescriptionLocation, EscapesFileNamesWithUpperCaseHex)
{
    // 13464 is 0x3498 and 416 is 0x1A0, written in hex without prefix or padding. The two bytes C3
    // A4 are escaped one by one, while ~, -, _ and . stay as they are. A path that starts with a
    // slash gains two more in front. The last range ends with byte 0xFFFFFFFFFFFFFFFF, the top of
    // the 64-bit space, and is still accepted.
    const struct {
        const char* fileName;
        std::uint64_t address, size;
        const char* url;
    } cases[] = {
        {"Lorix_System_1_0_0.xml", 0x10000, 13464, "local:Lorix_System_1_0_0.xml;10000;3498?SchemaVersion=1.0.1"},
        {"my file.xml", 65536, 416, "local:my%20file.xml;10000;1A0?SchemaVersion=1.0.1"},
        {"a#b\xC3\xA4~-_.xml", 0xABCDEF, 0xFF, "local:a%23b%C3%A4~-_.xml;ABCDEF;FF?SchemaVersion=1.0.1"},
        {"/opt/x y/cam.zip", 0xFFFFFFFFFFFFFF00ull, 0x100,
         "local:///opt/x%20y/cam.zip;FFFFFFFFFFFFFF00;100?SchemaVersion=1.0.1"},
    };
    for (const auto& c : cases) {
        const RegisterXMLDescription d(c.fileName, c.address, c.size, std::vector<unsigned char>(20), Version(1, 0, 1),
                                       Version(1, 0, 0));
        EXPECT_EQ(c.url, d.GetURL()) << c.fileName;
    }
    EXPECT_EQ("file:///a%20b", FileNameToURI("/a b", ""));
    const std::uint64_t four[] = {1, 1, 0, 7};
    EXPECT_EQ("local:x.xml;1;2?SchemaVersion=1.1.0.7", LocalDescriptionURL("x.xml", AddressRange(1, 2), Version(four, 4)));
}

// SHA-1 yields 32-bit words, here first A9993E36. Copied straight from memory on a little-endian
// machine they would begin 36 3E 99 A9, so the byte order has to be made explicit.
TEST(DescriptionLocation, DigestIsStoredMostSignificantByteFirst)
{
    // The FIPS 180 example "abc".
    const std::vector<unsigned char> expected = {0xA9, 0x99, 0x3E, 0x36, 0x47, 0x06, 0x81, 0x6A, 0xBA, 0x3E,
                                                 0x25, 0x71, 0x78, 0x50, 0xC2, 0x6C, 0x9C, 0xD0, 0xD8, 0x9D};
    EXPECT_EQ(expected, SHA1Digest("abc", 3));
}

TEST(RegisterXMLDescription, RefusesBadArgumentsInOrder)
{
    const std::vector<unsigned char> hash(20);
    // Rows with two bad arguments show which check comes first, and the constructors differ. Empty
    // text with Version(1) reports the schema version, so that is checked before the size; a size
    // of 0 with Version(1) reports the size. The row at ~0ull fails because 4 bytes from there run
    // past the end of the 64-bit address space.
    const struct {
        std::function<void()> make;
        const char* message;
    } cases[] = {
        {[] { RegisterXMLDescription("a.xml", 0x10000, Text(), Version(1, 0), Version(1, 0, 0)); },
         "No XML data passed."},
        {[] { RegisterXMLDescription("a.xml", 0x10000, MakeText(""), Version(1, 0), Version(1, 0, 0)); },
         "Invalid size passed."},
        {[] { RegisterXMLDescription("a.xml", 0x10000, MakeText(""), Version(1), Version(1, 0, 0)); },
         "Invalid schema version passed."},
        {[] { RegisterXMLDescription("a.xml", 0x10000, MakeText("<a/>"), Version(1, 0), Version(1, 0)); },
         "Invalid file version passed."},
        {[] { RegisterXMLDescription("a.xml", ~0ull, MakeText("<a/>"), Version(1, 0), Version(1, 0, 0)); },
         "Invalid address and size passed."},
        {[&] { RegisterXMLDescription("a.xml", 0x10000, 0, hash, Version(1), Version(1)); }, "Invalid size passed."},
        {[&] { RegisterXMLDescription("a.xml", 0x10000, 4, hash, Version(1), Version(1, 0, 0)); },
         "Invalid schema version passed."},
        {[&] { RegisterXMLDescription("a.xml", 0x10000, 4, hash, Version(1, 0), Version(1, 0, 0, 0)); },
         "Invalid file version passed."},
        {[] {
             RegisterXMLDescription("a.xml", 0x10000, 4, std::vector<unsigned char>(19), Version(1, 0),
                                    Version(1, 0, 0));
         },
         "Invalid SHA1 hash passed."},
    };
    for (const auto& c : cases) {
        std::string message;
        EXPECT_EQ(GC_ERR_INVALID_PARAMETER, CodeOf(c.make, &message));
        EXPECT_EQ(c.message, message);
    }
}

TEST(RegisterXMLDescription, ServedFromThePortWithItsURLInformation)
{
    // The final zero byte belongs to the data: it counts in the size, in the hash and in what a
    // read returns, so the comparisons below pass explicit lengths.
    std::string text(13464, 'x');
    text.back() = '\0';
    const boost::shared_ptr<RegisterXMLDescription> description(
        new RegisterXMLDescription("Lorix_System_1_0_0.xml", 0x10000, MakeText(text), Version(1, 0, 1), Version(1, 0, 0)));
    TestPort port;
    std::string message;
    // A refused Initialize does not spoil the port: the same object takes a description and starts
    // properly afterwards.
    EXPECT_EQ(GC_ERR_ERROR, CodeOf([&] { port.Initialize(); }, &message));
    EXPECT_EQ("No XML descriptions added.", message);
    port.AddXMLDescription(description);
    EXPECT_EQ(GC_ERR_INVALID_HANDLE, CodeOf([&] { port.GetPortURLs(); }));
    EXPECT_EQ(GC_ERR_INVALID_HANDLE, CodeOf([&] { port.GetPortURLInfo(0, URL_INFO_URL); }));
    port.Initialize();

    EXPECT_EQ(std::vector<std::string>{"local:Lorix_System_1_0_0.xml;10000;3498?SchemaVersion=1.0.1"},
              port.GetPortURLs());
    // One byte longer than the text, so the overlong read further down has room in memory and is
    // refused for its address range alone.
    std::vector<char> out(text.size() + 1);
    std::size_t size = text.size();
    port.Read(0x10000, out.data(), &size);
    EXPECT_EQ(text, std::string(out.data(), size));
    // 13465 bytes from 0x10000 would include address 0x13498, one past the last byte at 0x13497.
    size = text.size() + 1;
    EXPECT_EQ(GC_ERR_INVALID_ADDRESS, CodeOf([&] { port.Read(0x10000, out.data(), &size); }));
    size = 4;
    EXPECT_EQ(GC_ERR_ACCESS_DENIED, CodeOf([&] { port.Write(0x10000, "abcd", &size); }));

    EXPECT_EQ("Lorix_System_1_0_0.xml", ValueOf<StringInfo>(port.GetPortURLInfo(0, URL_INFO_FILENAME)));
    EXPECT_EQ(port.GetPortURLs()[0], ValueOf<StringInfo>(port.GetPortURLInfo(0, URL_INFO_URL)));
    const struct {
        URL_INFO_CMD command;
        std::int32_t value;
    } numbers[] = {{URL_INFO_SCHEMA_VER_MAJOR, 1}, {URL_INFO_SCHEMA_VER_MINOR, 0}, {URL_INFO_FILE_VER_MAJOR, 1},
                   {URL_INFO_FILE_VER_MINOR, 0},   {URL_INFO_FILE_VER_SUBMINOR, 0}, {URL_INFO_SCHEME, URL_SCHEME_LOCAL}};
    for (const auto& n : numbers)
        EXPECT_EQ(n.value, ValueOf<Int32Info>(port.GetPortURLInfo(0, n.command))) << n.command;
    for (URL_INFO_CMD command : {URL_INFO_CMD(URL_INFO_FILE_REGISTER_ADDRESS), URL_INFO_CMD(1001)})
        EXPECT_EQ(0x10000u, ValueOf<UInt64Info>(port.GetPortURLInfo(0, command)));
    for (URL_INFO_CMD command : {URL_INFO_CMD(URL_INFO_FILE_SIZE), URL_INFO_CMD(1002)})
        EXPECT_EQ(13464u, ValueOf<SizeTInfo>(port.GetPortURLInfo(0, command)));
    const boost::shared_ptr<const Info> hash = port.GetPortURLInfo(0, URL_INFO_FILE_SHA1_HASH);
    EXPECT_EQ(INFO_DATATYPE_BUFFER, hash->GetDataType());
    const std::vector<unsigned char> digest = SHA1Digest(text.data(), text.size());
    EXPECT_EQ(std::vector<std::uint8_t>(digest.begin(), digest.end()), Bytes(*hash));
    EXPECT_FALSE(ValueOf<Bool8Info>(port.GetPortURLInfo(0, URL_INFO_CMD(1003))));

    EXPECT_EQ(GC_ERR_INVALID_INDEX, CodeOf([&] { port.GetPortURLInfo(1, URL_INFO_URL); }, &message));
    EXPECT_EQ("Invalid URL selected.", message);
    EXPECT_EQ(GC_ERR_NOT_IMPLEMENTED, CodeOf([&] { port.GetPortURLInfo(0, URL_INFO_CMD(11)); }, &message));
    EXPECT_EQ("Unsupported info requested.", message);
}

TEST(RegisterXMLDescription, ZipFlagFollowsTheExtensionInAnyCase)
{
    // The end of the name decides, dot included: a directory called dir.zip does not make cam.xml
    // zipped, and neither does the bare name zip.
    const struct {
        const char* fileName;
        bool zipped;
    } cases[] = {{"cam.zip", true}, {"cam.Zip", true}, {"dir.zip/cam.xml", false}, {"cam.xml", false}, {"zip", false}};
    for (const auto& c : cases) {
        const RegisterXMLDescription d(c.fileName, 0, 16, std::vector<unsigned char>(20), Version(1, 0), Version(1, 0, 0));
        EXPECT_EQ(c.zipped, ValueOf<Bool8Info>(AnswerURLInfo(d, URL_INFO_CMD(1003)))) << c.fileName;
        // The remote device serves the text itself.
        EXPECT_FALSE(d.GetRegister());
    }
}

TEST(RegisterXMLDescription, DescriptionWithoutTheOptionalFactsAnswersNotAvailable)
{
    // Overrides four functions and inherits the rest, so the questions below reach the base
    // class's answers for facts it does not have.
    struct Bare : XMLDescription
    {
        std::string GetURL() const override { return "local:a.xml;0;1"; }
        Version GetSchemaVersion() const override { return Version(1, 0); }
        std::string GetFileName() const override { return "a.xml"; }
        std::int32_t GetScheme() const override { return 0; }
    } bare;
    // The message equals the one for an unknown command; the code NOT_AVAILABLE is what tells a
    // missing fact from NOT_IMPLEMENTED.
    for (URL_INFO_CMD command : std::vector<URL_INFO_CMD>{URL_INFO_FILE_VER_MAJOR, URL_INFO_FILE_SHA1_HASH,
                                                          URL_INFO_FILE_REGISTER_ADDRESS, URL_INFO_FILE_SIZE, 1001, 1002}) {
        std::string message;
        EXPECT_EQ(GC_ERR_NOT_AVAILABLE, CodeOf([&] { AnswerURLInfo(bare, command); }, &message)) << command;
        EXPECT_EQ("Unsupported info requested.", message);
    }
}

TEST(RegisterXMLDescription, OverlappingDescriptionIsNotListed)
{
    TestPort port;
    // A 4-byte unsigned int covers 0x10002 to 0x10005, so a description that starts at 0x10000
    // runs into it.
    port.AddRegister(boost::shared_ptr<Register>(new GenericRegister<unsigned int>(0x10002, 1u, 1)));
    std::string message;
    EXPECT_EQ(GC_ERR_INVALID_PARAMETER,
              CodeOf([&] { port.AddXMLDescription(KpxTest::SmallDescription(0x10000)); }, &message));
    EXPECT_EQ("Register would overlap an existing register.", message);
    // Failing here proves that the refused description did not stay in the list.
    EXPECT_EQ(GC_ERR_ERROR, CodeOf([&] { port.Initialize(); }, &message));
    EXPECT_EQ("No XML descriptions added.", message);
    EXPECT_EQ(GC_ERR_INVALID_PARAMETER,
              CodeOf([&] { port.AddXMLDescription(boost::shared_ptr<const XMLDescription>()); }, &message));
    EXPECT_EQ("Invalid XML description passed.", message);

    port.AddXMLDescription(KpxTest::SmallDescription(0x20000));
    port.Initialize();
    // Initialize closes the list, so this addition is refused and the count below stays at one.
    EXPECT_EQ(GC_ERR_ERROR, CodeOf([&] { port.AddXMLDescription(KpxTest::SmallDescription(0x30000)); }, &message));
    EXPECT_EQ("Port is already initialized.", message);
    EXPECT_EQ(1u, port.GetPortURLs().size());
}
