// The features of a simulated camera: their descriptions, values, access,
// entry availability and selectors. Not thread-safe: the camera guards it.
#pragma once

#include "LorixCPP/Backend.h"

#include <map>
#include <string>
#include <vector>

namespace KPX {
namespace LrxAPI {
namespace Simulator {

// One value of any type; a feature uses the member of its data type.
struct SimulatedValue
{
    long long integer = 0;
    double real = 0.0;
    bool flag = false;
    std::string text;  // strings, and the current entry of enumerations
    std::vector<unsigned char> raw;
};

struct SimulatedEntry
{
    std::string name;
    long long value = 0;
    bool available = true;
};

struct SimulatedFeature
{
    FeatureDescription description;
    bool readable = true;
    bool writable = true;
    long long intMinimum = 0, intMaximum = 0, intIncrement = 1;
    double floatMinimum = 0.0, floatMaximum = 0.0, floatIncrement = 0.0;
    std::vector<SimulatedEntry> entries;
    SimulatedValue value;
    // A selected feature keeps one value per entry of its selector.
    std::string selector;
    std::map<std::string, SimulatedValue> selectedValues;
};

class SimulatedFeatureTable
{
public:
    // Adds or replaces a feature; the table keeps the order of first addition.
    SimulatedFeature& Add(SimulatedFeature feature);
    SimulatedFeature* Find(const std::string& name);
    const std::vector<std::string>& Names() const { return m_Order; }
    // The value the feature shows now (for a selected feature: the one of the
    // selector's current entry).
    SimulatedValue& ValueOf(SimulatedFeature& feature);
    // The features a selector selects.
    std::vector<std::string> SelectedBy(const std::string& selector) const;

private:
    std::map<std::string, SimulatedFeature> m_Features;
    std::vector<std::string> m_Order;
};

} // namespace Simulator
} // namespace LrxAPI
} // namespace KPX
