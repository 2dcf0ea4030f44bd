// Nodes of camera descriptions that grow with a count, for the benchmarks of the opening: a work
// that is linear per node becomes quadratic in such a description. Each shape gives the nodes to
// add and the pFeature elements that list them under Root; WithNodes (SharedNodeGraphs.h) adds them
// to a camera's description, WithPort makes a description of them alone.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace testproducer {

struct tAddedNodes
{
    std::string listed; // pFeature elements for Root
    std::string nodes;
};

// `count` integer features, made in an order far from their names' order (a feature list kept
// sorted by name meets each one at a new place), all locked by one more feature,
// ManyFeaturesLocked (as many features of a camera are by TLParamsLocked).
inline tAddedNodes ManyFeatures(uint32_t count)
{
    tAddedNodes added{"<pFeature>ManyFeaturesLocked</pFeature>",
                      "<Integer Name=\"ManyFeaturesLocked\"><Value>0</Value></Integer>\n"};
    for (uint32_t i = 0; i < count; ++i) {
        // 7919 is prime, so i -> i * 7919 mod count visits every number below count once.
        const std::string name = "ManyFeature" + std::to_string(uint64_t(i) * 7919 % count);
        added.listed += "<pFeature>" + name + "</pFeature>";
        added.nodes += "<Integer Name=\"" + name + "\"><pIsLocked>ManyFeaturesLocked</pIsLocked><Value>" +
                       std::to_string(i) + "</Value></Integer>\n";
    }
    return added;
}

// One enumeration feature, ManyEntries, with `count` entries.
inline tAddedNodes ManyEntries(uint32_t count)
{
    tAddedNodes added{"<pFeature>ManyEntries</pFeature>", "<Enumeration Name=\"ManyEntries\">"};
    for (uint32_t i = 0; i < count; ++i) {
        added.nodes += "<EnumEntry Name=\"Entry" + std::to_string(i) + "\"><Value>" + std::to_string(i) +
                       "</Value></EnumEntry>";
    }
    added.nodes += "<Value>0</Value></Enumeration>\n";
    return added;
}

// `count` registers IndexChain0 ... on the port `port`, each indexed by the one before it; the
// last one is the feature.
inline tAddedNodes IndexChain(uint32_t count, const std::string& port)
{
    tAddedNodes added{"<pFeature>IndexChain" + std::to_string(count - 1) + "</pFeature>", ""};
    for (uint32_t i = 0; i < count; ++i) {
        added.nodes +=
            "<IntReg Name=\"IndexChain" + std::to_string(i) + "\"><Address>0x8000</Address>" +
            (i > 0 ? "<pIndex Offset=\"4\">IndexChain" + std::to_string(i - 1) + "</pIndex>" : "") +
            "<Length>4</Length><AccessMode>RO</AccessMode><pPort>" + port + "</pPort></IntReg>\n";
    }
    return added;
}

// `count` integers ValueChain0 ..., each taking its value from the next; the first is the
// feature.
inline tAddedNodes ValueChain(uint32_t count)
{
    tAddedNodes added{"<pFeature>ValueChain0</pFeature>", ""};
    for (uint32_t i = 0; i < count; ++i) {
        added.nodes += "<Integer Name=\"ValueChain" + std::to_string(i) + "\">" +
                       (i + 1 < count ? "<pValue>ValueChain" + std::to_string(i + 1) + "</pValue>"
                                      : "<Value>1</Value>") +
                       "</Integer>\n";
    }
    return added;
}

// A description of the added nodes alone, with a port named `port`.
inline std::string WithPort(const tAddedNodes& added, const std::string& port)
{
    return "<RegisterDescription><Category Name=\"Root\">" + added.listed + "</Category><Port Name=\"" +
           port + "\"/>\n" + added.nodes + "</RegisterDescription>";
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
