#include "Settings.h"

#include "UpdaterTexts.h"

#include "KPX/System/StaticData.h"

#include <boost/make_shared.hpp>

#include <tinyxml.h>

namespace {
KPX::System::_StaticDataInitializer staticDataInitializer;
const char* const kContext = "QObject";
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
    fileName.replace_extension(".xml");
    const std::string path = (directory / fileName).lexically_normal().string();

    TiXmlDocument document;
    if (!document.LoadFile(path.c_str()))
        return;
    const TiXmlElement* settings = document.FirstChildElement("Settings");
    if (!settings)
        throw Updater::Failure(kContext, "Could not read settings.");
    if (HasNode(settings, "TranslationFile")) {
        const boost::filesystem::path file = GetFilePath(GetString(settings->FirstChild("TranslationFile")));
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
        throw Updater::Failure(kContext, "No translation file name available.");
    return m_TranslationFile.string();
}

boost::filesystem::path Settings::GetFilePath(const std::string& text)
{
    return boost::filesystem::path(text);
}

bool Settings::HasNode(const TiXmlNode* node, const char* name)
{
    if (!node)
        throw Updater::Failure(kContext, "No xml node passed.");
    return node->FirstChild(name) != nullptr;
}

std::string Settings::GetString(const TiXmlNode* node)
{
    if (!node)
        throw Updater::Failure(kContext, "No xml node passed.");
    const TiXmlNode* child = node->FirstChild();
    if (!child)
        return std::string();
    if (!child->ToText())
        throw Updater::Failure(kContext, "Could not access string.");
    const char* value = child->Value();
    return value ? std::string(value) : std::string();
}

std::uint32_t Settings::fsize(std::FILE* file)
{
    if (!file)
        throw Updater::Failure(kContext, "No file passed.");
    const long position = std::ftell(file);
    if (position < 0)
        throw Updater::Failure(kContext, "Could not get file pos.");
    if (std::fseek(file, 0, SEEK_END) != 0)
        throw Updater::Failure(kContext, "Could not seek to end of file.");
    const long size = std::ftell(file);
    if (size < 0 || std::fseek(file, position, SEEK_SET) != 0)
        throw Updater::Failure(kContext, "Could not get file pos.");
    return static_cast<std::uint32_t>(size);
}
