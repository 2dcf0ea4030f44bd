// The block writers of the C++ back-end: enumeration, member variable and
// method declarations, method implementations of the wrapper class, and the
// macro guard around them.
// Each indents its lines by the marker's column and returns the count that
// the run logs. Reentrant; logs through the given callback.
#pragma once

#include "CppNameTable.h"
#include "CppOptions.h"
#include "FeatureInfos.h"

#include <QString>
#include <QStringList>
#include <QTextStream>

#include <functional>
#include <map>

class CppCodeWriter
{
public:
    struct FeatureTypeInfo
    {
        const char* getterParameterType;
        const char* setterParameterType;
    };
    // Parameter types per feature type; Enum and Command have rules of their own.
    static const std::map<LrxFeatureDataType, FeatureTypeInfo>& SimpleFeatureTypeMap();

    CppCodeWriter(const CppOptions& options, std::function<void(const QString&)> log);

    int WriteEnumDeclarations(QTextStream& out, int column, const FeatureInfos& infos);
    int WriteVariableDeclarations(QTextStream& out, int column, const FeatureInfos& infos);
    int WriteMethodDeclarations(QTextStream& out, int column, const FeatureInfos& infos);
    int WriteMethodImplementations(QTextStream& out, int column, const FeatureInfos& infos);
    // The macro guard around the class's text: before it, every name the
    // class declares or uses (CppReservedNames::UsedNames) is saved and
    // undefined as a macro (so that no macro of the headers included before it
    // reaches the class); after it, restored in the reverse order. Each
    // returns the number of names. Left out are names that the implementation
    // keeps (a leading "__" or "_" and a capital: the compilers refuse to
    // undefine their built-in macros), "defined", and names outside ASCII
    // (g++ 12 restores no macro of such a name).
    int WriteMacroPushes(QTextStream& out, int column, const FeatureInfos& infos);
    int WriteMacroPops(QTextStream& out, int column, const FeatureInfos& infos);

private:
    // Runs write for every feature with methods, category by category, each
    // category's block under its comment line; returns the features written.
    int WritePerCategory(QTextStream& out, int column, const FeatureInfos& infos,
                         const std::function<void(QString&, const QString&, const CppFeatureNames&)>& write);
    // Reports a feature whose type has no methods; true when it has methods.
    bool Supported(const CppFeatureNames& names);
    // The names the macro guard saves and restores.
    QStringList GuardedNames(const FeatureInfos& infos);
    static void WriteBody(QString& block, const QString& indent, const QString& head, const CppFeatureNames& names,
                          const QStringList& tail);

    CppOptions m_options;
    std::function<void(const QString&)> m_log;
};
