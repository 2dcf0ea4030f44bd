// Camera descriptions whose nodes share what they point to, for the tests of the walks over
// them: the test producer's own description (Descriptions/TestCamera.xml) with one graph added.
// Each graph has no loop, but far more paths than nodes, so a walk that visits every path instead
// of every node does not end in any useful time. The consumers' tests serve such a description
// as the third camera's file.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

namespace testproducer {

// Levels of the two-wide graphs: 2^40 paths.
constexpr int kSharedLevels = 40;

inline std::string ReadDescription(const std::string& path)
{
    std::ifstream file(path);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The description with `listed` added to the Root category's features and `nodes` to its elements.
inline std::string WithNodes(std::string description, const std::string& listed, const std::string& nodes)
{
    const size_t root = description.find("<Category Name=\"Root\"");
    const size_t rootEnd = description.find("</Category>", root);
    description.insert(rootEnd, listed);
    description.insert(description.rfind("</RegisterDescription>"), nodes);
    return description;
}

inline std::string Listed(const std::string& name)
{
    return "<pFeature>" + name + "</pFeature>";
}

inline std::string SharedCategoryName(int level, char side)
{
    return "Shared" + std::to_string(level) + side;
}

// Root lists Shared0A and Shared0B; each category of a level lists both of the next; the last
// level's A lists SharedLeafA and SharedLeafBoth, its B SharedLeafBoth and SharedLeafB.
inline std::string WithSharedCategories(const std::string& description)
{
    std::string nodes;
    for (int level = 0; level < kSharedLevels; ++level) {
        for (char side : {'A', 'B'}) {
            nodes += "<Category Name=\"" + SharedCategoryName(level, side) + "\">";
            if (level + 1 < kSharedLevels)
                nodes += Listed(SharedCategoryName(level + 1, 'A')) + Listed(SharedCategoryName(level + 1, 'B'));
            else if (side == 'A')
                nodes += Listed("SharedLeafA") + Listed("SharedLeafBoth");
            else
                nodes += Listed("SharedLeafBoth") + Listed("SharedLeafB");
            nodes += "</Category>\n";
        }
    }
    for (const char* leaf : {"SharedLeafA", "SharedLeafB", "SharedLeafBoth"})
        nodes += std::string("<Integer Name=\"") + leaf + "\"><Value>1</Value></Integer>\n";
    return WithNodes(description, Listed(SharedCategoryName(0, 'A')) + Listed(SharedCategoryName(0, 'B')), nodes);
}

// The category path a feature gets when the walk from Root keeps, for a feature listed by several
// categories, the path reached last: every step through B, and the last one through `last`.
inline std::string LastSharedPath(char last)
{
    std::string path;
    for (int level = 0; level + 1 < kSharedLevels; ++level)
        path += "/" + SharedCategoryName(level, 'B');
    return path + "/" + SharedCategoryName(kSharedLevels - 1, last);
}

// Formulas whose inputs are shared: <prefix><level>A and B each add both formulas of the next
// level; the last level adds <prefix>Base (1) twice, so <prefix>0A is 2^kSharedLevels. The
// category `category` (added under Root) lists <prefix>0A and <prefix>Base.
inline std::string WithSharedFormulaInputs(const std::string& description, const std::string& prefix,
                                           const std::string& category)
{
    const std::string base = prefix + "Base";
    std::string nodes = "<Category Name=\"" + category + "\">" + Listed(prefix + "0A") + Listed(base) +
                        "</Category>\n<Integer Name=\"" + base + "\"><Value>1</Value></Integer>\n";
    for (int level = 0; level < kSharedLevels; ++level) {
        const bool last = level + 1 == kSharedLevels;
        const std::string x = last ? base : prefix + std::to_string(level + 1) + "A";
        const std::string y = last ? base : prefix + std::to_string(level + 1) + "B";
        for (char side : {'A', 'B'}) {
            nodes += "<IntSwissKnife Name=\"" + prefix + std::to_string(level) + side + "\">" +
                     "<pVariable Name=\"X\">" + x + "</pVariable><pVariable Name=\"Y\">" + y +
                     "</pVariable><Formula>X+Y</Formula></IntSwissKnife>\n";
        }
    }
    return WithNodes(description, Listed(category), nodes);
}

// Nodes whose conditions and values read shared nodes: SharedCondition<level>A and B are each
// implemented, available and locked as the two of the next level say (the last level as
// SharedConditionLast, 1). SharedSum<level>A and B each add both of the next level, the last
// level SharedSource twice, an uncached register over FileAccessLength's (so SharedSum0A is
// 2^kSharedLevels times FileAccessLength); SharedGuarded (7) is available while SharedSum0A is
// not 0. Root lists SharedCondition0A, SharedSum0A and SharedGuarded.
inline std::string WithSharedConditions(const std::string& description)
{
    // The node of a level; past the last level, the one they end in.
    auto condition = [](int index, char side) {
        return index < kSharedLevels ? "SharedCondition" + std::to_string(index) + side : "SharedConditionLast";
    };
    auto sum = [](int index, char side) {
        return index < kSharedLevels ? "SharedSum" + std::to_string(index) + side : "SharedSource";
    };
    std::string nodes = "<Integer Name=\"SharedConditionLast\"><Value>1</Value></Integer>\n"
                        "<IntReg Name=\"SharedSource\"><Address>0x0370</Address><Length>4</Length><AccessMode>RO</AccessMode>"
                        "<pPort>Device</pPort><Cachable>NoCache</Cachable><Sign>Unsigned</Sign>"
                        "<Endianess>LittleEndian</Endianess></IntReg>\n"
                        "<Integer Name=\"SharedGuarded\"><pIsAvailable>SharedSum0A</pIsAvailable><Value>7</Value></Integer>\n";
    for (int index = 0; index < kSharedLevels; ++index) {
        const std::string a = condition(index + 1, 'A'), b = condition(index + 1, 'B');
        const std::string x = sum(index + 1, 'A'), y = sum(index + 1, 'B');
        for (char side : {'A', 'B'}) {
            nodes += "<Integer Name=\"" + condition(index, side) + "\"><pIsImplemented>" + a +
                     "</pIsImplemented><pIsAvailable>" + b + "</pIsAvailable><pIsLocked>" + a +
                     "</pIsLocked><Value>1</Value></Integer>\n";
            nodes += "<IntSwissKnife Name=\"" + sum(index, side) + "\"><pVariable Name=\"X\">" + x +
                     "</pVariable><pVariable Name=\"Y\">" + y + "</pVariable><Formula>X+Y</Formula></IntSwissKnife>\n";
        }
    }
    return WithNodes(description, Listed("SharedCondition0A") + Listed("SharedSum0A") + Listed("SharedGuarded"),
                     nodes);
}

constexpr int kInvalidatorLevels = 12;
constexpr int kInvalidatorWidth = 10;
// The polling time of the invalidators at the last level a polling-time walk of 10 steps reaches.
constexpr uint32_t kReachedPollingTime = 300;

// SharedPolled (not cached, no polling time of its own) is invalidated by the ten nodes of level
// 1; each node of a level by all ten of the next. The nodes of the last level poll every 300 ms;
// one more node of that level, SharedInvalidatorUnpolled, has no polling time of its own and is
// invalidated by SharedInvalidatorBeyond, which polls every 100 ms one step beyond the walk's
// reach. Root lists SharedPolled and SharedInvalidatorBeyond, and the category `category` (added
// under Root) the invalidators between them.
inline std::string WithSharedInvalidators(const std::string& description, const std::string& category)
{
    auto name = [](int level, int index) {
        return "SharedInvalidator" + std::to_string(level) + "_" + std::to_string(index);
    };
    auto invalidators = [&](int level) {
        std::string list;
        for (int index = 0; index < kInvalidatorWidth; ++index)
            list += "<pInvalidator>" + name(level, index) + "</pInvalidator>";
        return list;
    };
    std::string nodes = "<Integer Name=\"SharedPolled\">" + invalidators(1) +
                        "<Cachable>NoCache</Cachable><Value>1</Value></Integer>\n";
    std::string between = Listed("SharedInvalidatorUnpolled");
    for (int level = 1; level < kInvalidatorLevels; ++level) {
        const bool last = level + 1 == kInvalidatorLevels;
        for (int index = 0; index < kInvalidatorWidth; ++index) {
            between += Listed(name(level, index));
            nodes += "<Integer Name=\"" + name(level, index) + "\">";
            if (last)
                nodes += "<PollingTime>" + std::to_string(kReachedPollingTime) + "</PollingTime>";
            else
                nodes += invalidators(level + 1) + (level + 2 == kInvalidatorLevels
                                                        ? "<pInvalidator>SharedInvalidatorUnpolled</pInvalidator>"
                                                        : "");
            nodes += "<Value>1</Value></Integer>\n";
        }
    }
    nodes += "<Integer Name=\"SharedInvalidatorUnpolled\"><pInvalidator>SharedInvalidatorBeyond</pInvalidator>"
             "<Value>1</Value></Integer>\n"
             "<Integer Name=\"SharedInvalidatorBeyond\"><PollingTime>100</PollingTime><Value>1</Value></Integer>\n"
             "<Category Name=\"" + category + "\">" + between + "</Category>\n";
    return WithNodes(description,
                     Listed("SharedPolled") + Listed("SharedInvalidatorBeyond") + Listed(category), nodes);
}

} // namespace testproducer
