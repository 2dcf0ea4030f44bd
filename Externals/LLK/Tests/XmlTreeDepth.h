// How deeply TinyXML nested the elements of a parsed document: the depth its recursion reached,
// against which the nesting scan is checked (tests and fuzz target).
#pragma once

#include <tinyxml.h>

namespace llk::test {

inline unsigned XmlTreeDepth(const TiXmlNode* node)
{
    unsigned deepest = 0;
    for (const TiXmlNode* child = node->FirstChild(); child; child = child->NextSibling()) {
        const unsigned depth = XmlTreeDepth(child) + (child->ToElement() ? 1 : 0);
        deepest = depth > deepest ? depth : deepest;
    }
    return deepest;
}

} // namespace llk::test
