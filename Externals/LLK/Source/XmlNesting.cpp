// The nesting scan: TinyXML's parse walked without building anything. It calls TinyXML's own
// lexing functions (white space, names, entities, case-blind comparison) and follows the node
// rules of TinyXML 1 step for step, so that it ends every node where TinyXML ends it: an
// unknown node such as <?x> at its first '>', a numeric entity at the next ';' whatever lies
// between, a UTF-8 lead byte over the whole length the byte announces. Where TinyXML would
// fail, the scan stops as well: TinyXML goes no deeper than that point either.
#include "llk/XmlParsing.h"

#include <cstring>
#include <string>
#include <tinyxml.h>
#include <vector>

namespace llk {
namespace {

// TinyXML's lexing functions are protected members of TiXmlBase; this class only opens them.
class tTinyXmlLexer : public TiXmlBase
{
public:
    using TiXmlBase::GetEntity;
    using TiXmlBase::IsAlpha;
    using TiXmlBase::IsWhiteSpace;
    using TiXmlBase::ReadName;
    using TiXmlBase::SkipWhiteSpace;
    using TiXmlBase::StringEqual;
};
using Lexer = tTinyXmlLexer;

class tNestingScan
{
public:
    tNestingScan(const char* text, unsigned limit)
        : mText(text), mLimit(limit), mCondense(TiXmlBase::IsWhiteSpaceCondensed())
    {
    }

    // As TiXmlDocument::Parse with the encoding unknown.
    bool Within()
    {
        const char* p = mText;
        if (!p || !*p)
            return true;
        const auto* u = reinterpret_cast<const unsigned char*>(p);
        if (u[0] == 0xEF && u[1] == 0xBB && u[2] == 0xBF)
            mEncoding = TIXML_ENCODING_UTF8;
        p = Lexer::SkipWhiteSpace(p, mEncoding);
        while (p && *p) {
            const tKind kind = Identify(p);
            if (kind == kNone)
                break;
            if (kind == kDeclaration) {
                std::string encoding;
                p = Declaration(p, &encoding);
                if (mEncoding == TIXML_ENCODING_UNKNOWN)
                    mEncoding = EncodingNamed(encoding.c_str());
            } else {
                p = Node(kind, p);
            }
            p = Lexer::SkipWhiteSpace(p, mEncoding);
        }
        return !mTooDeep && !mOverrun;
    }

private:
    enum tKind { kNone, kDeclaration, kComment, kCData, kUnknown, kElement };

    struct tName
    {
        const char* start;
        size_t length;
    };

    // As TiXmlNode::Identify.
    tKind Identify(const char* p) const
    {
        p = Lexer::SkipWhiteSpace(p, mEncoding);
        if (!p || *p != '<')
            return kNone;
        if (Lexer::StringEqual(p, "<?xml", true, mEncoding))
            return kDeclaration;
        if (Lexer::StringEqual(p, "<!--", false, mEncoding))
            return kComment;
        if (Lexer::StringEqual(p, "<![CDATA[", false, mEncoding))
            return kCData;
        if (Lexer::StringEqual(p, "<!", false, mEncoding))
            return kUnknown;
        if (Lexer::IsAlpha(static_cast<unsigned char>(p[1]), mEncoding) || p[1] == '_')
            return kElement;
        return kUnknown;
    }

    // The encoding TiXmlDocument::Parse takes from a declaration's encoding value.
    static TiXmlEncoding EncodingNamed(const char* name)
    {
        if (*name == '\0' || Lexer::StringEqual(name, "UTF-8", true, TIXML_ENCODING_UNKNOWN) ||
            Lexer::StringEqual(name, "UTF8", true, TIXML_ENCODING_UNKNOWN))
            return TIXML_ENCODING_UTF8;
        return TIXML_ENCODING_LEGACY;
    }

    // Every node but a declaration; the position after it, null where TinyXML fails.
    const char* Node(tKind kind, const char* p)
    {
        switch (kind) {
        case kComment:
            return Comment(p);
        case kCData:
            return CData(p);
        case kElement:
            return Element(p);
        default:
            return Unknown(p);
        }
    }

    // As TiXmlBase::GetChar, which steps over a whole UTF-8 sequence even where the text ends
    // inside it: such a text is refused, TinyXML would read past its end.
    const char* Char(const char* p, std::string* value)
    {
        const int length =
            mEncoding == TIXML_ENCODING_UTF8 ? TiXmlBase::utf8ByteTable[static_cast<unsigned char>(*p)] : 1;
        if (length == 1) {
            if (*p != '&') {
                if (value)
                    value->push_back(*p);
                return p + 1;
            }
            char decoded[4] = {};
            int decodedLength = 0;
            p = Lexer::GetEntity(p, decoded, &decodedLength, mEncoding);
            if (value && p)
                value->append(decoded, static_cast<size_t>(decodedLength));
            return p;
        }
        if (length == 0)
            return nullptr;
        for (int i = 1; i < length; ++i) {
            if (p[i] == '\0') {
                mOverrun = true;
                return nullptr;
            }
        }
        if (value)
            value->append(p, static_cast<size_t>(length));
        return p + length;
    }

    // As TiXmlBase::ReadText: the position after the end tag, null at the end of the text.
    const char* ReadText(const char* p, bool trimWhiteSpace, const char* endTag, std::string* value)
    {
        if (value)
            value->clear();
        if (!trimWhiteSpace || !mCondense) {
            while (p && *p && !Lexer::StringEqual(p, endTag, false, mEncoding))
                p = Char(p, value);
        } else {
            p = Lexer::SkipWhiteSpace(p, mEncoding);
            while (p && *p && !Lexer::StringEqual(p, endTag, false, mEncoding))
                p = Lexer::IsWhiteSpace(*p) ? p + 1 : Char(p, nullptr);
        }
        if (p && *p)
            p += std::strlen(endTag);
        return p && *p ? p : nullptr;
    }

    // As TiXmlAttribute::Parse.
    const char* Attribute(const char* p, std::string* value)
    {
        p = Lexer::SkipWhiteSpace(p, mEncoding);
        if (!p || !*p)
            return nullptr;
        p = Lexer::ReadName(p, &mName, mEncoding);
        if (!p || !*p)
            return nullptr;
        p = Lexer::SkipWhiteSpace(p, mEncoding);
        if (!p || *p != '=')
            return nullptr;
        p = Lexer::SkipWhiteSpace(p + 1, mEncoding);
        if (!p || !*p)
            return nullptr;
        if (*p == '\'' || *p == '"') {
            const char end[2] = {*p, '\0'};
            return ReadText(p + 1, false, end, value);
        }
        if (value)
            value->clear();
        while (*p && !Lexer::IsWhiteSpace(*p) && *p != '/' && *p != '>') {
            if (*p == '\'' || *p == '"')
                return nullptr;
            if (value)
                value->push_back(*p);
            ++p;
        }
        return p;
    }

    // As TiXmlDeclaration::Parse; the encoding value is the one TinyXML keeps.
    const char* Declaration(const char* p, std::string* encoding)
    {
        p = Lexer::SkipWhiteSpace(p, mEncoding);
        if (!p || !Lexer::StringEqual(p, "<?xml", true, mEncoding))
            return nullptr;
        p += 5;
        while (p && *p) {
            if (*p == '>')
                return p + 1;
            p = Lexer::SkipWhiteSpace(p, mEncoding);
            if (!p || !*p)
                break;
            if (Lexer::StringEqual(p, "version", true, mEncoding) ||
                Lexer::StringEqual(p, "standalone", true, mEncoding)) {
                p = Attribute(p, nullptr);
            } else if (Lexer::StringEqual(p, "encoding", true, mEncoding)) {
                p = Attribute(p, encoding);
            } else {
                while (*p && *p != '>' && !Lexer::IsWhiteSpace(*p))
                    ++p;
            }
        }
        return nullptr;
    }

    // As TiXmlComment::Parse: an unclosed comment runs to the end without failing here.
    const char* Comment(const char* p) const
    {
        const char* end = std::strstr(p + 4, "-->");
        return end ? end + 3 : p + std::strlen(p);
    }

    // As TiXmlText::Parse of a CDATA section.
    const char* CData(const char* p)
    {
        const char* end = std::strstr(p + 9, "]]>");
        return end && end[3] ? end + 3 : nullptr;
    }

    // As TiXmlUnknown::Parse: up to the first '>', whatever opened the node.
    const char* Unknown(const char* p) const
    {
        const char* end = std::strchr(p + 1, '>');
        return end ? end + 1 : p + std::strlen(p);
    }

    // As the start of TiXmlElement::Parse: the name and attributes up to '>' or "/>".
    const char* StartTag(const char* p, tName* name, bool* empty)
    {
        p = Lexer::SkipWhiteSpace(p + 1, mEncoding);
        const char* start = p;
        p = Lexer::ReadName(p, &mName, mEncoding);
        if (!p || !*p)
            return nullptr;
        *name = tName{start, static_cast<size_t>(p - start)};
        for (;;) {
            p = Lexer::SkipWhiteSpace(p, mEncoding);
            if (!p || !*p)
                return nullptr;
            if (*p == '/') {
                *empty = true;
                return p[1] == '>' ? p + 2 : nullptr;
            }
            if (*p == '>') {
                *empty = false;
                return p + 1;
            }
            p = Attribute(p, nullptr);
            if (!p || !*p)
                return nullptr;
        }
    }

    // As TiXmlElement::ReadValue: texts and other nodes up to a child element (its '<',
    // child set) or an end tag (its "</").
    const char* Content(const char* p, bool* child)
    {
        const char* withWhiteSpace = p;
        p = Lexer::SkipWhiteSpace(p, mEncoding);
        while (p && *p) {
            if (*p != '<') {
                // TiXmlText::Parse: the text ends before the '<' that ends ReadText.
                p = ReadText(mCondense ? p : withWhiteSpace, true, "<", nullptr);
                p = p ? p - 1 : nullptr;
            } else if (Lexer::StringEqual(p, "</", false, mEncoding)) {
                return p;
            } else {
                const tKind kind = Identify(p);
                if (kind == kElement) {
                    *child = true;
                    return p;
                }
                std::string ignored;
                p = kind == kDeclaration ? Declaration(p, &ignored) : Node(kind, p);
            }
            withWhiteSpace = p;
            p = Lexer::SkipWhiteSpace(p, mEncoding);
        }
        return nullptr;
    }

    // As the end of TiXmlElement::Parse: "</", the name, white space and '>'.
    const char* EndTag(const char* p, const tName& name) const
    {
        if (p[0] != '<' || p[1] != '/' || std::strncmp(p + 2, name.start, name.length) != 0)
            return nullptr;
        p = Lexer::SkipWhiteSpace(p + 2 + name.length, mEncoding);
        return p && *p == '>' ? p + 1 : nullptr;
    }

    // An element with everything inside it, as TinyXML's recursion through TiXmlElement::Parse
    // and ReadValue, kept on a stack of open names instead of the call stack.
    const char* Element(const char* p)
    {
        std::vector<tName> open;
        for (;;) {
            // p is at a start tag: one more level of TiXmlElement::Parse.
            if (open.size() >= mLimit) {
                mTooDeep = true;
                return nullptr;
            }
            tName name{};
            bool empty = false;
            p = StartTag(p, &name, &empty);
            if (!p)
                return nullptr;
            if (!empty)
                open.push_back(name);
            for (;;) {
                if (open.empty())
                    return p;
                bool child = false;
                p = Content(p, &child);
                if (!p)
                    return nullptr;
                if (child)
                    break;
                p = EndTag(p, open.back());
                if (!p)
                    return nullptr;
                open.pop_back();
            }
        }
    }

    const char* mText;
    unsigned mLimit;
    bool mCondense;
    TiXmlEncoding mEncoding = TIXML_ENCODING_UNKNOWN;
    bool mTooDeep = false;
    bool mOverrun = false;
    std::string mName; // scratch for names TinyXML's reader insists on copying
};

} // namespace

bool XmlNestingWithin(const char* text, unsigned limit)
{
    return tNestingScan(text, limit).Within();
}

bool ParseXml(TiXmlDocument* document, const char* text)
{
    if (!XmlNestingWithin(text, kXmlMaxNesting))
        return false;
    document->Parse(text, nullptr, TIXML_ENCODING_UNKNOWN);
    return true;
}

} // namespace llk
