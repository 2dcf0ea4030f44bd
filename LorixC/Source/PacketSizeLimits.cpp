/*
 * Carries the packet size range of a camera into the stream module's description in two steps: the
 * read functions fill a tPacketSizeLimits from the camera's XML, and the patch function writes it
 * into the two GVSP nodes. A bound travels as a number or as a node name, and the number wins when
 * both are set. A bound that was not found leaves its target node as it is.
 */
#include "PacketSizeLimits.h"

#include "DescriptionBuilders.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <tinyxml.h>

namespace lrx {

namespace {

constexpr uint32_t kMissing = 7;

// A decimal text that fits 32 bits; anything else counts as no value.
bool ParseBound(const char* text, uint32_t* value)
{
    if (text == nullptr)
        return false;
    errno = 0;
    char* end = nullptr;
    const unsigned long long parsed = std::strtoull(text, &end, 10);
    // Refuses a text without digits, an overflow of strtoull and a number above 32 bits:
    // 4294967295 passes, 4294967296 does not. errno is cleared beforehand because strtoull does
    // not reset it on success.
    if (end == text || errno != 0 || parsed > 0xFFFFFFFFull)
        return false;
    *value = static_cast<uint32_t>(parsed);
    return true;
}

uint32_t PatchBound(TiXmlElement* description, const char* elementName, uint32_t value,
                    const std::string& name)
{
    TiXmlElement* element = XmlFindNamedElement(description, elementName);
    if (element == nullptr)
        return 0;
    // Zero stands for no value, so a bound read as 0 falls through to the name and, with no name,
    // changes nothing.
    if (value != 0) {
        char text[16];
        std::snprintf(text, sizeof text, "%u", value);
        // The pValue reference goes before the Value is added, or the node would have two sources
        // for its value.
        if (!XmlRemoveChild(element, "pValue") || XmlAddTextElement(element, "Value", text) == nullptr)
            return kMissing;
    } else if (!name.empty()) {
        if (!XmlRemoveChild(element, "pValue") ||
            XmlAddTextElement(element, "pValue", name.c_str()) == nullptr)
            return kMissing;
    }
    return 0;
}

} // namespace

uint32_t XmlReadPacketSizeBound(const TiXmlElement* element, eBound bound, tPacketSizeLimits* limits)
{
    const bool min = bound == eBound::kMin;
    if (element == nullptr || limits == nullptr)
        return 0;
    // A Min or Max element that is there but cannot be parsed ends the search: the node name is
    // not tried and the limits keep what they held.
    if (element->FirstChildElement(min ? "Min" : "Max") != nullptr) {
        uint32_t value = 0;
        if (ParseBound(XmlGetChildText(element, min ? "Min" : "Max"), &value))
            min ? limits->SetMinValue(value) : limits->SetMaxValue(value);
    } else if (const char* name = XmlGetChildText(element, min ? "pMin" : "pMax")) {
        min ? limits->SetMinName(name) : limits->SetMaxName(name);
    }
    return 0;
}

uint32_t XmlReadPacketSizeLimits(tPacketSizeLimits* limits, const TiXmlElement* description)
{
    if (description == nullptr || limits == nullptr)
        return kMissing;
    const TiXmlElement* element = XmlFindNamedElement(description, "GevSCPSPacketSize");
    if (element == nullptr)
        return 0;
    XmlReadPacketSizeBound(element, eBound::kMin, limits);
    XmlReadPacketSizeBound(element, eBound::kMax, limits);
    return 0;
}

uint32_t XmlPatchPacketSizeLimits(const tPacketSizeLimits* limits, TiXmlElement* description)
{
    if (description == nullptr || limits == nullptr)
        return kMissing;
    const uint32_t code = PatchBound(description, "GVSPPacketSizeMin", limits->MinValue(), limits->MinName());
    if (code != 0)
        return code;
    return PatchBound(description, "GVSPPacketSizeMax", limits->MaxValue(), limits->MaxName());
}

} // namespace lrx
