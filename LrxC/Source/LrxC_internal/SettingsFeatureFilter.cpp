/*
 * Decides by type, flags and name which features a settings run keeps. FilterForPersistType turns
 * a persist type into one of three predicates, which share the value-type range check and the name
 * list of IsNeverPersisted.
 */
#include "SettingsFeatureFilter.h"

#include <cstring>
#include <string_view>

namespace lrx::FeaturePersistence {

namespace {

bool EndsIn(std::string_view rest, std::initializer_list<std::string_view> endings)
{
    for (std::string_view ending : endings) {
        if (rest == ending)
            return true;
    }
    return false;
}

bool IsValueType(const LrxFeatureInfo& info)
{
    return info.dataType >= LrxFeatureDataInt && info.dataType <= LrxFeatureDataBool;
}

bool AllFeatures(const LrxFeatureInfo& info)
{
    // A selector escapes the name list here but must still have a value type; the other two
    // filters accept a selector of any type.
    return IsValueType(info) && (info.hasSelectedFeatures || !IsNeverPersisted(info.name));
}

bool StreamableFeatures(const LrxFeatureInfo& info)
{
    return info.hasSelectedFeatures || (info.isStreamable && IsValueType(info) && !IsNeverPersisted(info.name));
}

bool AllButLuts(const LrxFeatureInfo& info)
{
    // The match is case-sensitive and anywhere in the name, but a selector passes before its name
    // is looked at.
    return info.hasSelectedFeatures ||
           (IsValueType(info) && !IsNeverPersisted(info.name) && !std::strstr(info.name ? info.name : "", "LUT"));
}

} // namespace

// What follows the prefix must equal an ending completely: "UserSetLoad" leaves "Load" and is
// excluded, "UserSetLoads" is not. A null name counts as not excluded.
bool IsNeverPersisted(const char* name)
{
    if (!name)
        return false;
    const std::string_view text(name);
    auto after = [&](std::string_view prefix, std::string_view* rest) {
        if (text.substr(0, prefix.size()) != prefix)
            return false;
        *rest = text.substr(prefix.size());
        return true;
    };
    std::string_view rest;
    if (after("Access", &rest))
        return EndsIn(rest, {"Control", "Buffer", "Length", "Offset"});
    if (after("SerialPort", &rest)) {
        if (rest.substr(0, 7) == "Receive" &&
            EndsIn(rest.substr(7), {"FramingError", "OverrunError", "ParityError", "Ready"}))
            return true;
        return EndsIn(rest, {"Control", "Buffer", "CharLength", "ModeSelector", "Parity", "RemainingReceiveSize",
                             "Selector", "StopBits", "TransmitReady", "TransmitSize", "ValidReceiveSize"});
    }
    if (after("UserSet", &rest))
        return EndsIn(rest, {"DefaultSelector", "Load", "Save", "Selector"});
    return false;
}

FeatureFilter FilterForPersistType(uint32_t persistType)
{
    switch (persistType) {
    case 1: return StreamableFeatures;
    case 2: return AllButLuts;
    // Type 0 and unknown numbers land here, so the result is never null.
    default: return AllFeatures;
    }
}

} // namespace lrx::FeaturePersistence
