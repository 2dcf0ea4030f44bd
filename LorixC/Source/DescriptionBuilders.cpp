/*
 * Builds and edits pieces of a register description as TinyXML nodes. A new element stays in a
 * tElementPtr while its attributes and children are added and is released to the caller only when
 * complete, so an early return frees the half-built tree. The text helpers sit at the bottom: the
 * number helper formats into them, and the Integer, StringReg and IntReg builders chain them with
 * short-circuit tests. Searching by name and reading text are passed on to the gik helpers.
 */
#include "DescriptionBuilders.h"

#include "GikXml.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <tinyxml.h>

namespace lrx {

namespace {

using tElementPtr = std::unique_ptr<TiXmlElement>;

// Appends <tag>text</tag>; false when it cannot be made (a null text counts as empty).
bool AppendText(TiXmlElement* parent, const char* tag, const char* text)
{
    return XmlAddTextElement(parent, tag, text) != nullptr;
}

// The format must take exactly one unsigned value. The longest results in use, "0xffffffff" and
// "4294967295", have 10 characters and fit the 16 bytes; a longer result is refused rather than
// stored truncated.
bool AppendNumber(TiXmlElement* parent, const char* tag, const char* format, uint32_t value)
{
    char text[16];
    const int length = std::snprintf(text, sizeof text, format, value);
    if (length < 0 || static_cast<size_t>(length) >= sizeof text)
        return false;
    return AppendText(parent, tag, text);
}

tElementPtr NewNamed(const char* tag, const char* name)
{
    if (tag == nullptr || name == nullptr)
        return nullptr;
    tElementPtr element(new (std::nothrow) TiXmlElement(tag));
    if (element)
        element->SetAttribute("Name", name);
    return element;
}

} // namespace

TiXmlElement* XmlFindNamedElement(const TiXmlElement* element, const char* name)
{
    return gik::XmlFindNamedElement(element, name);
}

const char* XmlGetChildText(const TiXmlElement* element, const char* tag)
{
    if (element == nullptr || tag == nullptr)
        return nullptr;
    return gik::XmlElementText(element->FirstChildElement(tag));
}

// TinyXML deletes the child it removes, so pointers into that subtree are dangling after a true
// result.
bool XmlRemoveChild(TiXmlElement* element, const char* tag)
{
    if (element == nullptr || tag == nullptr)
        return false;
    TiXmlElement* child = element->FirstChildElement(tag);
    return child != nullptr && element->RemoveChild(child);
}

// A null text still yields a text node, an empty one, so the element has a text child in either
// case.
TiXmlElement* XmlNewTextElement(const char* tag, const char* text)
{
    if (tag == nullptr)
        return nullptr;
    tElementPtr element(new (std::nothrow) TiXmlElement(tag));
    if (!element)
        return nullptr;
    TiXmlText* node = new (std::nothrow) TiXmlText(text != nullptr ? text : "");
    // LinkEndChild takes the node over even when it fails, so it is not deleted here; the element
    // is freed by its tElementPtr.
    if (node == nullptr || element->LinkEndChild(node) == nullptr)
        return nullptr;
    return element.release();
}

// The pointer returned is borrowed: the parent deletes the child with itself.
TiXmlElement* XmlAddTextElement(TiXmlElement* element, const char* tag, const char* text)
{
    if (element == nullptr)
        return nullptr;
    TiXmlElement* child = XmlNewTextElement(tag, text);
    if (child == nullptr)
        return nullptr;
    return element->LinkEndChild(child) != nullptr ? child : nullptr;
}

TiXmlElement* XmlAddCategory(TiXmlElement* element, const char* name)
{
    if (element == nullptr)
        return nullptr;
    TiXmlElement* category = NewNamed("Category", name).release();
    if (category == nullptr)
        return nullptr;
    // The parent owns the child from here on, linked or not.
    return element->LinkEndChild(category) != nullptr ? category : nullptr;
}

TiXmlElement* XmlNewIntegerElement(const char* name, const char* isImplemented, const char* value)
{
    tElementPtr element = NewNamed("Integer", name);
    if (!element)
        return nullptr;
    element->SetAttribute("NameSpace", "Custom");
    if (!AppendText(element.get(), "pIsImplemented", isImplemented) ||
        !AppendText(element.get(), "pValue", value))
        return nullptr;
    return element.release();
}

// Children are appended in the order of the tests, and the first failure drops the whole element.
// An address of 31 is written as "0x1f", a length of 64 as "64".
TiXmlElement* XmlNewStringRegElement(const char* name, uint32_t address, uint32_t length,
                                     const char* accessMode, const char* port)
{
    tElementPtr element = NewNamed("StringReg", name);
    if (!element || !AppendNumber(element.get(), "Address", "0x%x", address) ||
        !AppendNumber(element.get(), "Length", "%u", length) ||
        !AppendText(element.get(), "AccessMode", accessMode) || !AppendText(element.get(), "pPort", port))
        return nullptr;
    return element.release();
}

// The invalidator comes before the access mode in the parameters but after it in the element. The
// texts share one type, so the compiler does not notice swapped arguments.
TiXmlElement* XmlNewIntRegElement(const char* name, uint32_t address, uint32_t length,
                                  const char* invalidator, const char* accessMode, const char* port,
                                  const char* sign)
{
    tElementPtr element = NewNamed("IntReg", name);
    if (!element || !AppendNumber(element.get(), "Address", "0x%x", address) ||
        !AppendNumber(element.get(), "Length", "%u", length) ||
        !AppendText(element.get(), "AccessMode", accessMode) ||
        !AppendText(element.get(), "pInvalidator", invalidator) ||
        !AppendText(element.get(), "pPort", port) || !AppendText(element.get(), "Sign", sign))
        return nullptr;
    return element.release();
}

} // namespace lrx
