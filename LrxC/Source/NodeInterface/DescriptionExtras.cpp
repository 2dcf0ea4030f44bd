/*
 * Walks the child elements of a parsed XML description and gathers categories, port ids and
 * valid-value sets into one tDescriptionExtras. CollectExtras starts the recursion in Collect,
 * which descends only into Group elements and hands the first error straight up. Entries gathered
 * before an error stay in the output, so a nonzero result means it is incomplete. ParseHexId also
 * serves the generic event adapter, so ids in descriptions and ids given as text read by the same
 * rules.
 */
#include "DescriptionExtras.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <tinyxml.h>

namespace lrx::nodes {

namespace {

constexpr uint32_t kMalformed = 101;
// Bounds the recursion and so the stack: 64 nested groups are accepted, a 65th gives kMalformed.
constexpr uint32_t kMaxNesting = 64;

// A missing or empty child gives "" and not null, so callers can build strings from the result
// directly. The text belongs to the XML document.
const char* Text(const TiXmlElement* element, const char* tag)
{
    const TiXmlElement* child = element->FirstChildElement(tag);
    const char* text = child != nullptr ? child->GetText() : nullptr;
    return text != nullptr ? text : "";
}

std::string Trimmed(const char* text)
{
    std::string value = text != nullptr ? text : "";
    // The unsigned char parameter matters: isspace is undefined for negative values, which plain
    // char can hold for non-ASCII bytes.
    const auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
    value.erase(value.begin(), std::find_if_not(value.begin(), value.end(), blank));
    value.erase(std::find_if_not(value.rbegin(), value.rend(), blank).base(), value.end());
    return value;
}

// Matching is case-sensitive. Missing text counts as Beginner, while unknown text gives the
// undefined value and no error.
GenApi::EVisibility Visibility(const char* text)
{
    const std::string value = Trimmed(text);
    if (value.empty() || value == "Beginner")
        return GenApi::Beginner;
    if (value == "Expert")
        return GenApi::Expert;
    if (value == "Guru")
        return GenApi::Guru;
    if (value == "Invisible")
        return GenApi::Invisible;
    return GenApi::_UndefinedVisibility;
}

// Reads a list separated by semicolons: "8; 0x10;8;" gives 8, 16, 8 and ends as 8, 16. Empty items
// are skipped, so an empty list succeeds without values.
bool ParseValues(const char* text, std::vector<int64_t>* values)
{
    const std::string list = Trimmed(text);
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(';', start);
        if (end == std::string::npos)
            end = list.size();
        const std::string item = Trimmed(list.substr(start, end - start).c_str());
        if (!item.empty()) {
            char* stop = nullptr;
            errno = 0;
            // Base 0 takes the base from the prefix, so "010" reads as 8. strtoll never resets
            // errno, hence the clearing above; text left after the number also fails the item.
            const long long value = std::strtoll(item.c_str(), &stop, 0);
            if (*stop != '\0' || errno == ERANGE)
                return false;
            values->push_back(value);
        }
        start = end + 1;
    }
    std::sort(values->begin(), values->end());
    values->erase(std::unique(values->begin(), values->end()), values->end());
    return true;
}

uint32_t Collect(const TiXmlElement* parent, tDescriptionExtras* extras, uint32_t depth)
{
    if (depth > kMaxNesting)
        return kMalformed;
    for (const TiXmlElement* child = parent->FirstChildElement(); child != nullptr;
         child = child->NextSiblingElement()) {
        const std::string tag = child->Value();
        const char* nameText = child->Attribute("Name");
        const std::string name = Trimmed(nameText);
        if (tag == "Group") {
            // Groups add to the same extras, which keeps the categories in document order across
            // group borders.
            const uint32_t result = Collect(child, extras, depth + 1);
            if (result != 0)
                return result;
        } else if (tag == "Category") {
            tCategoryInfo info;
            info.name = name;
            info.displayName = Text(child, "DisplayName");
            info.toolTip = Text(child, "ToolTip");
            info.description = Text(child, "Description");
            const char* space = child->Attribute("NameSpace");
            info.nameSpace = space != nullptr && std::strcmp(space, "Standard") == 0 ? GenApi::Standard
                                                                                     : GenApi::Custom;
            info.visibility = Visibility(Text(child, "Visibility"));
            // A pFeature without text still adds an empty name, as Trimmed turns null into "".
            for (const TiXmlElement* feature = child->FirstChildElement("pFeature"); feature != nullptr;
                 feature = feature->NextSiblingElement("pFeature"))
                info.features.push_back(Trimmed(feature->GetText()));
            extras->categories.push_back(std::move(info));
        } else if (tag == "Port") {
            uint64_t id = 0;
            // EventID wins: a port that has both ids is recorded only as an event port. A later
            // port of the same name replaces the earlier id.
            if (child->FirstChildElement("EventID") != nullptr) {
                if (!ParseHexId(Text(child, "EventID"), &id))
                    return kMalformed;
                extras->eventIds[name] = id;
            } else if (child->FirstChildElement("ChunkID") != nullptr) {
                if (!ParseHexId(Text(child, "ChunkID"), &id))
                    return kMalformed;
                extras->chunkIds[name] = id;
            }
        } else if (child->FirstChildElement("ValidValueSet") != nullptr) {
            std::vector<int64_t> values;
            if (!ParseValues(Text(child, "ValidValueSet"), &values))
                return kMalformed;
            extras->validValues[name] = std::move(values);
        }
    }
    return 0;
}

} // namespace

// Leading zeros do not count towards the limit of 16 digits, which is 64 bits at 4 bits each.
// "0x1F" gives 1, then 1 * 16 + 15 = 31. A bare "0x" keeps its prefix and fails on the x. The
// output is written only on success.
bool ParseHexId(const char* text, uint64_t* id)
{
    std::string digits = Trimmed(text);
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))
        digits.erase(0, 2);
    const size_t first = digits.find_first_not_of('0');
    if (digits.empty() || (first != std::string::npos && digits.size() - first > 16))
        return false;
    uint64_t value = 0;
    for (const char c : digits) {
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
        value = value << 4 | uint64_t(std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (std::tolower(c) - 'a' + 10));
    }
    *id = value;
    return true;
}

uint32_t CollectExtras(const TiXmlElement* description, tDescriptionExtras* extras)
{
    return Collect(description, extras, 0);
}

} // namespace lrx::nodes
