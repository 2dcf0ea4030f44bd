/*
 * Finds elements in a TinyXML tree by tag, by position or by Name attribute. Both kinds of name
 * lookup run through ForEachNamed, one stopping at the first match and the other filling a map, so
 * they agree on order and on how far they descend into Group elements. The results point into the
 * caller's tree and nothing is copied except the names used as map keys.
 */
#include "GikXml.h"

#include <cstdarg>
#include <cstring>
#include <tinyxml.h>

namespace gik {

namespace {

// Deep Group nesting in an untrusted description must not exhaust the stack.
constexpr uint32_t kMaxGroupDepth = 64;

// Offers every named child to `take` in the order XmlFindNamedElement compares them, descending
// into Group elements; true as soon as `take` answers true.
template <typename Take> bool ForEachNamed(const TiXmlElement* element, uint32_t depth, Take& take)
{
    for (const TiXmlElement* child = element->FirstChildElement(); child != nullptr;
         child = child->NextSiblingElement()) {
        if (std::strcmp(child->Value(), "Group") == 0) {
            // The top level has depth 0, so 64 nested levels of Group are entered and a 65th is
            // skipped along with its contents. The search then goes on with the next sibling.
            if (depth < kMaxGroupDepth && ForEachNamed(child, depth + 1, take))
                return true;
            continue;
        }
        const char* attribute = child->Attribute("Name");
        // Children without a Name attribute are never offered to take.
        if (attribute != nullptr && take(attribute, const_cast<TiXmlElement*>(child)))
            return true;
    }
    return false;
}

} // namespace

TiXmlElement* XmlFindChildElement(const TiXmlElement* element, uint32_t* which, const char* firstTag, ...)
{
    if (element == nullptr)
        return nullptr;
    va_list tags;
    va_start(tags, firstTag);
    TiXmlElement* found = nullptr;
    uint32_t position = 0;
    // Tag order outranks document order: with the tags A and B, an A that stands after a B in the
    // element is still the one found, at position 0.
    for (const char* tag = firstTag; tag != nullptr; tag = va_arg(tags, const char*), ++position) {
        found = const_cast<TiXmlElement*>(element->FirstChildElement(tag));
        if (found != nullptr)
            break;
    }
    va_end(tags);
    // which is left untouched when nothing is found, so a caller should test the returned element
    // first.
    if (found != nullptr && which != nullptr)
        *which = position;
    return found;
}

TiXmlElement* XmlNthChildElement(const TiXmlElement* element, const char* tag, uint32_t n)
{
    if (element == nullptr || tag == nullptr)
        return nullptr;
    const TiXmlElement* child = element->FirstChildElement(tag);
    // With two matching children, n = 1 stops at the second, while n = 2 steps past it and ends at
    // null.
    for (; child != nullptr && n > 0; --n)
        child = child->NextSiblingElement(tag);
    return const_cast<TiXmlElement*>(child);
}

uint32_t XmlCountChildElements(const TiXmlElement* element, const char* tag)
{
    uint32_t count = 0;
    if (element == nullptr || tag == nullptr)
        return 0;
    for (const TiXmlElement* child = element->FirstChildElement(tag); child != nullptr;
         child = child->NextSiblingElement(tag))
        ++count;
    return count;
}

TiXmlElement* XmlFindNamedElement(const TiXmlElement* element, const char* name)
{
    if (element == nullptr || name == nullptr)
        return nullptr;
    TiXmlElement* found = nullptr;
    auto match = [&](const char* attribute, TiXmlElement* child) {
        if (std::strcmp(attribute, name) != 0)
            return false;
        found = child;
        return true;
    };
    ForEachNamed(element, 0, match);
    return found;
}

cXmlNamedElements::cXmlNamedElements(const TiXmlElement* element)
{
    if (element == nullptr)
        return;
    // The first element of a name is the one XmlFindNamedElement finds.
    auto keep = [this](const char* attribute, TiXmlElement* child) {
        // emplace leaves an existing entry alone, and answering false keeps ForEachNamed going
        // through all the names.
        mByName.emplace(attribute, child);
        return false;
    };
    ForEachNamed(element, 0, keep);
}

TiXmlElement* cXmlNamedElements::Find(const char* name) const
{
    if (name == nullptr)
        return nullptr;
    const auto found = mByName.find(name);
    return found != mByName.end() ? found->second : nullptr;
}

TiXmlElement* XmlFindCategory(const TiXmlElement* element, const char* name)
{
    // Only the first element of that name is considered: if it has another tag the result is null,
    // even when a Category of the same name follows.
    TiXmlElement* found = XmlFindNamedElement(element, name);
    if (found != nullptr && std::strcmp(found->Value(), "Category") == 0)
        return found;
    return nullptr;
}

const char* XmlElementText(const TiXmlElement* element)
{
    if (element == nullptr)
        return nullptr;
    // An empty element has no first child, and one that opens with a comment has a comment node
    // there; both give null, even if text follows the comment. The pointer returned belongs to the
    // text node and lives no longer than it does.
    const TiXmlNode* first = element->FirstChild();
    if (first == nullptr || first->ToText() == nullptr)
        return nullptr;
    return first->Value();
}

} // namespace gik
