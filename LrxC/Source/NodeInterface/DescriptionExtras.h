// What a register description says beyond the nodes the engine evaluates: its categories with
// their features in order, the event and chunk ids of its ports and the valid-value sets of its
// integers. Collected once while a description loads.
#pragma once

#include "NodeTypes.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class TiXmlElement;

namespace lrx::nodes {

struct tCategoryInfo
{
    std::string name;
    std::string displayName;
    std::string toolTip;
    std::string description;
    GenApi::ENameSpace nameSpace = GenApi::Custom;
    GenApi::EVisibility visibility = GenApi::Beginner;
    std::vector<std::string> features; // pFeature names in order
};

struct tDescriptionExtras
{
    std::vector<tCategoryInfo> categories;           // in document order
    std::map<std::string, uint64_t> eventIds;        // port name -> EventID
    std::map<std::string, uint64_t> chunkIds;        // port name -> ChunkID
    std::map<std::string, std::vector<int64_t>> validValues; // integer name -> ascending values
};

// Collects from the RegisterDescription element (groups nested up to a fixed depth). 0, or 101
// for an id or a valid value that does not read.
uint32_t CollectExtras(const TiXmlElement* description, tDescriptionExtras* extras);

// An id text as the description or an event gives it: hexadecimal digits, optionally after
// "0x". false when it does not read or exceeds 64 bits.
bool ParseHexId(const char* text, uint64_t* id);

} // namespace lrx::nodes
