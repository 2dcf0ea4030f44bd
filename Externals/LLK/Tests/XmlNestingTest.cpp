// The nesting scan against TinyXML itself: for texts that end nodes in TinyXML's own odd places,
// the scan must find exactly the depth of the tree TinyXML builds.
#include "XmlTreeDepth.h"
#include "llk/XmlParsing.h"

#include <gtest/gtest.h>
#include <string>
#include <tinyxml.h>

namespace {

std::string Repeat(const char* piece, int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += piece;
    return text;
}

TEST(XmlNesting, ScanDepthIsTinyXmlsDepth)
{
    const std::string cases[] = {
        "",
        "<a/>",
        "<a><b><c/></b></a>",
        "<a>" + Repeat("<b></b>", 5) + "</a>",
        // Unknown nodes end at the first '>', declarations too.
        "<?x><a><b></b></a>",
        "<?xml version=\"1.0\"?><a><b/></a>",
        "<!DOCTYPE a [ <!ELEMENT a ANY> ]><a><b/></a>",
        "<a><?pi <b>?><c><d/></c></a>",
        // Comments and CDATA hide markup; an unclosed one runs to the end.
        "<a><!-- <b><c> --><![CDATA[<d><e>]]><f/></a>",
        "<a><!-- <b><c>",
        "<a><![CDATA[<b><c>",
        // A numeric entity runs to the next ';' when the digits before it read.
        "<a>&#x<b><c>x41;<d/></a>",
        "<a>&#<b><c>#65;<d/></a>",
        "<a>&#x<b><c>z41;<d/></a>",
        "<a b='&#x'>x1;'><c/></a>",
        "<a b=\"<c>\"><d/></a>",
        "<a b=c><d/></a>",
        "<a b=c'><d/></a>",
        // End tags match by prefix and allow white space before '>'.
        "<ab><c/></ab   >",
        "<ab><c></c></abc>",
        "<a><b></a>",
        "<a></b>",
        // Text at the document level ends the parse without an error.
        "<a/>text<b><c/></b>",
        // Encodings: a byte-order mark or an UTF-8 declaration makes lead bytes step over
        // what follows them.
        "\xEF\xBB\xBF<a>\xC3<b><c/></b></a>",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>\xE2<b>\xE2<c>\xE2</c></b></a>",
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\xE2<b><c/></b></a>",
        "<?xml encoding=\"&#85;TF-8\"?><a>\xC3<b><c/></b></a>",
        "<?xml encoding=\"utf8x\"?><a>\xC3<b><c/></b></a>",
        "<?xml?><a>\xC3<b><c/></b></a>",
        "<\xEF\xBB\xBF"
        "a><b/></a>",
    };
    for (const bool condense : {true, false}) {
        TiXmlBase::SetCondenseWhiteSpace(condense);
        for (const std::string& text : cases) {
            TiXmlDocument document;
            document.Parse(text.c_str(), nullptr, TIXML_ENCODING_UNKNOWN);
            const unsigned depth = llk::test::XmlTreeDepth(&document);
            EXPECT_TRUE(llk::XmlNestingWithin(text.c_str(), depth)) << text;
            if (depth > 0) {
                EXPECT_FALSE(llk::XmlNestingWithin(text.c_str(), depth - 1)) << text;
            }
        }
    }
    TiXmlBase::SetCondenseWhiteSpace(true);
}

TEST(XmlNesting, DeepTextsAreRefusedAndNeverParsed)
{
    const std::string deep = Repeat("<a>", 40000);
    for (const std::string& text :
         {deep, "<?x>" + deep, "<RegisterDescription>" + deep, "<!-- -->" + deep, "<a>&#x;" + deep}) {
        EXPECT_FALSE(llk::XmlNestingWithin(text.c_str(), llk::kXmlMaxNesting));
        TiXmlDocument document;
        EXPECT_FALSE(llk::ParseXml(&document, text.c_str()));
        EXPECT_EQ(document.FirstChild(), nullptr);
    }
    const std::string limit = Repeat("<a>", llk::kXmlMaxNesting) + Repeat("</a>", llk::kXmlMaxNesting);
    TiXmlDocument document;
    EXPECT_TRUE(llk::ParseXml(&document, limit.c_str()));
    EXPECT_FALSE(document.Error());
    EXPECT_FALSE(llk::XmlNestingWithin(("<b>" + limit + "</b>").c_str(), llk::kXmlMaxNesting));
}

TEST(XmlNesting, TextsCutInsideAMultiByteCharacterAreRefused)
{
    // TinyXML would step over the terminator and read on behind the text.
    for (const char* text : {"\xEF\xBB\xBF<a>\xE2", "\xEF\xBB\xBF<a>x\xF0\x9F", "<?xml?><a b='\xC3"}) {
        EXPECT_FALSE(llk::XmlNestingWithin(text, llk::kXmlMaxNesting)) << text;
        TiXmlDocument document;
        EXPECT_FALSE(llk::ParseXml(&document, text));
    }
    // Without UTF-8 a lead byte is one character like any other.
    EXPECT_TRUE(llk::XmlNestingWithin("<a>\xE2", llk::kXmlMaxNesting));
}

} // namespace
