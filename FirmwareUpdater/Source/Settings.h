// The updater's settings file: "<program>.xml" beside the program, naming the
// translation to install. A missing or malformed file means no translation.
// Read once at start-up on the GUI thread; then only read.
#pragma once

#include "KPX/System/Object.h"

#include <boost/filesystem/path.hpp>
#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <cstdio>
#include <string>

class TiXmlNode;

class Settings : public virtual KPX::System::Object
{
public:
    Settings();
    ~Settings() override;

    // A new object after Init; throws what Init throws.
    static boost::shared_ptr<Settings> Load(const std::string& programPath);
    // "Could not read settings." when the file parses without a top-level
    // "Settings" element; "Could not access string." for a "TranslationFile"
    // whose first child is not text.
    void Init(const std::string& programPath);

    bool HasTranslationFileName() const;
    // "No translation file name available.".
    std::string GetTranslationFileName() const;

    static boost::filesystem::path GetFilePath(const std::string& text);
    // "No xml node passed." for a null node.
    static bool HasNode(const TiXmlNode* node, const char* name);
    static std::string GetString(const TiXmlNode* node);
    // "No file passed.", "Could not get file pos.", "Could not seek to end of file.".
    static std::uint32_t fsize(std::FILE* file);

private:
    bool m_bHasTranslationFile;
    boost::filesystem::path m_TranslationFile;
};
