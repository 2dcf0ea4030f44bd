// Lookups over the elements of a register description (TinyXML). Reentrant; they only walk.
//
// The text of an element is the text of its first child when that child is a text node; an
// element without such a child has no text (null).
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

class TiXmlElement;

namespace gik {

// The first child element with the first tag; failing that the first with the next tag, and so
// on in list order. which (when not null) receives the list position of the tag found (0 for the
// first). Null when no tag has a child. The list ends with a null tag.
TiXmlElement* XmlFindChildElement(const TiXmlElement* element, uint32_t* which, const char* firstTag, ...);
// The child with that tag at position n among the children with that tag (from 0); null when
// there are not more than n of them.
TiXmlElement* XmlNthChildElement(const TiXmlElement* element, const char* tag, uint32_t n);
uint32_t XmlCountChildElements(const TiXmlElement* element, const char* tag);
// The element whose Name attribute equals the name among the children, depth first into Group
// elements (a Group's own name is never compared); null for a null name or when none matches.
TiXmlElement* XmlFindNamedElement(const TiXmlElement* element, const char* name);
// What XmlFindNamedElement finds under one element, for every name at once: one walk over the
// elements instead of one per name looked up. The elements must stay in place while it is used.
class cXmlNamedElements
{
public:
    explicit cXmlNamedElements(const TiXmlElement* element);
    // XmlFindNamedElement(element, name).
    TiXmlElement* Find(const char* name) const;

private:
    std::unordered_map<std::string, TiXmlElement*> mByName;
};
// XmlFindNamedElement, and the element only when its tag is "Category".
TiXmlElement* XmlFindCategory(const TiXmlElement* element, const char* name);
// The element's text, or null.
const char* XmlElementText(const TiXmlElement* element);

} // namespace gik
