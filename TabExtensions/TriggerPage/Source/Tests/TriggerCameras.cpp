/*
 * Builds the simulated cameras that trigger tests run against, each as a table of named features.
 * A builder creates a camera, then passes it to shared helpers that add the trigger and line
 * features, and adds what sets its kind apart. Order matters throughout: a feature is added with a
 * starting value, then bound to its selector, and after that a text change reaches just the
 * selected entry. Builders therefore move a selector, change values under it and put it back
 * before returning the camera.
 */
#include "TriggerCameras.h"

#include <string>
#include <vector>

namespace TriggerTest {

using KPX::LrxAPI::Simulator::SimulatedCamera;
using KPX::LrxAPI::Simulator::SimulatedEntry;
using KPX::LrxAPI::Simulator::SimulatedSystem;

namespace {

// Each entry's number is its position in the list, so {"Off", "On"} gives Off 0 and On 1;
// reordering a list renumbers its entries.
std::vector<SimulatedEntry> Entries(const std::vector<std::string>& names)
{
    std::vector<SimulatedEntry> entries;
    for (size_t i = 0; i < names.size(); ++i)
        entries.push_back({names[i], static_cast<long long>(i), true});
    return entries;
}

void AddEnum(SimulatedCamera& camera, const std::string& name, const std::vector<std::string>& entries,
             const std::string& current)
{
    camera.AddEnumeration(name, Entries(entries), current);
}

// Trigger features selected by "TriggerSelector", every selector's mode "On".
void AddTrigger(SimulatedCamera& camera, const std::vector<std::string>& selectors, const std::string& selector,
                const std::vector<std::string>& sources, const std::vector<std::string>& activations)
{
    AddEnum(camera, "TriggerSelector", selectors, selector);
    AddEnum(camera, "TriggerMode", {"Off", "On"}, "On");
    // The first source and the first activation become the current values, so neither list may be
    // empty: front() on an empty vector is undefined.
    AddEnum(camera, "TriggerSource", sources, sources.front());
    AddEnum(camera, "TriggerActivation", activations, activations.front());
    // These three keep a separate value per trigger selector; the acquisition features and
    // TriggerSoftware added below are not bound, so they stay the same whichever selector is
    // current.
    for (const char* selected : {"TriggerMode", "TriggerSource", "TriggerActivation"})
        camera.SetSelector(selected, "TriggerSelector");
    camera.AddCommand("TriggerSoftware");
    AddEnum(camera, "AcquisitionMode", {"Continuous", "SingleFrame", "MultiFrame"}, "SingleFrame");
    camera.AddInteger("AcquisitionFrameCount", 1, 1, 255);
}

// Line0 and Line1 inputs, Line2 driven by ExposureActive, Line3 by UserOutput1.
void AddLines(SimulatedCamera& camera, const std::string& current)
{
    AddEnum(camera, "LineSelector", {"Line0", "Line1", "Line2", "Line3"}, current);
    AddEnum(camera, "LineMode", {"Input", "Output"}, "Input");
    AddEnum(camera, "LineSource", {"Off", "ExposureActive", "UserOutput1", "UserOutput2", "Direct"}, "Off");
    camera.AddBoolean("LineInverter", false);
    camera.AddBoolean("LineStatus", false);
    for (const char* selected : {"LineMode", "LineSource", "LineInverter", "LineStatus"})
        camera.SetSelector(selected, "LineSelector");
    // The selector has to move first, because LineMode and LineSource are written for the selected
    // line. Line0 and Line1 keep the starting Input and Off.
    for (const auto& line : {std::make_pair("Line2", "ExposureActive"), std::make_pair("Line3", "UserOutput1")}) {
        camera.ChangeText("LineSelector", line.first);
        camera.ChangeText("LineMode", "Output");
        camera.ChangeText("LineSource", line.second);
    }
    // The loop ends on Line3, so the caller's choice is restored here.
    camera.ChangeText("LineSelector", current);
}

} // namespace

std::shared_ptr<SimulatedCamera> MakeRoutingCamera()
{
    auto camera = SimulatedSystem::MakeCamera("ROUTING-1");
    AddTrigger(*camera, {"AcquisitionStart", "ExposureStart", "ExposureActive"}, "AcquisitionStart",
               {"Software", "InputLines"}, {"RisingEdge", "FallingEdge", "LowLevel"});
    AddEnum(*camera, "ExposureMode", {"Timed", "TriggerWidth"}, "TriggerWidth");
    AddLines(*camera, "Line1");
    // Comes after AddLines, which creates the LineSelector that the routing is bound to.
    AddEnum(*camera, "LineRouting", {"Off", "Trigger"}, "Off");
    camera->SetSelector("LineRouting", "LineSelector");
    return camera;
}

namespace {

// The output features named with the prefix: "LineOut" or "SyncOut".
std::shared_ptr<SimulatedCamera> MakeLevelWordCamera(const std::string& id, const std::string& prefix)
{
    auto camera = SimulatedSystem::MakeCamera(id);
    AddTrigger(*camera, {"FrameStart", "AcquisitionStart"}, "FrameStart", {"Software", "Line1"},
               {"RisingEdge", "FallingEdge", "LevelLow"});
    // AddTrigger left both selectors "On"; this turns AcquisitionStart off and returns to
    // FrameStart, which stays on.
    camera->ChangeText("TriggerSelector", "AcquisitionStart");
    camera->ChangeText("TriggerMode", "Off");
    camera->ChangeText("TriggerSelector", "FrameStart");
    AddEnum(*camera, "ExposureAuto", {"Off", "Continuous", "other"}, "Off");
    // The prefix changes feature names only: "LineOut" gives LineOutSelector, still with the
    // entries SyncOut1 to SyncOut3.
    AddEnum(*camera, prefix + "Selector", {"SyncOut1", "SyncOut2", "SyncOut3"}, "SyncOut2");
    AddEnum(*camera, prefix + "Source", {"Off", "GPO", "ExposureActive"}, "GPO");
    AddEnum(*camera, prefix + "Polarity", {"Normal", "Invert"}, "Normal");
    camera->SetSelector(prefix + "Source", prefix + "Selector");
    camera->SetSelector(prefix + "Polarity", prefix + "Selector");
    // Not bound to the selector: one number covers the three outputs, and its maximum 7 is binary
    // 111.
    camera->AddInteger(prefix + "Levels", 0, 0, 7);
    return camera;
}

} // namespace

std::shared_ptr<SimulatedCamera> MakeLevelWordCamera()
{
    return MakeLevelWordCamera("LEVELS-1", "LineOut");
}

std::shared_ptr<SimulatedCamera> MakeSyncOutCamera()
{
    return MakeLevelWordCamera("SYNCOUT-1", "SyncOut");
}

std::shared_ptr<SimulatedCamera> MakeUserOutputCamera()
{
    auto camera = SimulatedSystem::MakeCamera("USEROUT-1");
    AddTrigger(*camera, {"AcquisitionStart", "FrameStart"}, "FrameStart", {"Software", "Line0", "Line1"},
               {"RisingEdge", "FallingEdge"});
    AddEnum(*camera, "ExposureMode", {"Timed", "TriggerWidth"}, "TriggerWidth");
    AddLines(*camera, "Line0");
    // Starts on UserOutput2 while Line3 is driven by UserOutput1, so a value written without
    // moving the selector misses Line3's output.
    AddEnum(*camera, "UserOutputSelector", {"UserOutput1", "UserOutput2"}, "UserOutput2");
    camera->AddBoolean("UserOutputValue", false);
    camera->SetSelector("UserOutputValue", "UserOutputSelector");
    return camera;
}

} // namespace TriggerTest
