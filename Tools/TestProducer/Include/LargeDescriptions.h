// Parts of camera descriptions that grow with a count, for the benchmarks of the opening: a work
// that is linear per node becomes quadratic in such a description. Each part is the nodes to add
// and the pFeature elements that list them under Root; WithNodes (SharedNodeGraphs.h) adds them
// to a camera's description, WithPort makes a description of them alone.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace testproducer {

struct tDescriptionPart
{
    std::string listed; // pFeature elements for Root
    std::string nodes;
};

// `count` integer features, made in an order far from their names' order (a feature list kept
// sorted by name meets each one at a new place), all locked by one more feature,
// ManyFeaturesLocked (as many features of a camera are by TLParamsLocked).
inline tDescriptionPart ManyFeatures(uint32_t count)
{
    tDescriptionPart part{"<pFeature>ManyFeaturesLocked</pFeature>",
                          "<Integer Name=\"ManyFeaturesLocked\"><Value>0</Value></Integer>\n"};
    for (uint32_t i = 0; i < count; ++i) {
        // 7919 is prime, so i -> i * 7919 mod count visits every number below count once.
        const std::string name = "ManyFeature" + std::to_string(uint64_t(i) * 7919 % count);
        part.listed += "<pFeature>" + name + "</pFeature>";
        part.nodes += "<Integer Name=\"" + name + "\"><pIsLocked>ManyFeaturesLocked</pIsLocked><Value>" +
                      std::to_string(i) + "</Value></Integer>\n";
    }
    return part;
}

// One enumeration feature, ManyEntries, with `count` entries.
inline tDescriptionPart ManyEntries(uint32_t count)
{
    tDescriptionPart part{"<pFeature>ManyEntries</pFeature>", "<Enumeration Name=\"ManyEntries\">"};
    for (uint32_t i = 0; i < count; ++i) {
        part.nodes += "<EnumEntry Name=\"Entry" + std::to_string(i) + "\"><Value>" + std::to_string(i) +
                      "</Value></EnumEntry>";
    }
    part.nodes += "<Value>0</Value></Enumeration>\n";
    return part;
}

// `count` registers IndexChain0 ... on the port `port`, each indexed by the one before it; the
// last one is the feature.
inline tDescriptionPart IndexChain(uint32_t count, const std::string& port)
{
    tDescriptionPart part{"<pFeature>IndexChain" + std::to_string(count - 1) + "</pFeature>", ""};
    for (uint32_t i = 0; i < count; ++i) {
        part.nodes += "<IntReg Name=\"IndexChain" + std::to_string(i) + "\"><Address>0x8000</Address>" +
                      (i > 0 ? "<pIndex Offset=\"4\">IndexChain" + std::to_string(i - 1) + "</pIndex>" : "") +
                      "<Length>4</Length><AccessMode>RO</AccessMode><pPort>" + port + "</pPort></IntReg>\n";
    }
    return part;
}

// `count` integers ValueChain0 ..., each taking its value from the next; the first is the
// feature.
inline tDescriptionPart ValueChain(uint32_t count)
{
    tDescriptionPart part{"<pFeature>ValueChain0</pFeature>", ""};
    for (uint32_t i = 0; i < count; ++i) {
        part.nodes += "<Integer Name=\"ValueChain" + std::to_string(i) + "\">" +
                      (i + 1 < count ? "<pValue>ValueChain" + std::to_string(i + 1) + "</pValue>" : "<Value>1</Value>") +
                      "</Integer>\n";
    }
    return part;
}

// A description of the part alone, with a port named `port`.
inline std::string WithPort(const tDescriptionPart& part, const std::string& port)
{
    return "<RegisterDescription><Category Name=\"Root\">" + part.listed + "</Category><Port Name=\"" + port +
           "\"/>\n" + part.nodes + "</RegisterDescription>";
}

// The sizes the benchmarks open: 4,000 and 40,000 side by side, or the comma-separated ones of
// LORIX_OPEN_BENCHMARK_SIZES.
inline std::vector<int64_t> BenchmarkSizes()
{
    const char* text = std::getenv("LORIX_OPEN_BENCHMARK_SIZES");
    if (text == nullptr || *text == '\0')
        return {4000, 40000};
    std::vector<int64_t> sizes;
    for (char* end = nullptr;; text = end + 1) {
        const long long size = std::strtoll(text, &end, 10);
        if (end == text || size <= 0)
            break;
        sizes.push_back(size);
        if (*end != ',')
            break;
    }
    return sizes;
}

} // namespace testproducer
