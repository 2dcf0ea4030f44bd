// Force IP record checks, packet-size limits carried between descriptions, and the element
// builders the description hooks use.
#include "DescriptionBuilders.h"

#include "ForceIPSettings.h"
#include "PacketSizeLimits.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <string>
#include <tinyxml.h>

namespace lrx::test {
namespace {

// The functions under test are called directly, with no camera or library context, and both the
// answer and the state left behind are compared. The settings setters answer with a bool and keep
// the stored value when they refuse a new one. The packet-size functions work as a pair through
// tPacketSizeLimits: one fills it from a camera description, the other writes it into a stream
// description, and 0 means success. The builders return loose elements that the test has to
// delete.
TEST(ForceIPSettingsTest, MacWordAboveLimitKeepsOldValue)
{
    tForceIPSettings settings;
    EXPECT_TRUE(settings.SetMAC(0xFFFFFFFFFFFF0000ull));
    EXPECT_FALSE(settings.SetMAC(0xFFFFFFFFFFFF0001ull));
    EXPECT_EQ(settings.GetMAC(), 0xFFFFFFFFFFFF0000ull);
    EXPECT_FALSE(tForceIPSettings::IsMACValid(~0ull));
    settings.Clear();
    EXPECT_EQ(settings.GetMAC(), 0u);
}

TEST(ForceIPSettingsTest, AddressAndMaskValidation)
{
    struct tCase
    {
        const char* mask;
        bool accepted;
    };
    // A mask is accepted when its one bits, read from the top, are followed by zeros only. 254 is
    // 11111110 and passes; 253 is 11111101, with a zero between ones, and is refused. No ones at
    // all and all ones both pass.
    const tCase masks[] = {{"255.255.254.0", true},  {"255.255.253.0", false},  {"255.0.255.0", false},
                           {"0.0.0.0", true},        {"255.255.255.255", true}, {"128.0.0.0", true},
                           {"0.255.255.255", false}, {"255.255.255.254", true}};
    for (const tCase& item : masks) {
        tForceIPSettings settings;
        const uint32_t mask = inet_addr(item.mask); // network byte order, as the registers deliver
        EXPECT_EQ(settings.SetSubnetMask(mask), item.accepted) << item.mask;
        EXPECT_EQ(settings.GetSubnetMask(), item.accepted ? mask : 0u) << item.mask;
    }
    tForceIPSettings settings;
    EXPECT_TRUE(settings.SetIP(inet_addr("10.0.0.7")));
    EXPECT_FALSE(settings.SetIP(inet_addr("255.255.255.255")));
    EXPECT_EQ(settings.GetIP(), inet_addr("10.0.0.7"));
    EXPECT_TRUE(settings.SetIP(0));
    EXPECT_TRUE(settings.SetGateway(0xFFFFFFFFu));
    EXPECT_EQ(settings.GetGateway(), 0xFFFFFFFFu);
}

class PacketSizeTest : public ::testing::Test
{
protected:
    // The returned root belongs to the document: do not delete it, and use it only while the
    // document lives.
    TiXmlElement* Parse(TiXmlDocument& document, const std::string& body)
    {
        const std::string text = "<RegisterDescription>" + body + "</RegisterDescription>";
        document.Parse(text.c_str());
        return document.RootElement();
    }
    TiXmlDocument camera_;
    TiXmlDocument stream_;
};

TEST_F(PacketSizeTest, BoundsReachStreamDescription)
{
    // The node sits inside a Group, so the search must go deeper than the root's direct children.
    // Its minimum is a literal and its maximum a reference, so MinValue becomes 576 and MaxName
    // the node's name, while MaxValue stays 0.
    TiXmlElement* camera = Parse(camera_, "<Group Comment='x'><Integer Name='GevSCPSPacketSize'>"
                                          "<pValue>R</pValue><Min>576</Min><pMax>PacketMaxNode</pMax>"
                                          "</Integer></Group>");
    tPacketSizeLimits limits;
    ASSERT_EQ(XmlReadPacketSizeLimits(&limits, camera), 0u);
    EXPECT_EQ(limits.MinValue(), 576u);
    EXPECT_EQ(limits.MaxValue(), 0u);
    EXPECT_EQ(limits.MaxName(), "PacketMaxNode");

    TiXmlElement* stream = Parse(stream_, "<Integer Name='GVSPPacketSizeMin'><pValue>A</pValue></Integer>"
                                          "<Integer Name='GVSPPacketSizeMax'><pValue>B</pValue></Integer>");
    ASSERT_EQ(XmlPatchPacketSizeLimits(&limits, stream), 0u);
    TiXmlElement* min = XmlFindNamedElement(stream, "GVSPPacketSizeMin");
    // A literal limit takes the place of the reference: pValue A goes and Value 576 comes. The
    // maximum stays a reference, and only its target changes from B to PacketMaxNode.
    EXPECT_EQ(min->FirstChildElement("pValue"), nullptr);
    EXPECT_STREQ(XmlGetChildText(min, "Value"), "576");
    EXPECT_STREQ(XmlGetChildText(XmlFindNamedElement(stream, "GVSPPacketSizeMax"), "pValue"),
                 "PacketMaxNode");
}

TEST_F(PacketSizeTest, MissingPiecesGiveSeven)
{
    tPacketSizeLimits limits;
    EXPECT_EQ(XmlReadPacketSizeLimits(&limits, nullptr), 7u);
    EXPECT_EQ(XmlPatchPacketSizeLimits(&limits, nullptr), 7u);
    // No GevSCPSPacketSize: nothing known, nothing patched.
    EXPECT_EQ(XmlReadPacketSizeLimits(&limits, Parse(camera_, "<Integer Name='Width'/>")), 0u);
    EXPECT_EQ(limits.MinValue(), 0u);
    EXPECT_TRUE(limits.MinName().empty());

    // There is a minimum to carry over, but this stream has no GVSPPacketSizeMax and its minimum
    // node holds a literal instead of a pValue. The patch then answers 7.
    limits.SetMinValue(1000);
    TiXmlElement* stream = Parse(stream_, "<Integer Name='GVSPPacketSizeMin'><Value>1</Value></Integer>");
    EXPECT_EQ(XmlPatchPacketSizeLimits(&limits, stream), 7u);
}

TEST(DescriptionBuildersTest, ElementsHaveChildrenInOrder)
{
    auto childTags = [](const TiXmlElement* element) {
        std::string tags;
        for (const TiXmlElement* child = element->FirstChildElement(); child;
             child = child->NextSiblingElement())
            tags += std::string(child->Value()) + "=" + (child->GetText() ? child->GetText() : "") + ";";
        return tags;
    };
    // The address comes out in lower-case hexadecimal and the length in decimal. pInvalidator
    // follows AccessMode although its argument comes first.
    TiXmlElement* intReg = XmlNewIntRegElement("R", 0x1F4, 4, "Sel", "RW", "Device", "Unsigned");
    ASSERT_NE(intReg, nullptr);
    EXPECT_STREQ(intReg->Value(), "IntReg");
    EXPECT_STREQ(intReg->Attribute("Name"), "R");
    EXPECT_EQ(childTags(intReg),
              "Address=0x1f4;Length=4;AccessMode=RW;pInvalidator=Sel;pPort=Device;Sign=Unsigned;");
    delete intReg;

    TiXmlElement* stringReg = XmlNewStringRegElement("S", 0x20, 64, "RO", "Device");
    ASSERT_NE(stringReg, nullptr);
    EXPECT_EQ(childTags(stringReg), "Address=0x20;Length=64;AccessMode=RO;pPort=Device;");
    delete stringReg;

    TiXmlElement* integer = XmlNewIntegerElement("I", "Impl", "Val");
    ASSERT_NE(integer, nullptr);
    EXPECT_STREQ(integer->Attribute("NameSpace"), "Custom");
    EXPECT_EQ(childTags(integer), "pIsImplemented=Impl;pValue=Val;");

    // The category is linked in as the last child and owned by integer, so the one delete at the
    // end frees both.
    TiXmlElement* category = XmlAddCategory(integer, "Cat");
    ASSERT_NE(category, nullptr);
    EXPECT_EQ(integer->LastChild(), category);
    EXPECT_TRUE(XmlRemoveChild(integer, "pValue"));
    EXPECT_FALSE(XmlRemoveChild(integer, "pValue"));
    EXPECT_EQ(XmlGetChildText(integer, "pValue"), nullptr);
    EXPECT_EQ(XmlFindNamedElement(integer, nullptr), nullptr);
    EXPECT_EQ(XmlFindNamedElement(integer, "Cat"), category);
    delete integer;
}

} // namespace
} // namespace lrx::test
