// The C++ back-end's option texts as they stand when a run starts.
#pragma once

#include <QString>

struct CppOptions
{
    QString className;
    QString headerFileName;
    QString sourceFileName;
    QString getterPrefix = QStringLiteral("Get");
    QString getterSuffix;
    QString setterPrefix = QStringLiteral("Set");
    QString setterSuffix;
    QString headerTemplatePath;
    QString sourceTemplatePath;
};
