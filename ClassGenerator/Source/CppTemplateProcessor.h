// Writes the header and the source of a wrapper class from their templates:
// name markers are replaced in place, block markers expanded by the code
// writers. Every step and failure goes to the log; an output file is written
// to a temporary file and renamed into place only when complete. Reentrant.
#pragma once

#include "CppOptions.h"
#include "FeatureInfos.h"

#include <QString>
#include <QTextStream>

#include <functional>

class CppTemplateProcessor
{
public:
    CppTemplateProcessor(const CppOptions& options, std::function<void(const QString&)> log);

    // destination: the output folder (already decoded).
    void Run(const QString& destination, bool overwrite, const FeatureInfos& infos);
    void ProcessFile(const char* kind, const QString& outputPath, bool overwrite, const QString& templatePath,
                     const FeatureInfos& infos, const QString& destination);
    void Process(QTextStream& out, QString line, const FeatureInfos& infos);

private:
    void Log(const QString& message) const;

    CppOptions m_options;
    std::function<void(const QString&)> m_log;
};
