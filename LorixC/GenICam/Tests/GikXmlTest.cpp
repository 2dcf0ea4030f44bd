// Element lookups over a register description.
#include "GikXml.h"

#include "GikTestSupport.h"

#include <cstring>

namespace gik::test {
namespace {

// Checks the element lookups on parsed XML: by child tag, by position among children of one tag,
// by name through nested groups, and by text. SetUp runs before each test and loads the fixture
// into mRoot, which Named then searches, so a failed load ends the test before its body. The last
// two tests parse text of their own and leave mRoot unused.
class XmlTest : public EngineTest
{
protected:
    void SetUp() override
    {
        // A fatal assertion inside the base SetUp returns only from that function; this wrapper
        // makes it end this one too.
        ASSERT_NO_FATAL_FAILURE(EngineTest::SetUp());
        mRoot = LoadFixture("NodeBase.xml");
        ASSERT_NE(mRoot, nullptr);
    }
    TiXmlElement* Named(const char* name) { return XmlFindNamedElement(mRoot, name); }

    TiXmlElement* mRoot = nullptr;
};

TEST_F(XmlTest, ConstantFormWinsOverPointerForm)
{
    // Neither 0 nor 1, so the 0 expected below must have been written by the lookup.
    uint32_t which = 99;
    TiXmlElement* found = XmlFindChildElement(Named("Both"), &which, "Value", "pValue", nullptr);
    ASSERT_NE(found, nullptr);
    EXPECT_STREQ(found->Value(), "Value");
    EXPECT_EQ(which, 0u);

    found = XmlFindChildElement(Named("PointerOnly"), &which, "Value", "pValue", nullptr);
    ASSERT_NE(found, nullptr);
    EXPECT_STREQ(found->Value(), "pValue");
    EXPECT_EQ(which, 1u);
    EXPECT_STREQ(XmlElementText(found), "Plain");

    // A lookup that finds nothing returns null and leaves the index as it was, here 7.
    which = 7;
    EXPECT_EQ(XmlFindChildElement(Named("Commented"), &which, "Value", "pValue", nullptr), nullptr);
    EXPECT_EQ(which, 7u);
    EXPECT_NE(XmlFindChildElement(Named("Plain"), nullptr, "Value", nullptr), nullptr);
}

TEST_F(XmlTest, NthAndCountAmongChildrenOfOneTag)
{
    TiXmlElement* entries = Named("Entries");
    ASSERT_NE(entries, nullptr);
    EXPECT_EQ(XmlCountChildElements(entries, "EnumEntry"), 3u);
    EXPECT_EQ(XmlCountChildElements(entries, "Missing"), 0u);
    // Other tags between entries do not count.
    TiXmlElement* third = XmlNthChildElement(entries, "EnumEntry", 2);
    ASSERT_NE(third, nullptr);
    EXPECT_STREQ(third->Attribute("Name"), "C");
    // Positions count from 0: three entries end at 2, so 3 is past the end and gives null.
    EXPECT_EQ(XmlNthChildElement(entries, "EnumEntry", 3), nullptr);
}

TEST_F(XmlTest, NamedElementsAreFoundInsideNestedGroups)
{
    // "Nested" names a Group, an Integer inside it and a Category; the Group itself is never a
    // result, and the Integer inside the groups comes before the later Category.
    TiXmlElement* nested = Named("Nested");
    ASSERT_NE(nested, nullptr);
    EXPECT_STREQ(nested->Value(), "Integer");
    // The Integer found first under this name hides the later Category, so the category lookup
    // gives null.
    EXPECT_EQ(XmlFindCategory(mRoot, "Nested"), nullptr);
    TiXmlElement* root = XmlFindCategory(mRoot, "Root");
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(root->Value(), "Category");
    EXPECT_EQ(XmlFindCategory(mRoot, "Plain"), nullptr);
    EXPECT_EQ(Named("Outer"), nullptr);
    EXPECT_EQ(Named(nullptr), nullptr);
    EXPECT_EQ(Named("Missing"), nullptr);
}

TEST_F(XmlTest, TextIsTheFirstTextChild)
{
    TiXmlDocument document;
    document.Parse("<A><T>text</T><E/><M><X/>later</M></A>");
    TiXmlElement* a = document.RootElement();
    ASSERT_NE(a, nullptr);
    EXPECT_STREQ(XmlElementText(a->FirstChildElement("T")), "text");
    EXPECT_EQ(XmlElementText(a->FirstChildElement("E")), nullptr);
    // The first child of M is the element X, so the text after it does not count.
    EXPECT_EQ(XmlElementText(a->FirstChildElement("M")), nullptr);
    EXPECT_EQ(XmlElementText(nullptr), nullptr);
}

TEST_F(XmlTest, DeepGroupNestingIsBounded)
{
    std::string text;
    for (int i = 0; i < 5000; ++i)
        text += "<Group>";
    text += "<Integer Name=\"Deep\"/>";
    for (int i = 0; i < 5000; ++i)
        text += "</Group>";
    TiXmlDocument document;
    document.Parse(
        ("<RegisterDescription>" + text + "<Integer Name=\"Shallow\"/></RegisterDescription>").c_str());
    TiXmlElement* root = document.RootElement();
    ASSERT_NE(root, nullptr);
    // The search gives up somewhere above 5000 levels, yet still goes on to the sibling after the
    // groups.
    EXPECT_EQ(XmlFindNamedElement(root, "Deep"), nullptr);
    EXPECT_NE(XmlFindNamedElement(root, "Shallow"), nullptr);
}

} // namespace
} // namespace gik::test
