// The nesting scan against TinyXML itself: the scan must never find a text shallower than the
// tree TinyXML builds from it (that would let a deep text through to TinyXML's recursion), and
// for a text TinyXML reads without an error the two depths must agree.
#include "XmlTreeDepth.h"
#include "llk/XmlParsing.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <tinyxml.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    // The first byte picks TinyXML's white-space switch, which changes how texts are read.
    TiXmlBase::SetCondenseWhiteSpace((data[0] & 1) != 0);
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    // Texts TinyXML would read past the end of are refused whatever the limit; leave them alone.
    if (!llk::XmlNestingWithin(text.c_str(), 1u << 30))
        return 0;
    TiXmlDocument document;
    document.Parse(text.c_str(), nullptr, TIXML_ENCODING_UNKNOWN);
    const unsigned depth = llk::test::XmlTreeDepth(&document);
    // A scan shallower than the tree would let a deep text through.
    if (depth > 0 && llk::XmlNestingWithin(text.c_str(), depth - 1))
        std::abort();
    // A scan deeper than the tree of a good text would refuse what TinyXML reads safely; after
    // an error (duplicate attributes, which the scan does not look for) it may count on.
    if (!document.Error() && !llk::XmlNestingWithin(text.c_str(), depth))
        std::abort();
    return 0;
}
