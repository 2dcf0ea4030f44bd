/*
 * Builds a simulated camera by adding features one at a time to an object from
 * SimulatedSystem::MakeCamera, each with its start value, its limits and a category. Selectors tie
 * some features to the entry of another feature, and a last group of writes moves the I/O lines
 * from their start values into a wired-up state. The order matters: features are added before
 * SetSelector or a Change call names them, and a selector is switched before the values behind it
 * are written. Several limits are derived from one another, so a change of the image size or the
 * sensor size has to be carried through the offsets and the auto-function area.
 */
#include "DemoCamera.h"

#include "ClassApiSimulator/SimulatedSystem.h"

#include <utility>

using KPX::LrxAPI::Simulator::SimulatedCamera;
using KPX::LrxAPI::Simulator::SimulatedEntry;
using KPX::LrxAPI::Simulator::SimulatedSystem;

// The caller receives the camera unopened and not yet plugged into a system; main does the
// plugging. The flag decides both the ID and whether any feature is added.
std::shared_ptr<SimulatedCamera> MakeDemoCamera(bool withFeatures)
{
    std::shared_ptr<SimulatedCamera> camera = SimulatedSystem::MakeCamera(withFeatures ? "DEMO-1" : "BARE-1");
    // The bare camera leaves here before the first Add call, so a plug-in can be shown a camera
    // that lacks what it needs.
    if (!withFeatures)
        return camera;
    camera->AddString("DeviceModelName", "Demo camera", "DeviceControl");
    // The start value, the two limits and the step fit together: 1280 lies between 8 and 2048 and
    // is a multiple of 8. The upper limit equals SensorWidth below.
    camera->AddInteger("Width", 1280, 8, 2048, 8, "ImageFormatControl");
    camera->AddInteger("Height", 960, 2, 1536, 2, "ImageFormatControl");
    camera->AddEnumeration("PixelFormat", {{"Mono8", 0x01080001, true}, {"BayerRG8", 0x01080009, true}}, "BayerRG8",
                           "ImageFormatControl");
    // The test plug-in looks for this very name and answers 4 from CreateWidget when it is absent,
    // so renaming it breaks the host's tests.
    camera->AddFloat("ExposureTime", 10000.0, 20.0, 1000000.0, 0.0, "AcquisitionControl");
    camera->AddEnumeration("ExposureAuto", {{"Off", 0, true}, {"Once", 1, true}, {"Continuous", 2, true}}, "Off",
                           "AcquisitionControl");
    camera->AddFloat("Gain", 0.0, 0.0, 24.0, 0.1, "AnalogControl");
    camera->AddEnumeration("GainAuto", {{"Off", 0, true}, {"Once", 1, true}, {"Continuous", 2, true}}, "Off",
                           "AnalogControl");
    camera->AddFloat("BlackLevel", 0.0, 0.0, 100.0, 0.0, "AnalogControl");
    camera->AddFloat("Gamma", 1.0, 0.4, 2.4, 0.0, "AnalogControl");
    camera->AddEnumeration("BalanceRatioSelector", {{"Red", 0, true}, {"Blue", 1, true}}, "Red", "AnalogControl");
    camera->AddFloat("BalanceRatio", 1.0, 0.0, 8.0, 0.0, "AnalogControl");
    // BalanceRatio is one feature that stands for a ratio per entry of the selector, here Red and
    // Blue; there is no entry for green.
    camera->SetSelector("BalanceRatio", "BalanceRatioSelector");
    camera->AddEnumeration("BalanceWhiteAuto", {{"Off", 0, true}, {"Once", 1, true}, {"Continuous", 2, true}}, "Off",
                           "AnalogControl");
    camera->AddFloat("Hue", 0.0, -180.0, 180.0, 1.0, "AnalogControl");
    camera->AddFloat("Saturation", 1.0, 0.0, 2.0, 0.01, "AnalogControl");
    camera->AddBoolean("ColorTransformationEnable", true, "ColorTransformationControl");
    // The nine entries of a 3 x 3 matrix, named by row and column and numbered row by row: row 1,
    // column 2 gives "Gain12" with the value 1 * 3 + 2 = 5, and the last one is "Gain22" with 8.
    std::vector<SimulatedEntry> gains;
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column)
            gains.push_back({"Gain" + std::to_string(row) + std::to_string(column), row * 3 + column, true});
    }
    // The start entry is given by name, so "Gain00" has to match a name that the loop has built.
    camera->AddEnumeration("ColorTransformationValueSelector", gains, "Gain00", "ColorTransformationControl");
    camera->AddFloat("ColorTransformationValue", 1.0, -4.0, 4.0, 0.0, "ColorTransformationControl");
    camera->SetSelector("ColorTransformationValue", "ColorTransformationValueSelector");
    camera->AddCommand("ColorTransformationReset", "ColorTransformationControl");
    camera->AddCommand("AcquisitionStart", "AcquisitionControl");
    // Trigger and I/O lines: Line0 and Line1 inputs, Line2 and Line3 outputs
    // (Line3 driven by a user output), two trigger selectors.
    camera->AddEnumeration("TriggerSelector", {{"AcquisitionStart", 0, true}, {"FrameStart", 1, true}}, "FrameStart",
                           "AcquisitionControl");
    camera->AddEnumeration("TriggerMode", {{"Off", 0, true}, {"On", 1, true}}, "Off", "AcquisitionControl");
    camera->AddEnumeration("TriggerSource", {{"Software", 0, true}, {"Line0", 1, true}, {"Line1", 2, true}},
                           "Software", "AcquisitionControl");
    camera->AddEnumeration("TriggerActivation", {{"RisingEdge", 0, true}, {"FallingEdge", 1, true}}, "RisingEdge",
                           "AcquisitionControl");
    // The three settings belong to the chosen trigger, so a reader must set TriggerSelector before
    // reading or writing them. TriggerSelector starts at FrameStart.
    for (const char* selected : {"TriggerMode", "TriggerSource", "TriggerActivation"})
        camera->SetSelector(selected, "TriggerSelector");
    camera->AddCommand("TriggerSoftware", "AcquisitionControl");
    camera->AddEnumeration("AcquisitionMode", {{"Continuous", 0, true}, {"SingleFrame", 1, true}, {"MultiFrame", 2, true}},
                           "Continuous", "AcquisitionControl");
    camera->AddInteger("AcquisitionFrameCount", 1, 1, 255, 1, "AcquisitionControl");
    // The values start at 1 here, so an entry's value must not be taken for its position in the
    // list.
    camera->AddEnumeration("ExposureMode", {{"Timed", 1, true}, {"TriggerWidth", 2, true}}, "Timed",
                           "AcquisitionControl");
    camera->AddEnumeration("LineSelector", {{"Line0", 0, true}, {"Line1", 1, true}, {"Line2", 2, true}, {"Line3", 3, true}},
                           "Line0", "DigitalIOControl");
    camera->AddEnumeration("LineMode", {{"Input", 0, true}, {"Output", 1, true}}, "Input", "DigitalIOControl");
    camera->AddEnumeration("LineSource",
                           {{"Off", 0, true}, {"ExposureActive", 1, true}, {"UserOutput1", 2, true},
                            {"UserOutput2", 3, true}, {"Direct", 4, true}},
                           "Off", "DigitalIOControl");
    camera->AddBoolean("LineInverter", false, "DigitalIOControl");
    camera->AddBoolean("LineStatus", false, "DigitalIOControl");
    // Mode, source, inverter and status are kept behind LineSelector; the writes further down rely
    // on these links being in place.
    for (const char* selected : {"LineMode", "LineSource", "LineInverter", "LineStatus"})
        camera->SetSelector(selected, "LineSelector");
    camera->AddEnumeration("UserOutputSelector", {{"UserOutput1", 0, true}, {"UserOutput2", 1, true}}, "UserOutput1",
                           "DigitalIOControl");
    camera->AddBoolean("UserOutputValue", false, "DigitalIOControl");
    camera->SetSelector("UserOutputValue", "UserOutputSelector");
    // make_pair turns the literals into plain character pointers, which gives both pairs the same
    // type although the texts differ in length; the braced list needs that. Line2 gets
    // ExposureActive as its source and Line3 gets UserOutput1.
    for (const auto& line : {std::make_pair("Line2", "ExposureActive"), std::make_pair("Line3", "UserOutput1")}) {
        // The selector goes first, because the two writes after it are meant for the line it
        // names.
        camera->ChangeText("LineSelector", line.first);
        camera->ChangeText("LineMode", "Output");
        camera->ChangeText("LineSource", line.second);
    }
    // Puts the selector back to its start entry, so that the camera does not begin with Line3
    // selected, where the loop ended.
    camera->ChangeText("LineSelector", "Line0");
    // UserOutputSelector still stands at UserOutput1, the source just given to Line3, so this
    // write concerns the output behind that line.
    camera->ChangeBoolean("UserOutputValue", true);
    // Brightness: the exposure target of the auto functions.
    camera->AddInteger("ExposureAutoTarget", 50, 0, 100, 1, "AcquisitionControl");
    // the auto-function area and the exposure-auto limits (AOI tab)
    camera->AddInteger("OffsetX", 0, 0, 768, 8, "ImageFormatControl");
    // The offset limits are what the sensor leaves beside the start image: 2048 - 1280 = 768
    // across and 1536 - 960 = 576 down. They are plain numbers, and nothing here recomputes them
    // when Width or Height changes.
    camera->AddInteger("OffsetY", 0, 0, 576, 2, "ImageFormatControl");
    // Both limits equal the value, which leaves the sensor size only one possible value.
    camera->AddInteger("SensorWidth", 2048, 2048, 2048, 1, "ImageFormatControl");
    camera->AddInteger("SensorHeight", 1536, 1536, 1536, 1, "ImageFormatControl");
    // The area starts centred in the 1280 x 960 image: (1280 - 640) / 2 = 320 and (960 - 480) / 2
    // = 240. The largest offsets, 1272 and 958, leave room for the smallest area of 8 x 2.
    camera->AddInteger("AutofunctionAOIOffsetX", 320, 0, 1272, 8, "AutoFunctionAOIControl");
    camera->AddInteger("AutofunctionAOIOffsetY", 240, 0, 958, 2, "AutoFunctionAOIControl");
    camera->AddInteger("AutofunctionAOIWidth", 640, 8, 1280, 8, "AutoFunctionAOIControl");
    camera->AddInteger("AutofunctionAOIHeight", 480, 2, 960, 2, "AutoFunctionAOIControl");
    camera->AddBoolean("AutofunctionAOIEnable", true, "AutoFunctionAOIControl");
    camera->AddBoolean("AutofunctionAOIShowArea", false, "AutoFunctionAOIControl");
    // The two limits enclose the start value of ExposureTime (100 <= 10000 <= 50000) and share its
    // range of 20 to 1000000.
    camera->AddFloat("ExposureAutoMin", 100.0, 20.0, 1000000.0, 0.0, "AcquisitionControl");
    camera->AddFloat("ExposureAutoMax", 50000.0, 20.0, 1000000.0, 0.0, "AcquisitionControl");
    return camera;
}
