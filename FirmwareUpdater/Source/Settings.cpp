/*
 * Turns the program's path into the path of an XML file beside it, reads that file whole and keeps
 * one value from it, the path of a translation file. Load builds the object and calls Init. Init
 * returns early, leaving the flag false, when the file cannot be read or does not parse, but
 * throws when a parsed file lacks the expected element. The two accessors only report what Init
 * stored, so Init has to run first.
 */
#include "Settings.h"

#include "UpdaterTexts.h"

#include "KPX/System/StaticData.h"

#include <boost/filesystem/operations.hpp>
#include <boost/make_shared.hpp>
#include <llk/XmlParsing.h>

#include <fstream>
#include <iterator>
#include <tinyxml.h>

namespace {
const char* const kSettingsContext = "QObject";
// Far above one short element; a larger file is read as one that does not parse.
constexpr std::size_t kMaxFileSize = 1024 * 1024;

// The whole file, when it is a readable regular file of at most kMaxFileSize bytes.
bool ReadSmallFile(const std::string& path, std::string& text)
{
    // With an error_code argument these calls report a missing or unreadable path through their
    // result instead of throwing, so such a file ends as false here.
    boost::system::error_code error;
    if (!boost::filesystem::is_regular_file(path, error))
        return false;
    const boost::uintmax_t size = boost::filesystem::file_size(path, error);
    if (error || size > kMaxFileSize)
        return false;
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    text.assign(std::istreambuf_iterator<char>(file.rdbuf()), std::istreambuf_iterator<char>());
    // The size is checked again on the bytes read, because the file can grow between file_size and
    // the end of the read.
    return !file.bad() && text.size() <= kMaxFileSize;
}
} // namespace

Settings::Settings() : m_bHasTranslationFile(false) {}

Settings::~Settings() = default;

boost::shared_ptr<Settings> Settings::Load(const std::string& programPath)
{
    boost::shared_ptr<Settings> settings = boost::make_shared<Settings>();
    settings->Init(programPath);
    return settings;
}

void Settings::Init(const std::string& programPath)
{
    const boost::filesystem::path program(programPath);
    const boost::filesystem::path directory = program.parent_path();
    boost::filesystem::path fileName = program.filename();
    // Only the last extension is replaced: both "updater" and "updater.bin" lead to "updater.xml".
    fileName.replace_extension(".xml");
    const std::string path = (directory / fileName).lexically_normal().string();

    std::string text;
    if (!ReadSmallFile(path, text))
        return;
    TiXmlDocument document;
    {
        // Through the kit's guard: a deeply nested file would exhaust the stack.
        llk::tXmlParseGuard guard;
        if (!llk::ParseXml(&document, text.c_str()) || document.Error())
            return;
    }
    const TiXmlElement* settings = document.FirstChildElement("Settings");
    if (!settings)
        throw Updater::Failure(kSettingsContext, "Could not read settings.");
    if (HasNode(settings, "TranslationFile")) {
        const boost::filesystem::path file = GetFilePath(GetString(settings->FirstChild("TranslationFile")));
        // A relative name counts from the program's directory, not from the working directory:
        // "lang/de.qm" for /opt/x/updater becomes /opt/x/lang/de.qm. An absolute name is used as
        // it is.
        m_TranslationFile = file.is_absolute() ? file : directory / file;
        m_bHasTranslationFile = true;
    }
}

bool Settings::HasTranslationFileName() const
{
    return m_bHasTranslationFile;
}

std::string Settings::GetTranslationFileName() const
{
    if (!m_bHasTranslationFile)
        throw Updater::Failure(kSettingsContext, "No translation file name available.");
    return m_TranslationFile.string();
}

boost::filesystem::path Settings::GetFilePath(const std::string& text)
{
    return boost::filesystem::path(text);
}

bool Settings::HasNode(const TiXmlNode* node, const char* name)
{
    if (!node)
        throw Updater::Failure(kSettingsContext, "No xml node passed.");
    return node->FirstChild(name) != nullptr;
}

std::string Settings::GetString(const TiXmlNode* node)
{
    if (!node)
        throw Updater::Failure(kSettingsContext, "No xml node passed.");
    // An element without children gives an empty string, while a first child that is another
    // element or a comment throws.
    const TiXmlNode* child = node->FirstChild();
    if (!child)
        return std::string();
    if (!child->ToText())
        throw Updater::Failure(kSettingsContext, "Could not access string.");
    const char* value = child->Value();
    return value ? std::string(value) : std::string();
}

std::uint32_t Settings::fsize(std::FILE* file)
{
    if (!file)
        throw Updater::Failure(kSettingsContext, "No file passed.");
    // The position is saved before seeking to the end and restored afterwards, so the caller can
    // go on reading where it was.
    const long position = std::ftell(file);
    if (position < 0)
        throw Updater::Failure(kSettingsContext, "Could not get file pos.");
    if (std::fseek(file, 0, SEEK_END) != 0)
        throw Updater::Failure(kSettingsContext, "Could not seek to end of file.");
    const long size = std::ftell(file);
    if (size < 0 || std::fseek(file, position, SEEK_SET) != 0)
        throw Updater::Failure(kSettingsContext, "Could not get file pos.");
    return static_cast<std::uint32_t>(size);
}
