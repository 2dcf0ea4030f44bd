#include "CppNameTable.h"

#include "CppIdentifiers.h"
#include "CppReservedNames.h"

#include <algorithm>
#include <vector>

using CppIdentifiers::ValidIdentifier;
using CppReservedNames::IsReservedPattern;

namespace {

// The names a feature's generated code declares, the most visible first.
std::vector<QString CppFeatureNames::*> FieldsDeclared(LrxFeatureDataType type)
{
    std::vector<QString CppFeatureNames::*> declared;
    if (type == LrxFeatureDataCommand) {
        declared.push_back(&CppFeatureNames::value);
    } else if (CppNameTable::HasMethods(type)) {
        declared.push_back(&CppFeatureNames::getter);
        declared.push_back(&CppFeatureNames::setter);
    }
    declared.push_back(&CppFeatureNames::accessor);
    declared.push_back(&CppFeatureNames::member);
    if (type == LrxFeatureDataEnum) {
        declared.push_back(&CppFeatureNames::enumType);
        declared.push_back(&CppFeatureNames::enumTag);
    }
    return declared;
}

// Affixes can make two names of one feature meet whatever the value is (a
// setter prefix "Get" with the suffix "Feature" gives the accessor's name), so
// numbering the value cannot part them: the later name is numbered instead.
void SeparateDeclaredNames(CppFeatureNames& names)
{
    const auto declared = FieldsDeclared(names.type);
    for (size_t i = 0; i < declared.size(); ++i) {
        QString& name = names.*declared[i];
        const QString base = name;
        const auto taken = [&] {
            for (size_t earlier = 0; earlier < i; ++earlier) {
                // A getter and a setter of one name are overloads: their parameters differ.
                const bool overloads =
                    declared[earlier] == &CppFeatureNames::getter && declared[i] == &CppFeatureNames::setter;
                if (!overloads && names.*declared[earlier] == name)
                    return true;
            }
            return false;
        };
        for (int attempt = 2; taken(); ++attempt)
            name = base + QStringLiteral("_") + QString::number(attempt);
    }
}

// Derives every name of a feature from its value name: base, with the number attempt appended
// unless it is 1.
void Derive(CppFeatureNames& names, const QString& base, int attempt, const CppOptions& options,
            const CppNameTable::Log& note)
{
    names.value = attempt == 1 ? base : base + QStringLiteral("_") + QString::number(attempt);
    names.getter = ValidIdentifier(options.getterPrefix + names.value + options.getterSuffix, note);
    names.setter = ValidIdentifier(options.setterPrefix + names.value + options.setterSuffix, note);
    names.member = ValidIdentifier(QStringLiteral("m_") + names.value + QStringLiteral("Feature"), note);
    names.accessor =
        ValidIdentifier(options.getterPrefix + names.value + QStringLiteral("Feature") + options.getterSuffix, note);
    names.enumType = ValidIdentifier(names.value + QStringLiteral("Enum"), note);
    names.enumTag = QStringLiteral("_") + names.enumType;
    SeparateDeclaredNames(names);
}

} // namespace

bool CppNameTable::HasMethods(LrxFeatureDataType type)
{
    return type >= LrxFeatureDataInt && type <= LrxFeatureDataRaw;
}

CppNameTable::CppNameTable(const FeatureInfos& infos, const CppOptions& options, const Log& log,
                           ConstantNotes constantNotes)
    : m_log(log), m_className(options.className)
{
    for (const QString& reserved : CppReservedNames::Names())
        m_used.insert(reserved);
    if (!options.className.isEmpty()) {
        m_used.insert(options.className);
        // The header's include guard.
        m_used.insert(CppIdentifiers::IncludeGuard(options.className));
    }

    for (const auto& category : infos.m_featuresByCategory) {
        for (const KPX::LrxAPI::FeaturePtr& feature : category.second) {
            CppFeatureNames names;
            names.name = FeatureName(feature);
            if (names.name.empty()) {
                if (m_log)
                    m_log(QStringLiteral("Info: a feature without a name is skipped."));
                continue;
            }
            if (feature->GetDataType(names.type) != LrxErrorSuccess)
                names.type = LrxFeatureDataUnknown;
            LrxFeatureFlagsType flags = 0;
            names.writable = feature->GetFlags(flags) == LrxErrorSuccess && (flags & LrxFeatureFlagsWrite) != 0;

            const QString base = ValidIdentifier(QString::fromUtf8(names.name.c_str()), m_log);
            // Only the first derivation reports its changes, also when a namesake took its names.
            Derive(names, base, 1, options, m_log);
            // Names are only ever added, so the numbers that failed for a namesake of this
            // identifier and type fail again: start past them.
            int& next = m_nextFeatureNumber[std::make_pair(base, names.type)];
            int attempt = std::max(next, 1);
            if (attempt > 1)
                Derive(names, base, attempt, options, Log());
            while (!Free(names, attempt > 1))
                Derive(names, base, ++attempt, options, Log());
            next = attempt + 1;
            for (const auto field : FieldsDeclared(names.type))
                m_used.insert(names.*field);
            CppFeatureNames& kept = m_byFeature[feature.get()] = names;
            m_byName[kept.name] = &kept;
        }
    }

    // The constants come after every feature's names: an entry never takes a feature's name.
    for (const auto& enumeration : infos.m_enumEntriesByFeature) {
        const auto found = m_byName.find(enumeration.first);
        if (found == m_byName.end() || found->second->type != LrxFeatureDataEnum)
            continue;
        CppFeatureNames& names = *found->second;
        const Log note = constantNotes == ConstantNotes::Logged ? m_log : Log();
        for (const KPX::LrxAPI::EnumEntry& entry : enumeration.second) {
            const std::string entryName = ReadApiText([&](char* b, unsigned int& s) { return entry.GetName(b, s); });
            names.constants.push_back(
                Claim(names.value + QStringLiteral("_") + QString::fromUtf8(entryName.c_str()), note));
        }
    }
}

bool CppNameTable::Free(const CppFeatureNames& names, bool numbered)
{
    ++m_candidates;
    for (const auto field : FieldsDeclared(names.type)) {
        const QString& name = names.*field;
        if (name.isEmpty() || m_used.count(name) > 0)
            return false;
        // Only the bare name can meet a macro: prefixes and suffixes make another identifier.
        if (name == names.value && IsReservedPattern(name, numbered))
            return false;
    }
    return true;
}

std::set<QString> CppNameTable::ClassNames() const
{
    std::set<QString> names(CppReservedNames::OwnNames().begin(), CppReservedNames::OwnNames().end());
    if (!m_className.isEmpty())
        names.insert(m_className);
    for (const auto& feature : m_byFeature) {
        for (const auto field : FieldsDeclared(feature.second.type))
            names.insert(feature.second.*field);
        names.insert(feature.second.constants.begin(), feature.second.constants.end());
    }
    return names;
}

const CppFeatureNames* CppNameTable::Find(const KPX::LrxAPI::Feature* feature) const
{
    const auto found = m_byFeature.find(feature);
    return found == m_byFeature.end() ? nullptr : &found->second;
}

const CppFeatureNames* CppNameTable::FindByName(const std::string& name) const
{
    const auto found = m_byName.find(name);
    return found == m_byName.end() ? nullptr : found->second;
}

QString CppNameTable::Claim(const QString& text, const Log& note)
{
    const QString base = ValidIdentifier(text, note);
    int& next = m_nextConstantNumber[base];
    for (int attempt = std::max(next, 1);; ++attempt) {
        const QString name = attempt == 1 ? base : base + QStringLiteral("_") + QString::number(attempt);
        ++m_candidates;
        if (!name.isEmpty() && m_used.count(name) == 0 && !IsReservedPattern(name, attempt > 1)) {
            m_used.insert(name);
            next = attempt + 1;
            return name;
        }
    }
}
