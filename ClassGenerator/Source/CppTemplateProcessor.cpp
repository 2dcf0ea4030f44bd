/*
 * Turns two templates into the header and source of a class. Run handles the header first and then
 * the source, and each goes through ProcessFile, which opens the template, checks the output path
 * and feeds the text line by line to Process. Process either fills in names or hands the line to a
 * CppCodeWriter. Failures are only logged and nothing is returned, so the source is still
 * attempted when the header fails.
 */
#include "CppTemplateProcessor.h"

#include "CppCodeWriter.h"
#include "CppIdentifiers.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("CppClassGenerator", text);
}

// True when path lies inside folder (both cleaned and absolute).
bool Inside(const QString& folder, const QString& path)
{
    // The comparison is purely textual, so both sides are made absolute and cleaned of ".." first.
    // The added slash keeps sibling names apart: for the folder "/out", "/outer/A.h" does not
    // start with "/out/". The root "/" already ends in one.
    const QString root = QDir::cleanPath(QDir(folder).absolutePath());
    const QString target = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    return target.startsWith(root == QLatin1String("/") ? root : root + QLatin1Char('/'));
}

} // namespace

CppTemplateProcessor::CppTemplateProcessor(const CppOptions& options, std::function<void(const QString&)> log)
    : m_options(options), m_log(std::move(log))
{
}

void CppTemplateProcessor::Log(const QString& message) const
{
    // The callback may be empty, and calling an empty std::function would throw.
    if (m_log)
        m_log(message);
}

void CppTemplateProcessor::Run(const QString& destination, bool overwrite, const FeatureInfos& infos)
{
    const QString header = QDir::cleanPath(destination + QDir::separator() + m_options.headerFileName);
    ProcessFile("header", header, overwrite, m_options.headerTemplatePath, infos, destination);
    const QString source = QDir::cleanPath(destination + QDir::separator() + m_options.sourceFileName);
    ProcessFile("source", source, overwrite, m_options.sourceTemplatePath, infos, destination);
}

void CppTemplateProcessor::ProcessFile(const char* kind, const QString& outputPath, bool overwrite,
                                       const QString& templatePath, const FeatureInfos& infos,
                                       const QString& destination)
{
    const QString what = QString::fromLatin1(kind);
    Log(tr("Processing ") + what + " template file '" + templatePath + "' ...");
    QFile input(templatePath);
    if (!input.open(QIODevice::ReadOnly | QIODevice::Text)) {
        Log(tr("Error '") + input.errorString() + "' while reading " + what + " template file!");
        return;
    }
    Log(tr("Creating ") + what + " file '" + outputPath + "' ...");
    if (!Inside(destination, outputPath)) {
        Log(tr("Error '") + "The file name leaves the destination folder" + "' while creating " + what + " file!");
        return;
    }
    const QFileInfo output(outputPath);
    // exists() follows a link and is false for one whose target is gone, so isSymLink() is needed
    // for such a link to count as an existing output too.
    if (output.exists() || output.isSymLink()) {
        if (!overwrite) {
            Log(tr("Error: ") + what + " file '" + outputPath + "' already exists and should not be overwritten!");
            return;
        }
        // Writing over the template would destroy the very text being read.
        if (output.canonicalFilePath() == QFileInfo(templatePath).canonicalFilePath()) {
            Log(tr("Error '") + "The output file is the template file" + "' while creating " + what + " file!");
            return;
        }
    }
    // Until commit() the text goes to a temporary file, so a return before that leaves an existing
    // output file unchanged.
    QSaveFile file(outputPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        Log(tr("Error '") + file.errorString() + "' while creating " + what + " file!");
        return;
    }
    Log(tr("... done."));
    QTextStream in(&input);
    QTextStream out(&file);
    in.setCodec("UTF-8");
    out.setCodec("UTF-8");
    while (!in.atEnd())
        Process(out, in.readLine(), infos);
    // The stream buffers its text, so it must be flushed before the status is checked and the file
    // committed. Otherwise a late write error would go unseen and the tail of the text would be
    // missing.
    out.flush();
    if (out.status() != QTextStream::Ok || !file.commit()) {
        Log(tr("Error '") + file.errorString() + "' while creating " + what + " file!");
        return;
    }
    Log(tr("... done."));
}

// Expands one template line, which arrives without its line end. A line in which a name marker was
// replaced is written at once, so a block marker on the same line would stay as plain text. Name
// and block markers therefore need separate lines.
void CppTemplateProcessor::Process(QTextStream& out, QString line, const FeatureInfos& infos)
{
    const QString original = line;
    line.replace(QLatin1String("### HEADER_FILE_MACRO_NAME ###"), CppIdentifiers::IncludeGuard(m_options.className));
    line.replace(QLatin1String("### HEADER_FILE_NAME ###"), m_options.headerFileName);
    line.replace(QLatin1String("### CLASS_NAME ###"), m_options.className);
    if (line != original) {
        out << line << "\n";
        return;
    }
    CppCodeWriter writer(m_options, m_log);
    struct Block
    {
        const char* marker;
        int (CppCodeWriter::*write)(QTextStream&, int, const FeatureInfos&);
        const char* done;
    };
    static const Block blocks[] = {
        {"### METHOD_DECLARATIONS ###", &CppCodeWriter::WriteMethodDeclarations, " method declarations written."},
        {"### METHOD_IMPLEMENTATIONS ###", &CppCodeWriter::WriteMethodImplementations,
         " method implementations written."},
        {"### VARIABLE_DECLARATIONS ###", &CppCodeWriter::WriteVariableDeclarations,
         " variable declarations written."},
        {"### ENUM_DECLARATIONS ###", &CppCodeWriter::WriteEnumDeclarations, " enum declarations written."},
        {"### PUSH_MACROS ###", &CppCodeWriter::WriteMacroPushes, " macro names pushed."},
        {"### POP_MACROS ###", &CppCodeWriter::WriteMacroPops, " macro names popped."},
    };
    // The first marker found in table order wins and ends the line. The writer gets the column
    // where the marker starts, for example 4 after four blanks, and other text on that line is not
    // copied.
    for (const Block& block : blocks) {
        const int column = line.indexOf(QLatin1String(block.marker));
        if (column < 0)
            continue;
        const int count = (writer.*block.write)(out, column, infos);
        Log(tr("    ... ") + QString::number(count) + block.done);
        return;
    }
    out << line << "\n";
}
