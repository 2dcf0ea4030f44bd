#include "CppNameTable.h"

#include "CppIdentifiers.h"

using CppIdentifiers::ValidIdentifier;

namespace {

// Names that the generated class inherits from the camera class or that its
// method bodies use: a feature must not hide them.
const char* const ReservedNames[] = {
    "Open", "Close", "GetID", "GetName", "GetSerialNumber", "GetInterfaceID", "GetInterfaceType",
    "GetFeatures", "GetFeatureByName", "Impl", "ListFeatures", "FindFeature", "Camera", "FeatureContainer",
    "LrxErrorType", "LrxErrorSuccess", "LrxInt64_t", "NULL", "KPX", "std", "feature", "value", "result",
    "pFeature", "nValue",
};

} // namespace

bool CppNameTable::HasMethods(LrxFeatureDataType type)
{
    return type >= LrxFeatureDataInt && type <= LrxFeatureDataRaw;
}

CppNameTable::CppNameTable(const FeatureInfos& infos, const CppOptions& options, const Log& log) : m_log(log)
{
    for (const char* reserved : ReservedNames)
        m_used.insert(QString::fromLatin1(reserved));
    if (!options.className.isEmpty())
        m_used.insert(options.className);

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
            for (int attempt = 1;; ++attempt) {
                // Only the first derivation reports its changes.
                const Log note = attempt == 1 ? m_log : Log();
                names.value = attempt == 1 ? base : base + QStringLiteral("_") + QString::number(attempt);
                names.getter = ValidIdentifier(options.getterPrefix + names.value + options.getterSuffix, note);
                names.setter = ValidIdentifier(options.setterPrefix + names.value + options.setterSuffix, note);
                names.member = ValidIdentifier(QStringLiteral("m_") + names.value + QStringLiteral("Feature"), note);
                names.accessor = ValidIdentifier(
                    options.getterPrefix + names.value + QStringLiteral("Feature") + options.getterSuffix, note);
                names.enumType = ValidIdentifier(names.value + QStringLiteral("Enum"), note);
                if (Free(names))
                    break;
            }
            m_used.insert(names.member);
            m_used.insert(names.accessor);
            if (names.type == LrxFeatureDataCommand) {
                m_used.insert(names.value);
            } else if (HasMethods(names.type)) {
                m_used.insert(names.getter);
                m_used.insert(names.setter);
            }
            if (names.type == LrxFeatureDataEnum)
                m_used.insert(names.enumType);
            const CppFeatureNames& kept = m_byFeature[feature.get()] = names;
            m_byName[kept.name] = &kept;
        }
    }
}

bool CppNameTable::Free(const CppFeatureNames& names) const
{
    std::set<QString> own = {names.member, names.accessor};
    if (names.type == LrxFeatureDataCommand) {
        own.insert(names.value);
    } else if (HasMethods(names.type)) {
        own.insert(names.getter);
        own.insert(names.setter);
    }
    if (names.type == LrxFeatureDataEnum)
        own.insert(names.enumType);
    // The accessor must not meet a method of the feature itself either.
    if (names.accessor == names.getter || names.accessor == names.setter || names.accessor == names.member)
        return false;
    for (const QString& name : own) {
        if (name.isEmpty() || m_used.count(name) > 0)
            return false;
    }
    return true;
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

QString CppNameTable::Claim(const QString& text)
{
    const QString base = ValidIdentifier(text, m_log);
    QString name = base;
    for (int attempt = 2; name.isEmpty() || m_used.count(name) > 0; ++attempt)
        name = base + QStringLiteral("_") + QString::number(attempt);
    m_used.insert(name);
    return name;
}
