/*
 * Checks how a device description is accepted or refused, first from bytes in memory, then from a
 * file that a settings key names, and last at the level of the XML helpers that fetch element
 * texts. Calls expected to fail run through one wrapper that turns the result into a string, so a
 * table can hold success and refusals side by side and compare both code and message. The file
 * cases build their settings element directly in TinyXML and use a temporary directory as the base
 * folder.
 */
#include "KPX/TransportLayer/Base/Exception.h"
#include "KPX/TransportLayer/USB/XMLFile.h"
#include "KPX/TransportLayer/USB/XMLReading.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include "TempDirectory.h"

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>

using namespace KPX::TransportLayer::USB;
using KPX::Tools::Version;
using TLUSBTest::DescriptionText;
using TLUSBTest::kGoodAttributes;
using TLUSBTest::TempDirectory;

namespace {

// "ok" or "<code> <message>".
std::string Outcome(const std::function<void()>& call)
{
    // Only the library's own exception becomes text; an exception of another type passes through
    // to the test that made the call.
    try {
        call();
    } catch (const KPX::TransportLayer::Base::Exception& e) {
        return std::to_string(e.GetErrorCode()) + " " + e.GetMessage();
    }
    return "ok";
}

// Passes the length without the terminating null, so the parser has to stop at the given size. The
// created object is dropped at once.
std::string CreateOutcome(const std::string& text)
{
    return Outcome([&] { XMLFile::Create(text.data(), text.size()); });
}

} // namespace

TEST(XMLFile, InterpretsTheRootElement)
{
    // The attribute cases change one thing each: a missing part of the version, a missing guid, a
    // negative number or one too large. 2147483648 is 2^31, one more than a signed 32-bit integer
    // holds, so the limit lies below it.
    const struct {
        std::string text;
        const char* outcome;
    } cases[] = {
        {DescriptionText(kGoodAttributes), "ok"},
        {"not xml at all <", "-1001 Could not parse XML file."},
        {"<a><b></a>", "-1001 Could not parse XML file."},
        // Deeper than TinyXML's recursion can take: refused before the parse.
        {"<RegisterDescription " + std::string(kGoodAttributes) + ">" + [] {
             // Builds 40000 opening tags, 120000 characters, that are never closed. Plain
             // malformed text gives the same message, so what this case adds is that the call
             // returns at all instead of exhausting the stack.
             std::string deep;
             for (int i = 0; i < 40000; ++i)
                 deep += "<a>";
             return deep;
         }(),
         "-1001 Could not parse XML file."},
        {"<Other " + std::string(kGoodAttributes) + "/>", "-1001 XML file doesn't contain \"RegisterDescription\" node."},
        {DescriptionText("SchemaMajorVersion=\"1\" SchemaMinorVersion=\"1\" SchemaSubMinorVersion=\"0\" MajorVersion=\"1\" "
                         "MinorVersion=\"0\" ProductGuid=\"G\""),
         "-1001 Could not access attribute."},
        {DescriptionText("SchemaMajorVersion=\"-1\" SchemaMinorVersion=\"1\" SchemaSubMinorVersion=\"0\" MajorVersion=\"1\" "
                         "MinorVersion=\"0\" SubMinorVersion=\"0\" ProductGuid=\"G\""),
         "-1001 Attribute contains invalid value."},
        {DescriptionText("SchemaMajorVersion=\"99999999999\" SchemaMinorVersion=\"1\" SchemaSubMinorVersion=\"0\" "
                         "MajorVersion=\"1\" MinorVersion=\"0\" SubMinorVersion=\"0\" ProductGuid=\"G\""),
         "-1001 Attribute contains invalid value."},
        {DescriptionText("SchemaMajorVersion=\"2147483648\" SchemaMinorVersion=\"1\" SchemaSubMinorVersion=\"0\" "
                         "MajorVersion=\"1\" MinorVersion=\"0\" SubMinorVersion=\"0\" ProductGuid=\"G\""),
         "-1001 Attribute contains invalid value."},
        // 2^64 + 5: refused while reading, before 64 bits could wrap it to 5.
        {DescriptionText("SchemaMajorVersion=\"18446744073709551621\" SchemaMinorVersion=\"1\" "
                         "SchemaSubMinorVersion=\"0\" MajorVersion=\"1\" MinorVersion=\"0\" SubMinorVersion=\"0\" "
                         "ProductGuid=\"G\""),
         "-1001 Attribute contains invalid value."},
        {DescriptionText("SchemaMajorVersion=\"1\" SchemaMinorVersion=\"1\" SchemaSubMinorVersion=\"0\" MajorVersion=\"1\" "
                         "MinorVersion=\"0\" SubMinorVersion=\"0\""),
         "-1001 Could not access attribute."},
        // A text that ends inside a UTF-8 character.
        {"<RegisterDescription a=\"\xF0", "-1001 Could not parse XML file."},
        {"<RegisterDescription \xF0", "-1001 Could not parse XML file."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.outcome, CreateOutcome(c.text)) << c.text;
    // The size is not zero, so it is the null pointer that is refused, and with a different code
    // from text that fails to parse.
    EXPECT_EQ("-1009 No XML data passed.", Outcome([] { XMLFile::Create(nullptr, 4); }));

    // Numbers are read leniently: " 1" gives 1 despite the space, "2x" gives 2 by stopping at the
    // letter, and an empty value gives 0. The schema version is therefore 1.2.0.
    const std::string text = DescriptionText("SchemaMajorVersion=\" 1\" SchemaMinorVersion=\"2x\" SchemaSubMinorVersion=\"\" "
                                             "MajorVersion=\"4\" MinorVersion=\"5\" SubMinorVersion=\"6\" ProductGuid=\"P\"");
    // Here the terminating null is counted in. It must not disturb the parse, and it stays part of
    // the stored data, as the size check below shows.
    const boost::shared_ptr<XMLFile> file = XMLFile::Create(text.c_str(), text.size() + 1);
    EXPECT_EQ(Version(1, 2, 0), file->GetSchemaVersion());
    EXPECT_EQ(Version(4, 5, 6), file->GetFileVersion());
    EXPECT_EQ("P", file->GetProductGUID());
    EXPECT_EQ(text.size() + 1, file->GetData()->size());
    // A description made from memory has no name, and asking for it throws, so callers need to
    // test HasFileName first.
    EXPECT_EQ("-1001 No filename available.", Outcome([&] { file->GetFileName(); }));
}

TEST(XMLFile, LoadsTheFileTheKeyNames)
{
    TempDirectory dir;
    // The same good text goes into three files, so their outcomes can differ only because of the
    // extension, which is compared without regard to case.
    const std::string good = DescriptionText(kGoodAttributes);
    dir.Write("mixed.XmL", good);
    dir.Write("cam.zip", good);
    dir.Write("noext", good);
    dir.Write("empty.xml", "");
    dir.Write("bad.xml", "<<<");
    ::mkdir((dir.Path() + "/folder.xml").c_str(), 0700);
    ::mkfifo((dir.Path() + "/fifo.xml").c_str(), 0600);
    // One byte past the largest text read; sparse, so it costs no disk.
    dir.Write("huge.xml", "");
    std::filesystem::resize_file(dir.Path() + "/huge.xml", kMaxXMLTextSize + 1);
    // The folder and the pipe carry an accepted extension, so they are refused for not being
    // regular files. Opening a pipe that has no writer would normally block, so a wrong order of
    // checks could show up as a hang rather than a failure.
    const struct {
        const char* value;
        const char* outcome;
    } cases[] = {
        {"mixed.XmL", "ok"},
        {"cam.zip", "-1009 Invalid file type passed."},
        {"noext", "-1009 Invalid file type passed."},
        {"empty.xml", "-1001 Invalid XML file found."},
        {"huge.xml", "-1001 Invalid XML file found."},
        {"bad.xml", "-1001 Could not parse XML file."},
        {"missing.xml", "-1001 Could not open xml file."},
        {"folder.xml", "-1001 Could not open xml file."},
        {"fifo.xml", "-1001 Could not open xml file."},
    };
    for (const auto& c : cases) {
        TiXmlElement settings("Settings");
        TiXmlElement key("Key");
        // TinyXML inserts a copy of the node, so the text has to go into the key before the key
        // goes into the settings; added later, it would be missing from the tree.
        key.InsertEndChild(TiXmlText(c.value));
        settings.InsertEndChild(key);
        // The null pointer and zero size mean that no fallback is offered.
        EXPECT_EQ(c.outcome, Outcome([&] { XMLFile::Load(&settings, "Key", dir.Path(), nullptr, 0); })) << c.value;
    }

    TiXmlElement settings("Settings");
    TiXmlElement key("Key");
    key.InsertEndChild(TiXmlText("mixed.XmL"));
    settings.InsertEndChild(key);
    const boost::shared_ptr<XMLFile> file = XMLFile::Load(&settings, "Key", dir.Path(), nullptr, 0);
    EXPECT_EQ(good.size(), file->GetData()->size());
    EXPECT_TRUE(file->HasFileName());
    // The name is the base folder joined with the value, with the case of the letters kept.
    EXPECT_EQ(dir.Path() + "/mixed.XmL", file->GetFileName());
    EXPECT_EQ(Version(2, 3, 4), file->GetFileVersion());

    // An absent key without a fallback gives a null pointer, not an exception. With a fallback the
    // object is made from those bytes, here including the terminating null.
    EXPECT_FALSE(XMLFile::Load(&settings, "Absent", dir.Path(), nullptr, 0));
    const boost::shared_ptr<XMLFile> fallback = XMLFile::Load(&settings, "Absent", dir.Path(), good.c_str(), good.size() + 1);
    EXPECT_EQ(good.size() + 1, fallback->GetData()->size());
    // A null settings element is an error of its own and is not treated like an absent key.
    EXPECT_EQ("-1009 No xml node passed.", Outcome([&] { XMLFile::Load(nullptr, "Key", dir.Path(), nullptr, 0); }));
}

TEST(XMLReading, TextsOfElements)
{
    TiXmlDocument document;
    const std::string text = "<S><Empty/><Text>abc</Text><Nested><a/></Nested><Comment><!--c-->x</Comment>"
                             "<Twice>1</Twice><Twice>2</Twice>Loose</S>";
    // An assertion, because everything below uses the root, which belongs to the document and is
    // valid only as long as it lives.
    ASSERT_TRUE(ParseXMLText(document, text.data(), text.size()));
    const TiXmlElement* root = document.RootElement();
    // An element without content reads as an empty string, while a missing element throws, so
    // callers can tell the two apart.
    EXPECT_EQ("", ReadXMLString(root, "Empty"));
    EXPECT_EQ("abc", ReadXMLString(root, "Text"));
    // With a repeated element the first one wins.
    EXPECT_EQ("1", ReadXMLString(root, "Twice"));
    // An element whose first child is not text is refused, be it another element or a comment; in
    // the second case the "x" after the comment does not help.
    EXPECT_EQ("-1009 Could not access string.", Outcome([&] { ReadXMLString(root, "Nested"); }));
    EXPECT_EQ("-1009 Could not access string.", Outcome([&] { ReadXMLString(root, "Comment"); }));
    EXPECT_EQ("-1001 Could not read settings.", Outcome([&] { ReadXMLString(root, "Missing"); }));
    EXPECT_TRUE(HasXMLElement(root, "Text"));
    // Element names are matched with regard to case, unlike file extensions.
    EXPECT_FALSE(HasXMLElement(root, "text"));
    // A loose text that reads like a key is no element.
    EXPECT_FALSE(HasXMLElement(root, "Loose"));
    EXPECT_EQ("-1009 No xml node passed.", Outcome([] { HasXMLElement(nullptr, "a"); }));
    EXPECT_EQ("-1009 No xml node passed.", Outcome([] { ReadXMLText(nullptr); }));
    EXPECT_EQ("-1009 No XML element passed.", Outcome([] { ReadXMLAttribute(nullptr, "a"); }));

    // Well-formed, so that only its size refuses it.
    std::string big = "<S/>";
    // Spaces after the root element are legal XML, so the padding adds length without making the
    // text malformed. The total is one byte over the limit.
    big.resize(kMaxXMLTextSize + 1, ' ');
    TiXmlDocument large;
    EXPECT_FALSE(ParseXMLText(large, big.data(), big.size()));
}
