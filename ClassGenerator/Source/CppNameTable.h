// The generated names of every feature of one camera: value, getter, setter,
// accessor, member and enumeration type names, unique within the generated
// class and never equal to a name the class or its bodies already use.
// Built once per writer call; reentrant.
#pragma once

#include "CppOptions.h"
#include "FeatureInfos.h"

#include <QString>

#include <functional>
#include <map>
#include <set>
#include <string>

struct CppFeatureNames
{
    std::string name;  // N, as the camera reports it
    LrxFeatureDataType type = LrxFeatureDataUnknown;
    bool writable = false;
    QString value, getter, setter, accessor, member, enumType;  // V, G, S, A, M, E
};

class CppNameTable
{
public:
    using Log = std::function<void(const QString&)>;

    // Features without a name get no entry (one log line each).
    CppNameTable(const FeatureInfos& infos, const CppOptions& options, const Log& log);

    // Null for a feature without generated names.
    const CppFeatureNames* Find(const KPX::LrxAPI::Feature* feature) const;
    // The feature of that name (the last one filed, as the enumeration map keeps).
    const CppFeatureNames* FindByName(const std::string& name) const;
    // Claims a further name (an enumeration constant): the identifier of
    // text, with "_2", "_3", ... appended while it is taken.
    QString Claim(const QString& text);

    static bool HasMethods(LrxFeatureDataType type);

private:
    // numbered: the names were derived from the feature's value name with a number appended.
    bool Free(const CppFeatureNames& names, bool numbered) const;

    Log m_log;
    std::set<QString> m_used;
    std::map<const KPX::LrxAPI::Feature*, CppFeatureNames> m_byFeature;
    std::map<std::string, const CppFeatureNames*> m_byName;
};
