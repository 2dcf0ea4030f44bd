// TinyXML reads one process-wide switch, whitespace condensing, in every parse. A parse that needs
// it changed holds tXmlWhitespaceGuard, which takes the kit's parse lock exclusively, sets the
// switch and puts the old value back; every other parse holds tXmlParseGuard (the lock shared),
// so that no parse ever runs while the switch is changed.
//
// Threads: any; guards are scoped to one thread and never nest on it.
//
// Outside XML (descriptions, settings, configuration) reaches TinyXML only through ParseXml:
// TinyXML parses and deletes nested elements recursively, so a deep enough text would exhaust
// the stack, and its UTF-8 reading steps past the end of a text cut inside a character.
#pragma once

class TiXmlDocument;

namespace llk {

// Deeper than any description or settings file nests its elements.
constexpr unsigned kXmlMaxNesting = 256;

// Whether TinyXML, parsing the text from the document level with the encoding unknown, nests
// no element deeper than the limit and reads nothing past the text's end. The scan tokenises
// as TinyXML does (it reads TinyXML's white-space switch: call it under the guard the parse
// will hold). Reentrant.
bool XmlNestingWithin(const char* text, unsigned limit);

// Parses the text into the document (encoding unknown) when XmlNestingWithin allows it with
// kXmlMaxNesting; false, with the document untouched, when not. The caller holds a parse guard
// and reads the document's own error after a true.
bool ParseXml(TiXmlDocument* document, const char* text);

class tXmlParseGuard
{
public:
    tXmlParseGuard();
    ~tXmlParseGuard();
    tXmlParseGuard(const tXmlParseGuard&) = delete;
    tXmlParseGuard& operator=(const tXmlParseGuard&) = delete;
};

class tXmlWhitespaceGuard
{
public:
    explicit tXmlWhitespaceGuard(bool condense);
    ~tXmlWhitespaceGuard();
    tXmlWhitespaceGuard(const tXmlWhitespaceGuard&) = delete;
    tXmlWhitespaceGuard& operator=(const tXmlWhitespaceGuard&) = delete;

private:
    bool mPrevious;
};

} // namespace llk
