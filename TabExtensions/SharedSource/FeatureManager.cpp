/*
 * Looks up a feature by name on each call, then reads, writes or describes it through the API
 * object found. Lookups run through FindFeature or FindExact, while the helpers in the unnamed
 * namespace sort out the data type and turn failed API codes into fixed defaults. Range queries
 * meet in RangeOf; it and SetValue both build on ReadRange and SnapToIncrement, so the limits
 * shown and the values written share one grid. Only the list itself is kept between calls, never a
 * type, range or value.
 */
#include "FeatureManager.h"

#include "FeatureText.h"
#include "TabLogging.h"

#include <QDebug>

#include <cmath>
#include <limits>
#include <new>
#include <vector>

using KPX::LrxAPI::FeaturePtr;

namespace {

FeaturePtr FindExact(const TabFeatureList& list, const QString& name)
{
    if (!list || name.isEmpty())
        return FeaturePtr();
    // Names are compared as Latin-1 bytes, case included. Null entries and features whose name
    // cannot be read are passed over, and of two equal names the first in the list wins.
    const QByteArray wanted = name.toLatin1();
    for (const FeaturePtr& feature : *list) {
        QString featureName;
        if (!feature || TabFeatureText::Name(feature, featureName) != LrxErrorSuccess)
            continue;
        if (featureName.toLatin1() == wanted)
            return feature;
    }
    return FeaturePtr();
}

LrxFeatureDataType TypeOf(const FeaturePtr& feature)
{
    // A failed query counts as unknown, which sends callers into the default branch of their
    // switch.
    LrxFeatureDataType type = LrxFeatureDataUnknown;
    if (feature->GetDataType(type) != LrxErrorSuccess)
        return LrxFeatureDataUnknown;
    return type;
}

bool WritableOf(const FeaturePtr& feature)
{
    bool writable = false;
    return feature->IsWritable(writable) == LrxErrorSuccess && writable;
}

double ValueOf(const FeaturePtr& feature)
{
    switch (TypeOf(feature)) {
    case LrxFeatureDataFloat: {
        double value = 0.0;
        return feature->GetValue(value) == LrxErrorSuccess ? value : -1.0;
    }
    case LrxFeatureDataBool: {
        bool value = false;
        // The comparison and the && bind before the ?:, so a failed read gives 0, the same as
        // false, and not the -1 of the numeric types.
        return feature->GetValue(value) == LrxErrorSuccess && value ? 1.0 : 0.0;
    }
    case LrxFeatureDataInt: {
        long long value = 0;
        return feature->GetValue(value) == LrxErrorSuccess ? static_cast<double>(value) : -1.0;
    }
    default:
        return -1.0;
    }
}

template <class T>
void ReadRange(const FeaturePtr& feature, T& minimum, T& maximum, T& increment)
{
    // A failed range read sets both limits to -1, so callers never see half-filled outputs. T is
    // the feature's own type, which keeps integer limits exact until the caller converts them.
    if (feature->GetRange(minimum, maximum) != LrxErrorSuccess)
        minimum = maximum = -1;
    // A failed read is marked by -1, which callers recognise as "no usable step" by testing for a
    // value above 0 or by SnapToIncrement leaving the value alone. A zero step is passed on
    // unchanged.
    if (feature->GetIncrement(increment) != LrxErrorSuccess)
        increment = -1;
    // A negative step makes the grid of its magnitude (the smallest integer has none).
    else if (increment < 0 && increment != std::numeric_limits<T>::lowest())
        increment = -increment;
}

QString TextOrEmpty(LrxErrorType code, const QString& text)
{
    // On failure whatever the read left in text is dropped, and the result is empty but not null.
    return code == LrxErrorSuccess ? text : QString("");
}

// A text of the named feature (display name, category), empty when missing or unreadable.
QString DescriptionText(const FeaturePtr& feature,
                        LrxErrorType (KPX::LrxAPI::Feature::*read)(char*, unsigned int&) const)
{
    if (!feature)
        return QString("");
    QString text;
    // TextOrEmpty takes text by reference, so it sees what Read has stored whichever argument is
    // evaluated first. Passing it by value could copy the text before it is filled.
    return TextOrEmpty(
        TabFeatureText::Read([&](char* buffer, unsigned int& size) { return ((*feature).*read)(buffer, size); }, text),
        text);
}

} // namespace

FeatureManager::FeatureManager(const TabFeatureList& features) : m_Features(features)
{
    // Checked in debug builds only; elsewhere a null list acts like an empty one, because
    // FindExact tests for it.
    Q_ASSERT_X(m_Features, "FeatureManager", "features");
}

double FeatureManager::SnapToIncrement(double minimum, double value, double increment)
{
    // The factor lifts quotients that rounding left just under a whole number. With minimum 0,
    // value 0.3 and increment 0.1 the quotient is 0.2999999999999999 / 0.1 in effect, just below
    // 3; without the factor the result would drop to 0.2. A plain case: 0, 10 and 4 give
    // floor(2.5) = 2, so 8.
    const double grid = std::floor((value - minimum) / increment * 1.000000000001) * increment + minimum;
    // An increment of 0 makes grid NaN, the comparison fails and value comes back unchanged. An
    // increment of -1, the mark of a failed read, rounds the other way: 0, 7.6 and -1 give a grid
    // of 8, which is not below 7.6, so 7.6 stays.
    return grid < value ? grid : value;
}

FeaturePtr FeatureManager::FindFeature(const TabFeatureList& list, const QString& name, const QString& alt1,
                                       const QString& alt2)
{
    FeaturePtr feature = FindExact(list, name);
    // An empty alt1 ends the search here, so alt2 is ignored even when it is given.
    if (feature || alt1.isEmpty())
        return feature;
    feature = FindExact(list, alt1);
    if (feature)
        return feature;
    return FindExact(list, alt2);
}

bool FeatureManager::FeatureExists(const TabFeatureList& list, const QString& name, const QString& alt1,
                                   const QString& alt2)
{
    return static_cast<bool>(FindFeature(list, name, alt1, alt2));
}

bool FeatureManager::IsWritable(const TabFeatureList& list, const QString& name, const QString& alt1,
                                const QString& alt2)
{
    // The first name found decides alone: a read-only feature is not skipped in favour of a
    // writable alternative.
    const FeaturePtr feature = FindFeature(list, name, alt1, alt2);
    return feature && WritableOf(feature);
}

bool FeatureManager::IsFloat(const TabFeatureList& list, const QString& name, const QString& alt1,
                             const QString& alt2)
{
    const FeaturePtr feature = FindFeature(list, name, alt1, alt2);
    return feature && TypeOf(feature) == LrxFeatureDataFloat;
}

double FeatureManager::GetIncrement(const TabFeatureList& list, const QString& name, const QString& alt1)
{
    const FeaturePtr feature = FindFeature(list, name, alt1);
    if (!feature)
        return -1.0;
    switch (TypeOf(feature)) {
    case LrxFeatureDataInt: {
        long long increment = 0;
        // The step is handed on as read, sign included, unlike in RangeOf, which goes through
        // ReadRange and gets the magnitude.
        return feature->GetIncrement(increment) == LrxErrorSuccess ? static_cast<double>(increment) : -1.0;
    }
    case LrxFeatureDataFloat: {
        double increment = 0.0;
        return feature->GetIncrement(increment) == LrxErrorSuccess ? increment : -1.0;
    }
    default:
        return -1.0;
    }
}

double FeatureManager::GetValue(const TabFeatureList& list, const QString& name, const QString& alt1,
                                const QString& alt2)
{
    const FeaturePtr feature = FindFeature(list, name, alt1, alt2);
    return feature ? ValueOf(feature) : -1.0;
}

double FeatureManager::RangeOf(const FeaturePtr& feature, bool* writable, double& minimum, double& maximum,
                               double* increment)
{
    if (!feature)
        return -1.0;
    if (writable)
        *writable = WritableOf(feature);
    switch (TypeOf(feature)) {
    case LrxFeatureDataInt: {
        long long value = 0, low = 0, high = 0, step = 0;
        if (feature->GetValue(value) != LrxErrorSuccess)
            value = -1;
        ReadRange(feature, low, high, step);
        minimum = static_cast<double>(low);
        maximum = static_cast<double>(high);
        // The highest value that can be reached is reported, not the raw limit: 0 to 10 in steps
        // of 4 gives 8. After a failed range read both limits are -1 and stay so, as their
        // distance is 0.
        if (step > 0)
            maximum = SnapToIncrement(minimum, maximum, static_cast<double>(step));
        // Callers get a positive step even when the camera gives none, but the maximum above is
        // then left unsnapped.
        if (increment)
            *increment = step > 0 ? static_cast<double>(step) : 1.0;
        return static_cast<double>(value);
    }
    case LrxFeatureDataFloat: {
        double value = 0.0, step = 0.0;
        if (feature->GetValue(value) != LrxErrorSuccess)
            value = -1.0;
        ReadRange(feature, minimum, maximum, step);
        if (step > 0)
            maximum = SnapToIncrement(minimum, maximum, step);
        if (increment)
            *increment = step > 0 ? step : 0.01;
        return value;
    }
    default:
        // Types without a numeric range, booleans among them, end here. The writable flag set
        // before the switch is overwritten with false, even if the feature itself can be written.
        minimum = maximum = -1.0;
        if (increment)
            *increment = -1.0;
        if (writable)
            *writable = false;
        return -1.0;
    }
}

double FeatureManager::GetRange(const TabFeatureList& list, const QString& name, const QString& alt1,
                                const QString& alt2, double& minimum, double& maximum)
{
    return RangeOf(FindFeature(list, name, alt1, alt2), nullptr, minimum, maximum, nullptr);
}

double FeatureManager::GetRange(const TabFeatureList& list, const QString& name, const QString& alt1,
                                const QString& alt2, double& minimum, double& maximum, double& increment)
{
    return RangeOf(FindFeature(list, name, alt1, alt2), nullptr, minimum, maximum, &increment);
}

double FeatureManager::GetRange(const TabFeatureList& list, const QString& name, const QString& alt1,
                                const QString& alt2, bool& writable, double& minimum, double& maximum,
                                double& increment)
{
    return RangeOf(FindFeature(list, name, alt1, alt2), &writable, minimum, maximum, &increment);
}

QString FeatureManager::GetStringValue(const TabFeatureList& list, const QString& name, const QString& alt1)
{
    const FeaturePtr feature = FindFeature(list, name, alt1);
    if (!feature)
        return QString("");
    QString value;
    return TextOrEmpty(TabFeatureText::Value(feature, value), value);
}

QString FeatureManager::GetWritableStringValue(const TabFeatureList& list, const QString& name)
{
    const FeaturePtr feature = FindFeature(list, name);
    if (!feature || !WritableOf(feature))
        return QString();
    QString value;
    if (TabFeatureText::Value(feature, value) != LrxErrorSuccess)
        return QString();
    // Null is reserved for failure, so a text that was read but is null is turned into an empty
    // one.
    return value.isNull() ? QString("") : value;
}

QString FeatureManager::GetDisplayName(const TabFeatureList& list, const QString& name, const QString& alt1,
                                       const QString& alt2)
{
    return DescriptionText(FindFeature(list, name, alt1, alt2), &KPX::LrxAPI::Feature::GetDisplayName);
}

QString FeatureManager::GetDisplayName(const TabFeatureList& list, const QStringList& candidates)
{
    for (const QString& candidate : candidates) {
        // The first candidate present settles the answer; if its display name cannot be read the
        // result is empty and later candidates are not tried.
        if (FindExact(list, candidate))
            return GetDisplayName(list, candidate);
    }
    return QString("");
}

QString FeatureManager::GetFirstExistingName(const TabFeatureList& list, const QStringList& candidates)
{
    for (const QString& candidate : candidates) {
        const FeaturePtr feature = FindExact(list, candidate);
        if (feature) {
            QString name;
            // The camera's own spelling is returned instead of the candidate, read again because
            // FindExact hands back only the feature.
            return TextOrEmpty(TabFeatureText::Name(feature, name), name);
        }
    }
    return QString("");
}

QString FeatureManager::GetCategory(const TabFeatureList& list, const QString& name)
{
    return DescriptionText(FindFeature(list, name), &KPX::LrxAPI::Feature::GetCategory);
}

QStringList FeatureManager::GetEnumEntries(const TabFeatureList& list, const QString& name, const QString& alt1)
{
    QStringList entries;
    const FeaturePtr feature = FindFeature(list, name, alt1);
    if (!feature)
        return entries;
    unsigned int count = 0;
    // The first call passes no buffer and only asks for the count; the second fills a vector of
    // that size.
    if (feature->GetValues(nullptr, count) != LrxErrorSuccess || count == 0)
        return entries;
    try {
        std::vector<const char*> names(count, nullptr);
        if (feature->GetValues(names.data(), count) != LrxErrorSuccess)
            return entries;
        // The second call may change count, so the loop is bounded by both the new count and the
        // size allocated.
        for (unsigned int i = 0; i < count && i < names.size(); ++i) {
            bool available = false;
            if (names[i] && feature->IsValueAvailable(names[i], available) == LrxErrorSuccess && available)
                entries.append(QString::fromLatin1(names[i]));
        }
    } catch (const std::bad_alloc&) {
        // When memory runs out the entries gathered so far are dropped, so a caller gets no
        // partial list.
        entries.clear();
    }
    return entries;
}

bool FeatureManager::IsValueAvailable(const TabFeatureList& list, const QString& name, const QString& entry)
{
    const FeaturePtr feature = FindFeature(list, name);
    bool available = false;
    // The temporary byte array lives until the end of the full expression, so the pointer stays
    // valid during the call.
    return feature && feature->IsValueAvailable(entry.toLatin1().constData(), available) == LrxErrorSuccess &&
           available;
}

double FeatureManager::SetValue(const TabFeatureList& list, const QString& name, const QString& alt1,
                                const QString& alt2, double value)
{
    const FeaturePtr feature = FindFeature(list, name, alt1, alt2);
    if (!feature)
        return value;
    QString featureName;
    // The result is ignored because the name serves only the log line.
    TabFeatureText::Name(feature, featureName);
    qCDebug(lcTabExtensions) << "Set " << featureName.toLatin1().constData() << " = " << value;

    switch (TypeOf(feature)) {
    case LrxFeatureDataFloat: {
        double minimum = 0.0, maximum = 0.0, increment = 0.0;
        ReadRange(feature, minimum, maximum, increment);
        // Clamping to the raw maximum could leave the grid. With 0 to 10 in steps of 4, a value of
        // 20 snaps to 20 and is then held at 8, not 10.
        const double top = SnapToIncrement(minimum, maximum, increment);
        const double snapped = SnapToIncrement(minimum, value, increment);
        // Snapping rounds down even below the minimum, so the lower clamp must come after it: with
        // minimum 0 and step 4, -3 snaps to -4 and is raised to 0.
        const double written = snapped < minimum ? minimum : (snapped > top ? top : snapped);
        // A feature that is not writable skips the write but is still read back, so the caller's
        // control returns to the value in force.
        if (WritableOf(feature)) {
            const LrxErrorType code = feature->SetValue(written);
            if (code != LrxErrorSuccess)
                qCDebug(lcTabExtensions) << "Error: FeatureManager::SetValue:Double: " << name << " : " << code;
        }
        double readBack = 0.0;
        return feature->GetValue(readBack) == LrxErrorSuccess ? readBack : -1.0;
    }
    case LrxFeatureDataBool: {
        if (WritableOf(feature)) {
            // Anything above 0 means true; 0 and negative numbers mean false.
            const LrxErrorType code = feature->SetValue(value > 0);
            if (code != LrxErrorSuccess)
                qCDebug(lcTabExtensions) << "Error: FeatureManager::SetValue:Bool: " << name << " : " << code;
        }
        bool readBack = false;
        return feature->GetValue(readBack) == LrxErrorSuccess && readBack ? 1.0 : 0.0;
    }
    case LrxFeatureDataInt: {
        long long low = 0, high = 0, step = 0;
        ReadRange(feature, low, high, step);
        const double minimum = static_cast<double>(low);
        const double top =
            static_cast<double>(static_cast<long long>(SnapToIncrement(minimum, static_cast<double>(high),
                                                                       static_cast<double>(step))));
        const double snapped = SnapToIncrement(minimum, value, static_cast<double>(step));
        const double clamped = snapped < minimum ? minimum : (snapped > top ? top : snapped);
        if (WritableOf(feature)) {
            // The cast drops a fraction that snapping left in place, as when no step could be
            // read: 7.6 is written as 7.
            const LrxErrorType code = feature->SetValue(static_cast<long long>(clamped));
            if (code != LrxErrorSuccess)
                qCDebug(lcTabExtensions) << "Error: FeatureManager::SetValue:Int: " << name << " : " << code;
        }
        long long readBack = 0;
        return feature->GetValue(readBack) == LrxErrorSuccess ? static_cast<double>(readBack) : -1.0;
    }
    default:
        // Enumerations, texts and unknown types are not written here, and the caller gets its own
        // number back.
        return value;
    }
}

QString FeatureManager::SetStringValue(const TabFeatureList& list, const QString& name, const QString& alt1,
                                       const QString& alt2, const QString& value)
{
    const FeaturePtr feature = FindFeature(list, name, alt1, alt2);
    // The write is tried without asking for writability and its code is dropped, so the returned
    // text does not show whether the camera took it.
    if (feature)
        feature->SetValue(value.toLatin1().constData());
    return value;
}

bool FeatureManager::RunCommand(const TabFeatureList& list, const QString& name)
{
    const FeaturePtr feature = FindFeature(list, name);
    // A missing command and a successful run both give false, so false alone does not prove that
    // the command ran.
    return feature && feature->RunCommand() != LrxErrorSuccess;
}
