// The camera features the brightness tab works on; where camera generations
// name one setting differently the names are tried in the order given.
#pragma once

#include <QString>

namespace BrightnessFeatures {

const QString kExposureTime = "ExposureTime";
const QString kExposureTimeAbs = "ExposureTimeAbs";
const QString kExposureAuto = "ExposureAuto";
const QString kExposureMode = "ExposureMode";
const QString kGain = "Gain";
const QString kGainRaw = "GainRaw";
const QString kGainAuto = "GainAuto";
const QString kExposureAutoTarget = "ExposureAutoTarget";
const QString kAutofunctionTargetIntensity = "AutofunctionTargetIntensity";
const QString kIntensityControllerTarget = "IntensityControllerTarget";
const QString kBlackLevel = "BlackLevel";
const QString kBlackLevelValue = "BlackLevelValue";
const QString kGamma = "Gamma";

const QString kOff = "Off";
const QString kOnce = "Once";
const QString kContinuous = "Continuous";

} // namespace BrightnessFeatures
