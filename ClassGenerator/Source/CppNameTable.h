// The generated names of every feature of one camera: value, getter, setter,
// accessor, member, enumeration type and tag names and enumeration constants,
// unique within the generated class and never equal to a name the class or
// its bodies already use.
// Built once per writer call; reentrant.
#pragma once

#include "CppOptions.h"
#include "FeatureInfos.h"

#include <QString>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

struct CppFeatureNames
{
    std::string name;  // N, as the camera reports it
    LrxFeatureDataType type = LrxFeatureDataUnknown;
    bool writable = false;
    QString value, getter, setter, accessor, member, enumType;  // V, G, S, A, M, E
    QString enumTag;  // "_" + E, the tag of the enumeration's typedef
    std::vector<QString> constants;  // K of each entry of an enumeration, in the order of its entries
};

class CppNameTable
{
public:
    using Log = std::function<void(const QString&)>;

    // Whether the identifier notes of the enumeration constants go to the log
    // (the writer that declares them reports them).
    enum class ConstantNotes { Silent, Logged };

    // Features without a name get no entry (one log line each).
    CppNameTable(const FeatureInfos& infos, const CppOptions& options, const Log& log,
                 ConstantNotes constantNotes = ConstantNotes::Silent);

    // Null for a feature without generated names.
    const CppFeatureNames* Find(const KPX::LrxAPI::Feature* feature) const;
    // The feature of that name (the last one filed, as the enumeration map keeps).
    const CppFeatureNames* FindByName(const std::string& name) const;

    // Every name the generated files declare: the class's, the templates' and
    // the method bodies' own (CppReservedNames::OwnNames), and each feature's
    // and constant's.
    std::set<QString> ClassNames() const;

    static bool HasMethods(LrxFeatureDataType type);

    // The candidate names weighed so far: the work of building the table.
    size_t CandidatesWeighed() const { return m_candidates; }

private:
    // Claims a further name (an enumeration constant): the identifier of
    // text, with "_2", "_3", ... appended while it is taken.
    QString Claim(const QString& text, const Log& note);
    // numbered: the names were derived from the feature's value name with a number appended.
    bool Free(const CppFeatureNames& names, bool numbered);

    Log m_log;
    QString m_className;
    size_t m_candidates = 0;
    // The first number not yet found taken: per identifier and feature type, and per constant.
    std::map<std::pair<QString, LrxFeatureDataType>, int> m_nextFeatureNumber;
    std::map<QString, int> m_nextConstantNumber;
    std::set<QString> m_used;
    std::map<const KPX::LrxAPI::Feature*, CppFeatureNames> m_byFeature;
    std::map<std::string, CppFeatureNames*> m_byName;
};
