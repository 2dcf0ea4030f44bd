#include "CppNameTable.h"

#include "CppIdentifiers.h"

#include <QRegularExpression>

#include <vector>

using CppIdentifiers::ValidIdentifier;

namespace {

// Names that the generated class inherits from the camera class or that its
// method bodies use: a feature must not hide them.
const char* const ReservedNames[] = {
    "Open", "Close", "GetID", "GetName", "GetSerialNumber", "GetInterfaceID", "GetInterfaceType",
    "GetFeatures", "GetFeatureByName", "Impl", "ListFeatures", "FindFeature", "Camera", "FeatureContainer",
    "LrxErrorType", "LrxErrorSuccess", "LrxInt64_t", "NULL", "KPX", "std", "feature", "value", "result",
    "pFeature", "nValue", "Ptr", "pCamera",
    // Macros the generated file sees through the headers it includes (the C library's and the
    // system's), and those g++ predefines in its default GNU mode.
    "BIG_ENDIAN", "BUFSIZ", "BYTE_ORDER", "CLOCKS_PER_SEC", "CSIGNAL", "FILENAME_MAX", "FOPEN_MAX",
    "LITTLE_ENDIAN", "L_ctermid", "L_cuserid", "L_tmpnam", "MB_CUR_MAX", "MB_LEN_MAX", "NFDBITS", "PDP_ENDIAN",
    "PTRDIFF_MAX", "PTRDIFF_MIN", "PTRDIFF_WIDTH", "P_tmpdir", "RAND_MAX", "RENAME_EXCHANGE", "RENAME_NOREPLACE",
    "RENAME_WHITEOUT", "SEEK_CUR", "SEEK_DATA", "SEEK_END", "SEEK_HOLE", "SEEK_SET", "SIZE_MAX", "SIZE_WIDTH",
    "TIMER_ABSTIME", "TMP_MAX", "WCHAR_MAX", "WCHAR_MIN", "WCHAR_WIDTH", "WCONTINUED", "WEOF", "WEXITED",
    "WEXITSTATUS", "WIFCONTINUED", "WIFEXITED", "WIFSIGNALED", "WIFSTOPPED", "WINT_MAX", "WINT_MIN", "WINT_WIDTH",
    "WNOHANG", "WNOWAIT", "WSTOPPED", "WSTOPSIG", "WTERMSIG", "WUNTRACED", "CHAR_BIT", "CHAR_MIN", "CHAR_MAX",
    "SCHAR_MIN", "SCHAR_MAX", "UCHAR_MAX", "SHRT_MIN", "SHRT_MAX", "USHRT_MAX", "LONG_MIN", "LONG_MAX",
    "ULONG_MAX", "LLONG_MIN", "LLONG_MAX", "ULLONG_MAX", "HUGE_VAL", "INFINITY", "NAN", "alloca", "assert",
    "assert_perror", "be16toh", "be32toh", "be64toh", "errno", "htobe16", "htobe32", "htobe64", "htole16",
    "htole32", "htole64", "le16toh", "le32toh", "le64toh", "linux", "offsetof", "pthread_cleanup_pop",
    "pthread_cleanup_pop_restore_np", "pthread_cleanup_push", "pthread_cleanup_push_defer_np", "sched_priority",
    "setjmp", "stderr", "stdin", "stdout", "unix", "va_arg", "va_copy", "va_end", "va_start", "strdupa", "strndupa",
    // Macros of headers an application commonly includes before the generated one: Qt's keywords
    // and logging macros (the SDK's own tools are Qt programs), <sys/sysmacros.h>, <sys/user.h>,
    // <cmath>, and the TRUE, FALSE and DEBUG that applications and libraries define themselves.
    "signals", "slots", "emit", "foreach", "forever", "SIGNAL", "SLOT", "METHOD", "qApp", "qGuiApp", "qDebug",
    "qInfo", "qWarning", "qCritical", "qFatal", "qCDebug", "qCInfo", "qCWarning", "qCCritical", "qMove",
    "qPrintable", "qUtf8Printable", "qUtf16Printable", "QStringLiteral", "QByteArrayLiteral", "QStringViewLiteral",
    "QDOC_PROPERTY", "QLOCATION", "QMETHOD_CODE", "QSIGNAL_CODE", "QSLOT_CODE", "QALGORITHMS_USE_BUILTIN_POPCOUNTLL",
    "major", "minor", "makedev", "NBPG", "UPAGES", "HOST_TEXT_START_ADDR", "HOST_STACK_END_ADDR", "MAXFLOAT",
    "MATH_ERRNO", "MATH_ERREXCEPT", "math_errhandling", "issubnormal", "NZERO", "PIPE_BUF", "MAX_CANON", "MAX_INPUT",
    "TRUE", "FALSE", "DEBUG", "NDEBUG",
    // Macros of the families below that end like a numbered name.
    "M_PI_2", "M_PI_4", "M_SQRT1_2", "Q_PROCESSOR_X86_64", "QT_COMPILER_SUPPORTS_SSE4_1", "QT_COMPILER_SUPPORTS_SSE4_2",
};

// Names C and C++ reserve to the implementation (a leading underscore and a capital, a double
// underscore) and the families of macros the C library, the system headers (<climits>, <cmath>,
// <sys/mman.h>, <sys/user.h>) and Qt define. A name the table numbered ("EOF_2", "__LINE___2") is
// none of them: no header defines it (the few numbered macros of these families are listed above),
// and a family's prefix would match every number.
bool IsReservedPattern(const QString& name, bool numbered)
{
    static const QRegularExpression reserved(QStringLiteral(
        "^_[A-Z]|__|^E[0-9A-Z]|^LC_[A-Z]|^SIG_?[A-Z]|^U?INT[0-9A-Z_]*_C$|^[A-Z][0-9A-Z_]*_(MAX|MIN|WIDTH|BIT)$|"
        "^(PRI|SCN)[a-zX]|^(ATOMIC|TIME|CLOCK|CPU|CLONE|FD|PTHREAD|SCHED|ADJ|MOD|STA)_[A-Z]|"
        "^(MAP|PROT|MADV|POSIX_MADV|MCL|MS|MREMAP|MFD|MLOCK|PKEY|PAGE|NL|FP|M)_[0-9A-Z]|^(HUGE_VAL|SNAN)[0-9A-Z_]*$|"
        "^Q_[A-Z]|^QT[0-9A-Z]*_[A-Z]|^Q[0-9A-Z_]*_H$"));
    return !numbered && reserved.match(name).hasMatch();
}

// The names a feature's generated code declares, the most visible first.
std::vector<QString CppFeatureNames::*> DeclaredNames(LrxFeatureDataType type)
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
    if (type == LrxFeatureDataEnum)
        declared.push_back(&CppFeatureNames::enumType);
    return declared;
}

// Affixes can make two names of one feature meet whatever the value is (a
// setter prefix "Get" with the suffix "Feature" gives the accessor's name), so
// numbering the value cannot part them: the later name is numbered instead.
void SeparateDeclaredNames(CppFeatureNames& names)
{
    const auto declared = DeclaredNames(names.type);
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

} // namespace

bool CppNameTable::HasMethods(LrxFeatureDataType type)
{
    return type >= LrxFeatureDataInt && type <= LrxFeatureDataRaw;
}

CppNameTable::CppNameTable(const FeatureInfos& infos, const CppOptions& options, const Log& log) : m_log(log)
{
    for (const char* reserved : ReservedNames)
        m_used.insert(QString::fromLatin1(reserved));
    if (!options.className.isEmpty()) {
        m_used.insert(options.className);
        // The header's include guard.
        m_used.insert((options.className + QStringLiteral("_H")).toUpper());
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
                SeparateDeclaredNames(names);
                if (Free(names, attempt > 1))
                    break;
            }
            for (const auto field : DeclaredNames(names.type))
                m_used.insert(names.*field);
            const CppFeatureNames& kept = m_byFeature[feature.get()] = names;
            m_byName[kept.name] = &kept;
        }
    }
}

bool CppNameTable::Free(const CppFeatureNames& names, bool numbered) const
{
    for (const auto field : DeclaredNames(names.type)) {
        const QString& name = names.*field;
        if (name.isEmpty() || m_used.count(name) > 0)
            return false;
        // Only the bare name can meet a macro: prefixes and suffixes make another identifier.
        if (name == names.value && IsReservedPattern(name, numbered))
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
    for (int attempt = 2; name.isEmpty() || m_used.count(name) > 0 || IsReservedPattern(name, name != base); ++attempt)
        name = base + QStringLiteral("_") + QString::number(attempt);
    m_used.insert(name);
    return name;
}
