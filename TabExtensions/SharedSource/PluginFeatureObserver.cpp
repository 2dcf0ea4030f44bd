/*
 * Turns a changed feature into two texts, its name and its value, and emits them as one signal.
 * The name is read first, then the data type, which selects the typed read for the value. A failed
 * name or type read ends the report silently, while a failed value read still emits, with a null
 * text.
 */
#include "PluginFeatureObserver.h"

#include "FeatureText.h"

namespace {

QString ValueText(const KPX::LrxAPI::FeaturePtr& feature, LrxFeatureDataType type)
{
    switch (type) {
    case LrxFeatureDataInt: {
        long long value = 0;
        return feature->GetValue(value) == LrxErrorSuccess ? QString::number(value) : QString();
    }
    case LrxFeatureDataFloat: {
        double value = 0.0;
        // Six significant digits: 1234567.0 becomes "1.23457e+06", so the text cannot restore the
        // exact value.
        return feature->GetValue(value) == LrxErrorSuccess ? QString::number(value, 'g', 6) : QString();
    }
    case LrxFeatureDataEnum:
    case LrxFeatureDataString: {
        QString value;
        return TabFeatureText::Value(feature, value) == LrxErrorSuccess ? value : QString();
    }
    case LrxFeatureDataBool: {
        bool value = false;
        if (feature->GetValue(value) != LrxErrorSuccess)
            return QString();
        return value ? "true" : "false";
    }
    // No value is read for commands and raw data; each answers a fixed text.
    case LrxFeatureDataCommand:
        return "[COMMAND]";
    case LrxFeatureDataRaw:
        return "Click here to open";
    default:
        return QString();
    }
}

} // namespace

void PluginFeatureObserver::FeatureChanged(const KPX::LrxAPI::FeaturePtr& feature)
{
    // Runs on the API's thread: nothing may escape into it.
    try {
        if (!feature)
            return;
        QString name;
        if (TabFeatureText::Name(feature, name) != LrxErrorSuccess)
            return;
        LrxFeatureDataType type = LrxFeatureDataUnknown;
        if (feature->GetDataType(type) != LrxErrorSuccess)
            return;
        emit setChangedFeature(name, ValueText(feature, type));
    } catch (...) {
    }
}
