// lrx::tPacketSizeLimits: the minimum and maximum of a camera's GevSCPSPacketSize, read from the
// camera's description and carried into the stream module's description while a camera's
// feature map is built. A bound is a value (0: none) or the name of a node (empty: none).
//
// Threads: a plain value. Codes: 0, or 7 when a description element is missing or cannot be
// edited.
#pragma once

#include <cstdint>
#include <string>

class TiXmlElement;

namespace lrx {

struct tPacketSizeLimits
{
    void Init() { *this = tPacketSizeLimits{}; }

    void SetMinValue(uint32_t value) { minValue = value; }
    void SetMaxValue(uint32_t value) { maxValue = value; }
    void SetMinName(const char* name) { minName = name != nullptr ? name : ""; }
    void SetMaxName(const char* name) { maxName = name != nullptr ? name : ""; }
    uint32_t MinValue() const { return minValue; }
    uint32_t MaxValue() const { return maxValue; }
    const std::string& MinName() const { return minName; }
    const std::string& MaxName() const { return maxName; }

    uint32_t minValue = 0;
    uint32_t maxValue = 0;
    std::string minName;
    std::string maxName;
};

enum class eBound { kMin, kMax };

// The "Min"/"Max" value of the element or, failing that, its "pMin"/"pMax" node name: 0.
uint32_t XmlReadPacketSizeBound(const TiXmlElement* element, eBound bound, tPacketSizeLimits* limits);
// The bounds of "GevSCPSPacketSize" in a camera's RegisterDescription element.
uint32_t XmlReadPacketSizeLimits(tPacketSizeLimits* limits, const TiXmlElement* description);
// Puts the known bounds into "GVSPPacketSizeMin"/"GVSPPacketSizeMax" of a stream description.
uint32_t XmlPatchPacketSizeLimits(const tPacketSizeLimits* limits, TiXmlElement* description);

} // namespace lrx
