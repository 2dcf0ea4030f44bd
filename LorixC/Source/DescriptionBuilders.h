// Helpers that read and edit register descriptions as TinyXML element trees, for the hooks that
// patch camera and module descriptions. An element's "name" is its Name attribute.
//
// Ownership: the New builders return an element the caller owns (null when a part cannot be
// made, with nothing left behind); the Add helpers hand the new element to the parent.
// Threads: reentrant; they work only on the tree given.
#pragma once

#include <cstdint>

class TiXmlElement;

namespace lrx {

// Depth first: a "Group" child is searched before the siblings after it; null for a null name.
TiXmlElement* XmlFindNamedElement(const TiXmlElement* element, const char* name);
// The text of the first child with that tag, or null.
const char* XmlGetChildText(const TiXmlElement* element, const char* tag);
// Removes the first child with that tag; true when one was removed.
bool XmlRemoveChild(TiXmlElement* element, const char* tag);
TiXmlElement* XmlNewTextElement(const char* tag, const char* text);
// Appends <tag>text</tag> as the last child; the new element or null.
TiXmlElement* XmlAddTextElement(TiXmlElement* element, const char* tag, const char* text);
// Appends <Category Name="name"/> as the last child; the new element or null.
TiXmlElement* XmlAddCategory(TiXmlElement* element, const char* name);
// <Integer Name NameSpace="Custom"> with pIsImplemented and pValue.
TiXmlElement* XmlNewIntegerElement(const char* name, const char* isImplemented, const char* value);
// <StringReg Name> with Address ("0x%x"), Length ("%u"), AccessMode and pPort.
TiXmlElement* XmlNewStringRegElement(const char* name, uint32_t address, uint32_t length,
                                     const char* accessMode, const char* port);
// <IntReg Name> with Address, Length, AccessMode, pInvalidator, pPort and Sign.
TiXmlElement* XmlNewIntRegElement(const char* name, uint32_t address, uint32_t length,
                                  const char* invalidator, const char* accessMode, const char* port,
                                  const char* sign);

} // namespace lrx
