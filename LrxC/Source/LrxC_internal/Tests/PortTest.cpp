// Description locations, and the direct and pseudo ports.
#include "DescriptionLocation.h"
#include "DirectPort.h"
#include "Producer.h"
#include "PseudoPort.h"
#include "TestProducerFaults.h"
#include "llk/AutoreleasePool.h"

#include <cstring>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <string>

namespace {

// Each row pairs a text with the answer ParseDescriptionLocation must give for it. Scheme,
// extension and the SchemaVersion key match in any letter case, and blanks before a number are
// skipped, but a number that is missing or followed by other characters refuses the whole text.
TEST(DescriptionLocation, LocalLocations)
{
    const struct
    {
        const char* text;
        // 0 for an accepted location, 23 for a text that does not fit the syntax, 12 for a null
        // pointer.
        int32_t result;
        // Both numbers are hexadecimal in the text, so "10000" stands for 0x10000 (65536), not ten
        // thousand.
        uint64_t address, length;
    } cases[] = {
        {"local:Device.xml;0;1000?SchemaVersion=1.1.0", 0, 0, 0x1000},
        {"Local:Device.zip;10000;2A3F", 0, 0x10000, 0x2A3F},
        {"LOCAL:d.XML; 10;  20", 0, 0x10, 0x20},
        {"local:Device.xml;0x0;0x1000", 23, 0, 0}, // numbers carry no prefix
        {"local:Device.xml;10000", 23, 0, 0},
        {"local:Device.txt;0;10", 23, 0, 0},
        {"local:Device.xml;1;2junk", 23, 0, 0},
        {"local:d.xml;1FFFFFFFFFFFFFFFF;10", 23, 0, 0}, // beyond 64 bits
        {"file:///opt/Device.xml", 23, 0, 0},
        {"local:Device.xml;0;1000?SchemaVersion=1.0", 0, 0, 0x1000},
        {"local:Device.xml;0;1000?schemaversion=123", 0, 0, 0x1000},
        {"local:Device.xml;0;1000?SchemaVersion=1", 23, 0, 0},
        {"local:Device.xml;0;1000?Other=1.0", 23, 0, 0},
        {"local:Device.xml;0;1000?SchemaVersion=1.0\n", 23, 0, 0},
        {"local:.xml;0;10", 0, 0, 0x10},
        {"local:a;b.xml;0;10", 23, 0, 0},
        {"local:Device.xml;;10", 23, 0, 0},
        {"local:Device.xml; ;10", 23, 0, 0},
        {"local:Device.xml;0;10;", 23, 0, 0},
        {"loc:Device.xml;0;10", 23, 0, 0},
        {nullptr, 12, 0, 0},
    };
    for (const auto& c : cases) {
        const lrx::tDescriptionLocation location = lrx::ParseDescriptionLocation(c.text);
        EXPECT_EQ(location.result, c.result) << (c.text ? c.text : "(null)");
        // A refused row is judged by its code alone; the zeros it lists for address and length are
        // fillers and are never compared.
        if (c.result == 0) {
            EXPECT_EQ(location.address, c.address) << c.text;
            EXPECT_EQ(location.length, c.length) << c.text;
        }
    }
}

// The expected name is the decoded path: "%20" becomes a blank and "%2f" a slash, while an
// incomplete, non-hexadecimal or zero escape refuses the URL. The bar turns into a colon only as
// part of a drive letter, where the leading slash goes too; in "/opt/a;b|c.xml" it stays.
TEST(DescriptionLocation, FileNames)
{
    const struct
    {
        const char* url;
        int32_t result;
        const char* name;
    } cases[] = {
        {"file:///opt/xml/Cam%20A.zip", 0, "/opt/xml/Cam A.zip"}, // an absolute path stays absolute
        {"file:///abs/dir/TestCamera.xml?SchemaVersion=1.1.0", 0, "/abs/dir/TestCamera.xml"},
        {"file://localhost/opt/cam.xml#part", 0, "/opt/cam.xml"},
        {"file:/opt/cam.xml", 0, "/opt/cam.xml"},
        {"file:///C|/xml/cam.xml", 0, "C:/xml/cam.xml"}, // a drive letter
        {"file:///opt/a;b|c.xml", 0, "/opt/a;b|c.xml"},
        {"local:Device.zip;10000;2A3F", 0, "Device.zip"},
        {"file:///a%2fb.xml", 0, "/a/b.xml"},
        {"file:///bad%2.xml", 4, ""},
        {"file:///bad%zz.xml", 4, ""},
        {"file:///bad%00.xml", 4, ""},
        {"file:///noextension", 4, ""},
        {"http://host/cam.xml", 4, ""},
        // Another host's file cannot be opened; a relative path is no file URL.
        {"file://host/opt/cam.xml", 4, ""},
        {"file://.xml", 4, ""},
        {"FILE:rel/dir/a.XML?SchemaVersion=1.0.0", 4, ""},
        {"file:///a.xml?x\n", 4, ""},
        {"file:.xml", 4, ""},
        {"file:///a\nb.xml", 0, "/a\nb.xml"},
        {"file:///a.xmlx", 4, ""},
    };
    for (const auto& c : cases) {
        // Declared inside the loop so that every row starts with an empty name; a refused row must
        // leave it empty.
        std::string name;
        EXPECT_EQ(lrx::DescriptionFileNameOf(c.url, &name), c.result) << c.url;
        EXPECT_EQ(name, c.name) << c.url;
    }
    bool isFile = false;
    EXPECT_EQ(lrx::DescriptionSchemeOf("Local:x.xml;0;1", &isFile), 0);
    EXPECT_FALSE(isFile);
    // The scheme is compared without regard to letter case but as a whole word, which is why
    // "files:" is refused below.
    EXPECT_EQ(lrx::DescriptionSchemeOf("fILE:///x.xml", &isFile), 0);
    EXPECT_TRUE(isFile);
    EXPECT_EQ(lrx::DescriptionSchemeOf("http://x.xml", &isFile), 4);
    // A newline at the very end is refused, although the table above accepts one inside a path.
    EXPECT_EQ(lrx::DescriptionSchemeOf("file:x.xml\n", &isFile), 4);
    EXPECT_EQ(lrx::DescriptionSchemeOf("files:x.xml", &isFile), 4);
}

// A producer may hand over a location of any length: a long one is refused, never parsed deeply.
TEST(DescriptionLocation, LongLocationsAreRefused)
{
    const std::string name(1000000, 'a');
    for (const std::string& url : {"local:" + name + ".xml;0;10", "file:///" + name + ".xml"}) {
        // A file URL gets 23 from this function at any length, as LocalLocations shows; here it is
        // the local one that tests the length limit.
        EXPECT_EQ(lrx::ParseDescriptionLocation(url.c_str()).result, 23);
        bool isFile = false;
        EXPECT_EQ(lrx::DescriptionSchemeOf(url, &isFile), 4);
        std::string file;
        EXPECT_EQ(lrx::DescriptionFileNameOf(url, &file), 4);
        EXPECT_EQ(file, "");
    }
    // A long path is still read as usual.
    const std::string longest(4000, 'b');
    // The joined string is a temporary that lives until the end of this statement, so the pointer
    // stays valid for the whole call.
    const lrx::tDescriptionLocation location =
        lrx::ParseDescriptionLocation(("local:" + longest + ".xml;10;20").c_str());
    EXPECT_EQ(location.result, 0);
    EXPECT_EQ(location.address, 0x10u);
    EXPECT_EQ(location.length, 0x20u);
    // Starts as true so that the false expected below proves the call wrote it.
    bool isFile = true;
    EXPECT_EQ(lrx::DescriptionSchemeOf("local:" + longest + ".xml;10;20", &isFile), 0);
    EXPECT_FALSE(isFile);
}

// The cap itself is still usable and one byte more is not. The wrapping case starts at
// 0xFFFFFFFFFFFFFFF0, where 0x20 more bytes would end at 0x10; its length is small, so only the
// wrap can refuse it.
TEST(DescriptionLocation, RangesAreCappedAndCannotWrap)
{
    EXPECT_TRUE(lrx::IsDescriptionRangeUsable(0x10000, 0x2A3F));
    EXPECT_TRUE(lrx::IsDescriptionRangeUsable(0, lrx::kMaxDescriptionLength));
    EXPECT_FALSE(lrx::IsDescriptionRangeUsable(0, lrx::kMaxDescriptionLength + 1));
    EXPECT_FALSE(lrx::IsDescriptionRangeUsable(0, 0));
    EXPECT_FALSE(lrx::IsDescriptionRangeUsable(UINT64_MAX - 0xF, 0x20));
    EXPECT_FALSE(lrx::IsDescriptionRangeUsable(0, UINT64_MAX));
}

// Records what a port hands to the features.
class tLoader : public lrx::pDescriptionLoader
{
public:
    int32_t LoadXmlFile(const char* path, const char*) override { return Record("xml file", path, 0); }
    int32_t LoadZipFile(const char* path, const char*) override { return Record("zip file", path, 0); }
    int32_t LoadXmlText(const char* text, const char*) override
    {
        return Record("xml text", text, std::strlen(text));
    }
    int32_t LoadZipData(const void* data, size_t length, const char*) override
    {
        return Record("zip data", static_cast<const char*>(data), length);
    }
    // Both stay empty until a load method is called, so an empty kind proves that a port refused
    // before handing anything over.
    std::string kind, content;
    size_t length = 0;

private:
    int32_t Record(const char* k, const char* c, size_t n)
    {
        kind = k;
        // A count of 0 means that c is a C string to be measured, as for the paths; otherwise
        // exactly n bytes are copied, so zip data with zero bytes inside arrives whole.
        content.assign(c, n ? n : std::strlen(c));
        length = n;
        // Recording always succeeds, so a failure that LoadDescription reports in these tests
        // comes from the port or the producer.
        return 0;
    }
};

class DirectPort : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A failed assertion in SetUp keeps the test body from running, so the tests use the
        // producer without checking it again.
        producer = lrx::cProducer::Create((std::string(TP_DIR) + "/TestProducerU3V.cti").c_str());
        ASSERT_NE(producer, nullptr);
    }
    // As a member it exists before SetUp and until after the test body. The tests on this fixture
    // never release their ports themselves, unlike the pseudo port test at the end.
    llk::cAutoreleasePool pool;
    lrx::cProducer* producer = nullptr;
    static constexpr uint64_t kTimeoutAddress = 0xFFFFFFF0ull; // the test producer's silent register
};

TEST_F(DirectPort, DeadAfterATimeoutUntilTheHoldOffEnds)
{
    // No fourth argument here, so the port keeps its default hold-off; the next test passes 0.
    lrx::cDirectPort* port = lrx::cDirectPort::Create(producer, producer->TLHandle(), false);
    ASSERT_NE(port, nullptr);
    uint32_t word = 0;
    size_t done = 0;
    ASSERT_EQ(port->Read(0, 4, &word, &done), 0);
    EXPECT_EQ(done, 4u);
    EXPECT_EQ(port->Read(kTimeoutAddress, 4, &word, nullptr), GC_ERR_TIMEOUT);
    EXPECT_TRUE(port->IsDead());
    // Address 0 answers when the producer is asked: this one is not.
    EXPECT_EQ(port->Write(0, 4, &word, nullptr), GC_ERR_TIMEOUT);
    EXPECT_EQ(port->Read(0, 4, &word, nullptr), GC_ERR_TIMEOUT);
}

TEST_F(DirectPort, ASuccessMakesTheDeadPortLiveAgain)
{
    // With a hold-off of 0 the read right after the timeout reaches the producer again. The port
    // still counts as dead in between: the success clears that state, not the passing of time.
    lrx::cDirectPort* port = lrx::cDirectPort::Create(producer, producer->TLHandle(), false, 0);
    ASSERT_NE(port, nullptr);
    uint32_t word = 0;
    EXPECT_EQ(port->Read(kTimeoutAddress, 4, &word, nullptr), GC_ERR_TIMEOUT);
    EXPECT_TRUE(port->IsDead());
    EXPECT_EQ(port->Read(0, 4, &word, nullptr), 0);
    EXPECT_FALSE(port->IsDead());
}

TEST_F(DirectPort, ReadOnlyPortStillLetsTheProducerDecide)
{
    lrx::cDirectPort* port = lrx::cDirectPort::Create(producer, producer->TLHandle(), true);
    ASSERT_NE(port, nullptr);
    EXPECT_FALSE(port->IsWritable());
    uint32_t word = 0;
    // Only the timeout is ruled out, since that is what a dead port answers unasked; whether the
    // producer accepts or refuses the write is left open.
    EXPECT_NE(port->Write(0, 4, &word, nullptr), GC_ERR_TIMEOUT);
}

TEST_F(DirectPort, LocalDescriptionIsReadThroughThePort)
{
    lrx::cDirectPort* port = lrx::cDirectPort::Create(producer, producer->TLHandle(), false);
    ASSERT_NE(port, nullptr);
    std::string url;
    ASSERT_EQ(lrx::cDirectPort::GetPortUrl(producer, producer->TLHandle(), &url), 0);
    // The URL is parsed here independently of the port, to learn the length that LoadDescription
    // must deliver.
    const lrx::tDescriptionLocation location = lrx::ParseDescriptionLocation(url.c_str());
    ASSERT_EQ(location.result, 0) << url;
    tLoader loader;
    ASSERT_EQ(port->LoadDescription(&loader, "Device"), 0);
    EXPECT_EQ(loader.length, location.length);
    EXPECT_NE(loader.content.find("RegisterDescription"), std::string::npos) << loader.kind;
}

// The range a "local:" URL names comes from the device: one too long to hold in memory, one that
// wraps the address space, or an empty one is refused before anything is allocated or read.
TEST_F(DirectPort, DescriptionRangesTheLibraryCannotReadAreRefused)
{
    lrx::cDirectPort* port = lrx::cDirectPort::Create(producer, producer->TLHandle(), false);
    ASSERT_NE(port, nullptr);
    // RTLD_NOLOAD yields a handle only if the library is already loaded, so the URL is changed in
    // the very instance the fixture's producer uses, not in a second copy.
    void* library = dlopen((std::string(TP_DIR) + "/TestProducerU3V.cti").c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(library, nullptr);
    using tSetPortUrl = GC_ERROR (*)(PORT_HANDLE, const char*);
    const auto setPortUrl = reinterpret_cast<tSetPortUrl>(dlsym(library, "TestProducerSetPortUrl"));
    ASSERT_NE(setPortUrl, nullptr);
    // Kept because the URL is state of the loaded producer; it is put back after the loop.
    std::string original;
    ASSERT_EQ(lrx::cDirectPort::GetPortUrl(producer, producer->TLHandle(), &original), 0);
    // All four URLs are well formed, so it is the range that refuses them: 0x4000001 is one byte
    // over 64 MiB, and 0xFFFFFFFFFFFFFFF0 plus 0x20 wraps to 0x10.
    for (const char* url : {"local:Big.xml;0;4000001", "local:Wraps.xml;FFFFFFFFFFFFFFF0;20",
                            "local:All.zip;0;FFFFFFFFFFFFFFFF", "local:Empty.xml;10000;0"}) {
        ASSERT_EQ(setPortUrl(producer->TLHandle(), url), GC_ERR_SUCCESS);
        tLoader loader;
        EXPECT_EQ(port->LoadDescription(&loader, "Device"), 4) << url;
        EXPECT_EQ(loader.kind, "") << url;
    }
    EXPECT_EQ(setPortUrl(producer->TLHandle(), original.c_str()), GC_ERR_SUCCESS);
    // Gives back only the reference taken by the dlopen above.
    dlclose(library);
}

// The URL information the producer answers decides, over what its URL says: a file name of fewer
// than three characters, or a scheme other than local and file, is refused before anything is
// read.
TEST_F(DirectPort, DescriptionFileNamesAndSchemesTheLibraryCannotUseAreRefused)
{
    lrx::cDirectPort* port = lrx::cDirectPort::Create(producer, producer->TLHandle(), false);
    ASSERT_NE(port, nullptr);
    void* library = dlopen((std::string(TP_DIR) + "/TestProducerU3V.cti").c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(library, nullptr);
    const auto setUrlInfo =
        reinterpret_cast<testproducer::tSetPortUrlInfo>(dlsym(library, "TestProducerSetPortUrlInfo"));
    ASSERT_NE(setUrlInfo, nullptr);
    const struct
    {
        int32_t scheme;
        const char* fileName;
        int32_t result;
    } cases[] = {
        {URL_SCHEME_LOCAL, "Camera.xml", 0}, {URL_SCHEME_LOCAL, "", 4},       {URL_SCHEME_LOCAL, "x", 4},
        {URL_SCHEME_LOCAL, "xz", 4},         {URL_SCHEME_HTTP, "Camera.xml", 4}, {URL_SCHEME_CUSTOM_ID, "Camera.xml", 4},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(setUrlInfo(producer->TLHandle(), c.scheme, c.fileName), GC_ERR_SUCCESS);
        tLoader loader;
        EXPECT_EQ(port->LoadDescription(&loader, "Device"), c.result) << c.scheme << " " << c.fileName;
        // The accepted row arrives as text because its file name ends in .xml; a refused one must
        // leave the loader untouched.
        EXPECT_EQ(loader.kind, c.result == 0 ? "xml text" : "") << c.scheme << " " << c.fileName;
    }
    EXPECT_EQ(setUrlInfo(producer->TLHandle(), -1, nullptr), GC_ERR_SUCCESS);
    dlclose(library);
}

class tDelegate : public lrx::cPseudoPort::pDelegate
{
public:
    // Called in two steps: a null buffer asks for the size, a second call fetches the text. The
    // size counts the closing NUL, so the 22 characters of the default text need 23 bytes, and a
    // smaller buffer gets 18 with nothing written.
    int32_t GetDescription(uint32_t, void* buffer, size_t* size, bool* zipped) override
    {
        *zipped = zip;
        if (!buffer) {
            *size = text.size() + 1;
            return 0;
        }
        if (*size < text.size() + 1)
            return 18;
        std::memcpy(buffer, text.c_str(), text.size() + 1);
        return 0;
    }
    int32_t Read(uint32_t port, uint64_t, size_t, void*, size_t*) override
    {
        // Answers the port number as the result code, which lets the test see which port the call
        // was made for.
        return static_cast<int32_t>(port);
    }
    int32_t Write(uint32_t, uint64_t, size_t, const void*, size_t*) override { return -1005; }
    std::string text = "<RegisterDescription/>";
    bool zip = false;
};

TEST(PseudoPort, ServedByItsDelegate)
{
    // Declared before the port, which is given its address, and still alive when the port is
    // released at the end.
    tDelegate delegate;
    lrx::cPseudoPort* port = nullptr;
    ASSERT_EQ(lrx::cPseudoPort::Create(7, &delegate, true, &port), 0);
    EXPECT_FALSE(port->IsWritable());
    EXPECT_EQ(port->Read(0, 4, nullptr, nullptr), 7);
    // The port was created as not writable, yet the write reaches the delegate, whose own code
    // comes back.
    EXPECT_EQ(port->Write(0, 4, nullptr, nullptr), -1005);
    tLoader loader;
    EXPECT_EQ(port->LoadDescription(&loader, "Port"), 0);
    EXPECT_EQ(loader.kind, "xml text");
    EXPECT_EQ(loader.content, delegate.text);
    // Only the flag changes, not the bytes: the port picks the loader method by what the delegate
    // says, without looking at the content.
    delegate.zip = true;
    EXPECT_EQ(port->LoadDescription(&loader, "Port"), 0);
    EXPECT_EQ(loader.kind, "zip data");
    port->Release();
}

} // namespace
