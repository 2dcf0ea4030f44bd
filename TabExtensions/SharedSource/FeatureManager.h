// Name-based access to the features of the open camera, over the host's
// feature list. A feature is found by its exact name; most operations take one
// or two alternative names tried in order when the first is missing (an empty
// alternative counts as not given, and a second alternative is tried only
// after a given first one). Nothing is reported as an error: a missing feature
// or a failed API call gives a fixed default (false, -1, an empty text, an
// empty list). Numeric writes are snapped onto the increment grid from the
// minimum and clamped into the range, then the value is read back.
//
// Every operation exists as a member over the list given to the constructor
// and as a static function taking the list first. GUI thread only; no lock.
#pragma once

#include "LorixCPP/LorixCPP.h"

#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QVector>

typedef QSharedPointer<QVector<KPX::LrxAPI::FeaturePtr>> TabFeatureList;

class FeatureManager
{
public:
    // features must hold a vector (which may be empty); the manager keeps a reference.
    explicit FeatureManager(const TabFeatureList& features);

    // The grid point minimum + k x increment at or below value (a quotient a
    // hair below a whole number counts as that number); value itself when the
    // grid point is not below it or undefined.
    static double SnapToIncrement(double minimum, double value, double increment);

    // --- over the list given to the constructor
    bool FeatureExists(const QString& name, const QString& alt1 = QString(), const QString& alt2 = QString()) const
    {
        return FeatureExists(m_Features, name, alt1, alt2);
    }
    bool IsWritable(const QString& name, const QString& alt1 = QString(), const QString& alt2 = QString()) const
    {
        return IsWritable(m_Features, name, alt1, alt2);
    }
    // True when the data type reads float.
    bool IsFloat(const QString& name, const QString& alt1 = QString(), const QString& alt2 = QString()) const
    {
        return IsFloat(m_Features, name, alt1, alt2);
    }
    double GetIncrement(const QString& name, const QString& alt1 = QString()) const
    {
        return GetIncrement(m_Features, name, alt1);
    }
    double GetValue(const QString& name, const QString& alt1 = QString(), const QString& alt2 = QString()) const
    {
        return GetValue(m_Features, name, alt1, alt2);
    }
    // The current value (-1 when missing: outputs untouched); the maximum is
    // pulled down onto the increment grid; a non-positive increment comes back
    // as 1 (integer) or 0.01 (float).
    double GetRange(const QString& name, double& minimum, double& maximum) const
    {
        return GetRange(m_Features, name, QString(), QString(), minimum, maximum);
    }
    double GetRange(const QString& name, const QString& alt1, double& minimum, double& maximum) const
    {
        return GetRange(m_Features, name, alt1, QString(), minimum, maximum);
    }
    double GetRange(const QString& name, const QString& alt1, const QString& alt2, double& minimum,
                    double& maximum) const
    {
        return GetRange(m_Features, name, alt1, alt2, minimum, maximum);
    }
    double GetRange(const QString& name, double& minimum, double& maximum, double& increment) const
    {
        return GetRange(m_Features, name, QString(), QString(), minimum, maximum, increment);
    }
    double GetRange(const QString& name, const QString& alt1, double& minimum, double& maximum,
                    double& increment) const
    {
        return GetRange(m_Features, name, alt1, QString(), minimum, maximum, increment);
    }
    double GetRange(const QString& name, const QString& alt1, const QString& alt2, double& minimum, double& maximum,
                    double& increment) const
    {
        return GetRange(m_Features, name, alt1, alt2, minimum, maximum, increment);
    }
    double GetRange(const QString& name, bool& writable, double& minimum, double& maximum, double& increment) const
    {
        return GetRange(m_Features, name, QString(), QString(), writable, minimum, maximum, increment);
    }
    double GetRange(const QString& name, const QString& alt1, bool& writable, double& minimum, double& maximum,
                    double& increment) const
    {
        return GetRange(m_Features, name, alt1, QString(), writable, minimum, maximum, increment);
    }
    double GetRange(const QString& name, const QString& alt1, const QString& alt2, bool& writable, double& minimum,
                    double& maximum, double& increment) const
    {
        return GetRange(m_Features, name, alt1, alt2, writable, minimum, maximum, increment);
    }
    // Empty, non-null text when missing or unreadable.
    QString GetStringValue(const QString& name, const QString& alt1 = QString()) const
    {
        return GetStringValue(m_Features, name, alt1);
    }
    // Null text when missing, not writable or unreadable.
    QString GetWritableStringValue(const QString& name) const { return GetWritableStringValue(m_Features, name); }
    QString GetDisplayName(const QString& name, const QString& alt1 = QString(), const QString& alt2 = QString()) const
    {
        return GetDisplayName(m_Features, name, alt1, alt2);
    }
    QString GetDisplayName(const QStringList& candidates) const { return GetDisplayName(m_Features, candidates); }
    // The name, as the camera reports it, of the first candidate it has.
    QString GetFirstExistingName(const QStringList& candidates) const
    {
        return GetFirstExistingName(m_Features, candidates);
    }
    QString GetCategory(const QString& name) const { return GetCategory(m_Features, name); }
    // The enumeration's entries available now, in the camera's order.
    QStringList GetEnumEntries(const QString& name, const QString& alt1 = QString()) const
    {
        return GetEnumEntries(m_Features, name, alt1);
    }
    bool IsValueAvailable(const QString& name, const QString& entry) const
    {
        return IsValueAvailable(m_Features, name, entry);
    }
    // Answers the value read back (the given value when missing or not numeric).
    double SetValue(const QString& name, double value) const
    {
        return SetValue(m_Features, name, QString(), QString(), value);
    }
    double SetValue(const QString& name, const QString& alt1, double value) const
    {
        return SetValue(m_Features, name, alt1, QString(), value);
    }
    double SetValue(const QString& name, const QString& alt1, const QString& alt2, double value) const
    {
        return SetValue(m_Features, name, alt1, alt2, value);
    }
    // Answers the given text whatever happened.
    QString SetStringValue(const QString& name, const QString& value) const
    {
        return SetStringValue(m_Features, name, QString(), QString(), value);
    }
    QString SetStringValue(const QString& name, const QString& alt1, const QString& value) const
    {
        return SetStringValue(m_Features, name, alt1, QString(), value);
    }
    QString SetStringValue(const QString& name, const QString& alt1, const QString& alt2, const QString& value) const
    {
        return SetStringValue(m_Features, name, alt1, alt2, value);
    }
    // True only when the command was found and the API refused to run it.
    bool RunCommand(const QString& name) const { return RunCommand(m_Features, name); }

    // --- over a list given by the caller
    static bool FeatureExists(const TabFeatureList& list, const QString& name, const QString& alt1 = QString(),
                              const QString& alt2 = QString());
    static bool IsWritable(const TabFeatureList& list, const QString& name, const QString& alt1 = QString(),
                           const QString& alt2 = QString());
    static bool IsFloat(const TabFeatureList& list, const QString& name, const QString& alt1 = QString(),
                        const QString& alt2 = QString());
    // The same as IsFloat.
    static bool GetDataType(const TabFeatureList& list, const QString& name, const QString& alt1 = QString(),
                            const QString& alt2 = QString())
    {
        return IsFloat(list, name, alt1, alt2);
    }
    static double GetIncrement(const TabFeatureList& list, const QString& name, const QString& alt1 = QString());
    static double GetValue(const TabFeatureList& list, const QString& name, const QString& alt1 = QString(),
                           const QString& alt2 = QString());
    static double GetRange(const TabFeatureList& list, const QString& name, double& minimum, double& maximum)
    {
        return GetRange(list, name, QString(), QString(), minimum, maximum);
    }
    static double GetRange(const TabFeatureList& list, const QString& name, const QString& alt1, double& minimum,
                           double& maximum)
    {
        return GetRange(list, name, alt1, QString(), minimum, maximum);
    }
    static double GetRange(const TabFeatureList& list, const QString& name, const QString& alt1, const QString& alt2,
                           double& minimum, double& maximum);
    static double GetRange(const TabFeatureList& list, const QString& name, double& minimum, double& maximum,
                           double& increment)
    {
        return GetRange(list, name, QString(), QString(), minimum, maximum, increment);
    }
    static double GetRange(const TabFeatureList& list, const QString& name, const QString& alt1, double& minimum,
                           double& maximum, double& increment)
    {
        return GetRange(list, name, alt1, QString(), minimum, maximum, increment);
    }
    static double GetRange(const TabFeatureList& list, const QString& name, const QString& alt1, const QString& alt2,
                           double& minimum, double& maximum, double& increment);
    static double GetRange(const TabFeatureList& list, const QString& name, bool& writable, double& minimum,
                           double& maximum, double& increment)
    {
        return GetRange(list, name, QString(), QString(), writable, minimum, maximum, increment);
    }
    static double GetRange(const TabFeatureList& list, const QString& name, const QString& alt1, bool& writable,
                           double& minimum, double& maximum, double& increment)
    {
        return GetRange(list, name, alt1, QString(), writable, minimum, maximum, increment);
    }
    static double GetRange(const TabFeatureList& list, const QString& name, const QString& alt1, const QString& alt2,
                           bool& writable, double& minimum, double& maximum, double& increment);
    static QString GetStringValue(const TabFeatureList& list, const QString& name, const QString& alt1 = QString());
    static QString GetWritableStringValue(const TabFeatureList& list, const QString& name);
    // The same as GetWritableStringValue.
    static QString GetStringValueIfWritable(const TabFeatureList& list, const QString& name)
    {
        return GetWritableStringValue(list, name);
    }
    static QString GetDisplayName(const TabFeatureList& list, const QString& name, const QString& alt1 = QString(),
                                  const QString& alt2 = QString());
    static QString GetDisplayName(const TabFeatureList& list, const QStringList& candidates);
    static QString GetFirstExistingName(const TabFeatureList& list, const QStringList& candidates);
    // The same as GetFirstExistingName.
    static QString GetFirstFeatureName(const TabFeatureList& list, const QStringList& candidates)
    {
        return GetFirstExistingName(list, candidates);
    }
    static QString GetCategory(const TabFeatureList& list, const QString& name);
    static QStringList GetEnumEntries(const TabFeatureList& list, const QString& name, const QString& alt1 = QString());
    static bool IsValueAvailable(const TabFeatureList& list, const QString& name, const QString& entry);
    static double SetValue(const TabFeatureList& list, const QString& name, double value)
    {
        return SetValue(list, name, QString(), QString(), value);
    }
    static double SetValue(const TabFeatureList& list, const QString& name, const QString& alt1, double value)
    {
        return SetValue(list, name, alt1, QString(), value);
    }
    static double SetValue(const TabFeatureList& list, const QString& name, const QString& alt1, const QString& alt2,
                           double value);
    static QString SetStringValue(const TabFeatureList& list, const QString& name, const QString& value)
    {
        return SetStringValue(list, name, QString(), QString(), value);
    }
    static QString SetStringValue(const TabFeatureList& list, const QString& name, const QString& alt1,
                                  const QString& value)
    {
        return SetStringValue(list, name, alt1, QString(), value);
    }
    static QString SetStringValue(const TabFeatureList& list, const QString& name, const QString& alt1,
                                  const QString& alt2, const QString& value);
    static bool RunCommand(const TabFeatureList& list, const QString& name);

    // The first feature of the names tried in order; empty when none is found.
    static KPX::LrxAPI::FeaturePtr FindFeature(const TabFeatureList& list, const QString& name,
                                               const QString& alt1 = QString(), const QString& alt2 = QString());

private:
    static double RangeOf(const KPX::LrxAPI::FeaturePtr& feature, bool* writable, double& minimum, double& maximum,
                          double* increment);

    TabFeatureList m_Features;
};
