/*
 * Turns the features read from a camera into the C++ text of the wrapper class, one kind of block
 * per public writer. Each writer builds a CppNameTable from the same options and the infos passed
 * in, walks the features, and appends the text to the stream. Declarations, bodies and macro guard
 * therefore fit together only if all writers of a run get the same infos. Methods share one walk
 * by category, which skips features whose type has no methods. In the generated class, getters,
 * setters and commands reach their feature through an accessor that looks it up once and caches
 * it.
 */
#include "CppCodeWriter.h"

#include "CppIdentifiers.h"
#include "CppReservedNames.h"

#include <QRegularExpression>

#include <limits>
#include <set>

namespace {

// Used for the log line in Supported only; the default also covers values outside the enumeration.
const char* TypeName(LrxFeatureDataType type)
{
    switch (type) {
    case LrxFeatureDataUnknown: return "LrxFeatureDataUnknown";
    case LrxFeatureDataNone: return "LrxFeatureDataNone";
    case LrxFeatureDataInt: return "LrxFeatureDataInt";
    case LrxFeatureDataFloat: return "LrxFeatureDataFloat";
    case LrxFeatureDataEnum: return "LrxFeatureDataEnum";
    case LrxFeatureDataString: return "LrxFeatureDataString";
    case LrxFeatureDataBool: return "LrxFeatureDataBool";
    case LrxFeatureDataCommand: return "LrxFeatureDataCommand";
    case LrxFeatureDataRaw: return "LrxFeatureDataRaw";
    default: return "<unknown>";
    }
}

// The category comes from the camera, and CommentText drops line breaks and trailing backslashes
// from it. Either could otherwise carry the comment over to the next line or let the rest of the
// text become code.
QString CategoryLine(const QString& indent, const std::string& category)
{
    return indent + QStringLiteral("// Category ") +
           CppIdentifiers::CommentText(QString::fromUtf8(category.c_str())) + QStringLiteral("\n");
}

bool CanBeGuarded(const QString& name)
{
    // The lookahead rejects "__x", "_Gain" and exactly "defined", while "_gain" and "definedX"
    // pass. The character classes then admit ASCII identifiers only.
    static const QRegularExpression guardable(QStringLiteral("^(?!__|_[A-Z]|defined$)[A-Za-z_][A-Za-z0-9_]*$"));
    return guardable.match(name).hasMatch();
}

} // namespace

// The first text is the getter's parameter type, the second the setter's. The method writers use
// at(), which throws for a missing key, so a type that CppNameTable::HasMethods accepts needs an
// entry here unless it is Enum or Command.
const std::map<LrxFeatureDataType, CppCodeWriter::FeatureTypeInfo>& CppCodeWriter::SimpleFeatureTypeMap()
{
    static const std::map<LrxFeatureDataType, FeatureTypeInfo> map = {
        {LrxFeatureDataInt, {"LrxInt64_t &", "LrxInt64_t"}},
        {LrxFeatureDataFloat, {"double &", "double"}},
        {LrxFeatureDataString, {"std::string &", "const char *"}},
        {LrxFeatureDataBool, {"bool &", "bool"}},
        {LrxFeatureDataRaw, {"KPX::LrxAPI::UcharVector &", "const KPX::LrxAPI::UcharVector &"}},
    };
    return map;
}

CppCodeWriter::CppCodeWriter(const CppOptions& options, std::function<void(const QString&)> log)
    : m_options(options), m_log(std::move(log))
{
}

// Runs in both the declaration pass and the implementation pass, so an unsupported feature is
// reported by each of them. The log callback may be empty.
bool CppCodeWriter::Supported(const CppFeatureNames& names)
{
    if (CppNameTable::HasMethods(names.type))
        return true;
    if (m_log)
        m_log(QStringLiteral("Unknown feature type ") + QString::fromLatin1(TypeName(names.type)) +
              QStringLiteral(" detected! Feature ") + names.value + QStringLiteral(" will be ignored."));
    return false;
}

// Returns the number of constants, not of enumerations: two enumerations with 3 and 2 entries give
// 5, and one without entries is written but adds nothing.
int CppCodeWriter::WriteEnumDeclarations(QTextStream& out, int column, const FeatureInfos& infos)
{
    const CppNameTable table(infos, m_options, m_log, CppNameTable::ConstantNotes::Logged);
    const QString indent(column, QLatin1Char(' '));
    int count = 0;
    for (const auto& enumeration : infos.m_enumEntriesByFeature) {
        // Entries are keyed by feature name; those without a row in the table, or whose row is not
        // an enumeration, are passed over.
        const CppFeatureNames* names = table.FindByName(enumeration.first);
        if (!names || names->type != LrxFeatureDataEnum)
            continue;
        QString block = indent + QStringLiteral("typedef enum ") + names->enumTag + QStringLiteral("\n") + indent +
                        QStringLiteral("{\n");
        int written = 0;
        const size_t entryCount = enumeration.second.size();
        for (size_t i = 0; i < entryCount; ++i) {
            long long value = 0;
            enumeration.second[i].GetValue(value);
            // The constants run parallel to the entries, so the table must hold one for each entry
            // in the same order.
            const QString& constant = names->constants[i];
            // LLONG_MIN has no literal of its own.
            const QString number = value == std::numeric_limits<long long>::min()
                                       ? QStringLiteral("(-9223372036854775807LL - 1)")
                                       : QString::number(value);
            // The last entry gets no comma: with 3 entries, i = 2 makes 3 < 3 false.
            block += indent + QStringLiteral("    ") + constant + QStringLiteral(" = ") + number +
                     (i + 1 < entryCount ? QStringLiteral(",") : QString()) + QStringLiteral("\n");
            ++written;
        }
        block += indent + QStringLiteral("} ") + names->enumType + QStringLiteral(";\n\n");
        // Declared even without entries: the feature's getter and setter name the type.
        out << block;
        count += written;
    }
    return count;
}

// Does not ask Supported, so a feature that has names in the table gets its member even when its
// type has no methods.
int CppCodeWriter::WriteVariableDeclarations(QTextStream& out, int column, const FeatureInfos& infos)
{
    CppNameTable table(infos, m_options, m_log);
    const QString indent(column, QLatin1Char(' '));
    int count = 0;
    for (const auto& category : infos.m_featuresByCategory) {
        for (const KPX::LrxAPI::FeaturePtr& feature : category.second) {
            const CppFeatureNames* names = table.Find(feature.get());
            if (!names)
                continue;
            out << indent << "KPX::LrxAPI::FeaturePtr " << names->member << ";\n";
            ++count;
        }
    }
    return count;
}

int CppCodeWriter::WritePerCategory(QTextStream& out, int column, const FeatureInfos& infos,
                                    const std::function<void(QString&, const QString&, const CppFeatureNames&)>& write)
{
    CppNameTable table(infos, m_options, m_log);
    const QString indent(column, QLatin1Char(' '));
    int count = 0;
    for (const auto& category : infos.m_featuresByCategory) {
        // The block is collected apart from the stream, because whether its heading is wanted is
        // known only after all features of the category have been tried.
        QString block = QStringLiteral("\n") + CategoryLine(indent, category.first);
        int written = 0;
        for (const KPX::LrxAPI::FeaturePtr& feature : category.second) {
            const CppFeatureNames* names = table.Find(feature.get());
            if (!names || !Supported(*names))
                continue;
            // The callback appends to the block, and one call counts as one feature however many
            // methods it writes.
            write(block, indent, *names);
            ++written;
        }
        // A category whose features all lack methods leaves no trace.
        if (written > 0) {
            out << block;
            count += written;
        }
    }
    return count;
}

// The order of the cases matters: Enum takes its parameter type from the name table and Command
// has no parameter, so both must be handled before the lookup in SimpleFeatureTypeMap, which lacks
// them. A writable integer feature gets three lines: getter, setter and accessor. A command gets
// two, the first named by its value identifier.
int CppCodeWriter::WriteMethodDeclarations(QTextStream& out, int column, const FeatureInfos& infos)
{
    return WritePerCategory(out, column, infos, [](QString& block, const QString& indent, const CppFeatureNames& names) {
        const QString head = indent + QStringLiteral("LrxErrorType ");
        if (names.type == LrxFeatureDataEnum) {
            block += head + names.getter + " (" + names.enumType + " & value);\n";
            if (names.writable)
                block += head + names.setter + " (" + names.enumType + " value);\n";
        } else if (names.type == LrxFeatureDataCommand) {
            block += head + names.value + " ();\n";
        } else {
            const FeatureTypeInfo& types = SimpleFeatureTypeMap().at(names.type);
            block += head + names.getter + " (" + types.getterParameterType + " value);\n";
            if (names.writable)
                block += head + names.setter + " (" + types.setterParameterType + " value);\n";
        }
        block += head + names.accessor + " (KPX::LrxAPI::FeaturePtr & feature);\n\n";
    });
}

// Writes the opening shared by getters, setters and commands: fetch the feature through its
// accessor and return the error before pFeature is used. The tail must supply the rest, including
// the return and the closing brace.
void CppCodeWriter::WriteBody(QString& block, const QString& indent, const QString& head,
                              const CppFeatureNames& names, const QStringList& tail)
{
    const QStringList lines = QStringList{head, "{", "    LrxErrorType result;", "    KPX::LrxAPI::FeaturePtr pFeature;",
                                          "    result = " + names.accessor + " (pFeature);",
                                          "    if (result != LrxErrorSuccess)", "        return result;"} +
                              tail;
    for (const QString& line : lines)
        block += indent + line + QStringLiteral("\n");
}

// The signatures built here must match those of WriteMethodDeclarations in name, parameter type
// and the writable test, or the generated class does not compile.
int CppCodeWriter::WriteMethodImplementations(QTextStream& out, int column, const FeatureInfos& infos)
{
    const QString scope = QStringLiteral("LrxErrorType ") + m_options.className + QStringLiteral("::");
    const QStringList getTail = {"    result = pFeature->GetValue (value);", "    return result;", "}"};
    const QStringList setTail = {"    result = pFeature->SetValue (value);", "    return result;", "}"};
    return WritePerCategory(out, column, infos, [&](QString& block, const QString& indent, const CppFeatureNames& names) {
        if (names.type == LrxFeatureDataEnum) {
            // The value is read into an LrxInt64_t and then cast, because the parameter has the
            // generated enumeration type. The setter needs no such step, as an enumeration
            // converts to an integer implicitly, and shares setTail.
            WriteBody(block, indent, scope + names.getter + " (" + names.enumType + " & value)", names,
                      {"    LrxInt64_t nValue;", "    result = pFeature->GetValue (nValue);",
                       "    value = (" + names.enumType + ") nValue;", "    return result;", "}"});
            if (names.writable)
                WriteBody(block, indent, scope + names.setter + " (" + names.enumType + " value)", names, setTail);
        } else if (names.type == LrxFeatureDataCommand) {
            WriteBody(block, indent, scope + names.value + " ()", names,
                      {"    result = pFeature->RunCommand ();", "    return result;", "}"});
        } else {
            const FeatureTypeInfo& types = SimpleFeatureTypeMap().at(names.type);
            WriteBody(block, indent,
                      scope + names.getter + " (" + QString::fromLatin1(types.getterParameterType) + " value)", names,
                      getTail);
            if (names.writable)
                WriteBody(block, indent,
                          scope + names.setter + " (" + QString::fromLatin1(types.setterParameterType) + " value)",
                          names, setTail);
        }
        // The feature is looked up by its real name, whatever its identifier became.
        const QString literal = QString::fromLatin1(CppIdentifiers::StringLiteral(names.name).c_str());
        // The generated accessor looks the feature up on the first call and keeps it in the
        // member. A failed lookup resets the member, so the next call tries again. The literal is
        // pure ASCII because other bytes are written as octal escapes, such as \351 for 0xE9, so
        // reading it as Latin-1 loses nothing.
        const QStringList accessor = {
            scope + names.accessor + " (KPX::LrxAPI::FeaturePtr & feature)",
            "{",
            "    if (" + names.member + ".get() == NULL)",
            "    {",
            "        LrxErrorType result;",
            "        result = GetFeatureByName (" + literal + ", " + names.member + ");",
            "        if (result != LrxErrorSuccess)",
            "        {",
            "            " + names.member + ".reset();",
            "            return result;",
            "        }",
            "    }",
            "    feature = " + names.member + ";",
            "    return LrxErrorSuccess;",
            "}",
        };
        for (const QString& line : accessor)
            block += indent + line + QStringLiteral("\n");
        block += QStringLiteral("\n");
    });
}

// Both macro writers call this, so the pushes and pops cover the same names as long as they get
// the same infos.
QStringList CppCodeWriter::GuardedNames(const FeatureInfos& infos)
{
    // The table's notes were logged by the writers that declare the names.
    const CppNameTable table(infos, m_options, {});
    // The set merges names that the class both declares and uses and sorts them, which gives one
    // push per name in a repeatable order.
    std::set<QString> all = table.ClassNames();
    all.insert(CppReservedNames::UsedNames().begin(), CppReservedNames::UsedNames().end());
    QStringList names;
    for (const QString& name : all) {
        if (CanBeGuarded(name))
            names << name;
    }
    return names;
}

int CppCodeWriter::WriteMacroPushes(QTextStream& out, int column, const FeatureInfos& infos)
{
    const QString indent(column, QLatin1Char(' '));
    const QStringList names = GuardedNames(infos);
    // The push must come before the #undef, or there would be no definition left to save. #undef
    // is allowed for a name that is no macro, so no test is needed. Each name gives two lines but
    // counts once.
    for (const QString& name : names)
        out << indent << "#pragma push_macro(\"" << name << "\")\n" << indent << "#undef " << name << "\n";
    return names.size();
}

int CppCodeWriter::WriteMacroPops(QTextStream& out, int column, const FeatureInfos& infos)
{
    const QString indent(column, QLatin1Char(' '));
    const QStringList names = GuardedNames(infos);
    // Last saved, first restored: g++ looks for the name from the last one saved.
    for (auto name = names.crbegin(); name != names.crend(); ++name)
        out << indent << "#pragma pop_macro(\"" << *name << "\")\n";
    return names.size();
}
