// Node maps from XML and ZIP, in memory and in files, and the refusals of bad descriptions.
#include "NodeMapFixture.h"

#include <cstdio>
#include <fstream>
#include <memory>
#include <unistd.h>
#include <vector>
#include <zip.h>

namespace lrx::nodes::test {
namespace {

using namespace GenApi;

// Loads one typed description as XML text, as ZIP bytes and from temporary files, and checks that
// each map reads through a port. ZipOf packs text into a one-entry archive in memory, TempFile
// keeps bytes on disk for as long as the object lives, and ExpectTyped connects a loaded map and
// reads a register through it. The other tests load broken descriptions and check the exception
// and its text, then cover a map without a Root, a second load and the search for the port node.
std::string ZipOf(const std::string& content)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_t* archive = zip_open_from_source(source, ZIP_TRUNCATE, &error);
    // zip_close drops the archive's reference to the source. This extra one keeps the source alive
    // so the finished bytes can be read back, and zip_source_free releases it at the end.
    zip_source_keep(source);
    // The last argument 0 leaves the buffer with the caller. The bytes are borrowed, so content
    // must stay alive until zip_close has read them.
    zip_source_t* entry = zip_source_buffer(archive, content.data(), content.size(), 0);
    zip_file_add(archive, "Typed.xml", entry, ZIP_FL_OVERWRITE);
    // The archive is written into the source only here, so its size and bytes must be asked for
    // afterwards.
    zip_close(archive);
    zip_stat_t stat;
    std::string bytes;
    // If the source cannot be read back the result stays empty, which callers can test for.
    if (zip_source_stat(source, &stat) == 0 && zip_source_open(source) == 0) {
        bytes.resize(stat.size);
        zip_source_read(source, bytes.data(), stat.size);
        zip_source_close(source);
    }
    zip_source_free(source);
    return bytes;
}

class TempFile
{
public:
    explicit TempFile(const std::string& bytes)
    {
        // mkstemp replaces the X characters in place, so the name must be a writable array and is
        // stored only after the call.
        char name[] = "/tmp/lrx-nodes-XXXXXX";
        const int fd = mkstemp(name);
        // The checks are EXPECT because a fatal ASSERT returns from the function, which a
        // constructor does not allow.
        EXPECT_GE(fd, 0);
        EXPECT_EQ(write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
        close(fd);
        mName = name;
    }
    ~TempFile() { std::remove(mName.c_str()); }
    const std::string& Name() const { return mName; }

private:
    std::string mName;
};

// Each way of loading gives a map in which the features read through the port.
void ExpectTyped(CNodeMapRef& ref)
{
    // The port ends with this function, so a caller that wants to read more has to connect one of
    // its own.
    cMemoryPort port;
    port.PokeU32(0x0, 640);
    ASSERT_TRUE(ref._Connect(&port, "Device"));
    auto* width = dynamic_cast<IInteger*>(ref._GetNode("Width"));
    ASSERT_NE(width, nullptr);
    EXPECT_EQ(width->GetValue(), 640);
}

TEST(Loading, FromXmlText)
{
    CNodeMapRef ref;
    ref._LoadXMLFromString(kTypedDescription);
    // A fatal ASSERT inside the helper leaves only the helper; this wrapper makes it stop the test
    // as well.
    ASSERT_NO_FATAL_FAILURE(ExpectTyped(ref));
}

TEST(Loading, FromZipData)
{
    const std::string zip = ZipOf(kTypedDescription);
    ASSERT_FALSE(zip.empty());
    CNodeMapRef ref;
    ref._LoadXMLFromZIPData(zip.data(), zip.size());
    ASSERT_NO_FATAL_FAILURE(ExpectTyped(ref));
}

TEST(Loading, FromZipAndXmlFiles)
{
    const TempFile zip(ZipOf(kTypedDescription));
    CNodeMapRef fromZip;
    fromZip._LoadXMLFromZIPFile(zip.Name());
    ASSERT_NO_FATAL_FAILURE(ExpectTyped(fromZip));

    const TempFile xml(kTypedDescription);
    CNodeMapFactory factory(ContentType_Xml, xml.Name());
    // The caller owns the map that CreateNodeMap returns, hence the unique_ptr here and the delete
    // in the tests of bad descriptions.
    std::unique_ptr<INodeMap> map(factory.CreateNodeMap());
    EXPECT_NE(map->GetNode("Width"), nullptr);
    CNodeMapRef fromFile;
    fromFile._LoadXMLFromFile(xml.Name());
    ASSERT_NO_FATAL_FAILURE(ExpectTyped(fromFile));
}

TEST(Loading, BadDescriptionsRaiseRuntimeException)
{
    const std::string zip = ZipOf(kTypedDescription);
    // Half of the archive is missing, and with it the central directory that a ZIP keeps at its
    // end.
    const std::string cut = zip.substr(0, zip.size() / 2);
    std::string flipped = zip;
    // XOR with a value other than zero is sure to change the byte, so the copy always differs from
    // the good archive.
    flipped[flipped.size() / 3] ^= 0x5A;
    const struct
    {
        const char* what;
        EContentType type;
        std::string data;
    } cases[] = {
        {"not XML", ContentType_Xml, "<RegisterDescription><Port"},
        {"no RegisterDescription", ContentType_Xml, "<Description><Port Name=\"Device\"/></Description>"},
        {"unknown node", ContentType_Xml,
         "<RegisterDescription><Category Name=\"Root\"><pFeature>A</pFeature></Category>"
         "<Integer Name=\"A\"><pValue>Missing</pValue></Integer></RegisterDescription>"},
        {"bad EventID", ContentType_Xml,
         "<RegisterDescription><Category Name=\"Root\"/><Port Name=\"P\"><EventID>xyz</EventID></Port>"
         "</RegisterDescription>"},
        {"cut ZIP", ContentType_ZippedXml, cut},
        {"damaged ZIP", ContentType_ZippedXml, flipped},
        {"empty ZIP", ContentType_ZippedXml, ""},
    };
    for (const auto& c : cases) {
        // The factory is built outside EXPECT_THROW, so the expected exception has to come from
        // CreateNodeMap and not from the constructor.
        CNodeMapFactory factory(c.type, c.data.data(), c.data.size());
        EXPECT_THROW(delete factory.CreateNodeMap(), GenICam::RuntimeException) << c.what;
    }
    EXPECT_THROW(CNodeMapRef()._LoadXMLFromZIPFile("/nonexistent/description.zip"), GenICam::RuntimeException);
}

// A refused description says why: the engine's first message, and what it leaves unsaid (the
// name a link gives, a constant's text, where the XML breaks, a circle of value links). Each
// refusal gives its own reason, not one an earlier refusal left.
TEST(Loading, ARefusedDescriptionSaysWhy)
{
    // Root names A as its feature, so each case supplies a faulty A or something faulty in its
    // place. The closing tag is added in the loop.
    const std::string root = "<RegisterDescription><Category Name=\"Root\"><pFeature>A</pFeature></Category>";
    const struct
    {
        std::string nodes;
        std::vector<std::string> reasons;
    } cases[] = {
        {"<Integer Name=\"A\"><pValue>Missing</pValue></Integer>",
         {"does not resolve (102)", "failed to finalize node 'A'", "no node is named 'Missing'"}},
        {"<Integer Name=\"A\"><Value>abc</Value></Integer>",
         {"does not load (101)", "failed to instantiate node 'A' (Integer)",
          "Value 'abc' does not read as a number"}},
        {"<Frob Name=\"A\"/>", {"does not load (101)", "node type 'Frob' is unsupported"}},
        {"<Integer Name=\"A\"><Value>1</Value></Integr>",
         {"does not load (101)", "failed to parse document", "at line 1, column"}},
        {"<Integer Name=\"A\"><pValue>B</pValue></Integer><Integer Name=\"B\"><pValue>A</pValue></Integer>",
         {"does not resolve (101)", "failed to finalize node 'A'", "its value links lead round in a circle"}},
    };
    for (const auto& c : cases) {
        const std::string xml = root + c.nodes + "</RegisterDescription>";
        CNodeMapFactory factory(ContentType_Xml, xml.data(), xml.size());
        try {
            delete factory.CreateNodeMap();
            // A non-fatal failure, so the remaining cases still run.
            ADD_FAILURE() << c.nodes;
        } catch (const GenICam::RuntimeException& e) {
            const std::string description = e.GetDescription();
            // Each reason has to occur somewhere in the description; their order and the text
            // between them are free.
            for (const std::string& reason : c.reasons)
                EXPECT_NE(description.find(reason), std::string::npos) << description;
        }
    }
}

TEST(Loading, ADescriptionWithoutRootHasNoFeatures)
{
    CNodeMapRef ref;
    ref._LoadXMLFromString("<RegisterDescription><Port Name=\"Device\"/>"
                           "<Integer Name=\"A\"><Value>3</Value></Integer></RegisterDescription>");
    EXPECT_EQ(ref._GetNode("Root"), nullptr);
    ASSERT_NE(ref._GetNode("A"), nullptr);
    // A loads and reads as usual, but with no Root category leading to it, it is not a feature.
    EXPECT_FALSE(ref._GetNode("A")->IsFeature());
    EXPECT_EQ(dynamic_cast<IInteger*>(ref._GetNode("A"))->GetValue(), 3);
}

TEST(Loading, ASecondLoadIsRefused)
{
    CNodeMapRef ref;
    ref._LoadXMLFromString(kTypedDescription);
    // Written as try and catch because the message is checked as well as the type.
    try {
        ref._LoadXMLFromString(kTypedDescription);
        FAIL() << "no exception";
    } catch (const GenICam::RuntimeException& e) {
        EXPECT_STREQ(e.GetDescription(), "Node map already created");
    }
}

TEST(Loading, ConnectAnswersWhetherThePortNodeExists)
{
    CNodeMapRef ref;
    ref._LoadXMLFromString(kTypedDescription);
    cMemoryPort port;
    // A port name that is not in the map answers false and does not throw. The map stays usable,
    // as the next call connects the same port.
    EXPECT_FALSE(ref._Connect(&port, "Elsewhere"));
    EXPECT_TRUE(ref._Connect(&port));
    EXPECT_EQ(ref._GetNode("NoSuchNode"), nullptr);
}

} // namespace
} // namespace lrx::nodes::test
