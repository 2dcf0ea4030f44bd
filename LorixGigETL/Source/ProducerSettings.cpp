#include "ProducerSettings.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <tinyxml.h>

namespace gige {

ProducerSettings::ProducerSettings(std::unique_ptr<TiXmlDocument> doc) : doc_(std::move(doc)) {}
ProducerSettings::~ProducerSettings() = default;

std::unique_ptr<ProducerSettings> ProducerSettings::Load(const std::string& path)
{
    auto doc = std::make_unique<TiXmlDocument>();
    if (!doc->LoadFile(path.c_str()) || !doc->RootElement())
        return nullptr;
    return std::unique_ptr<ProducerSettings>(new ProducerSettings(std::move(doc)));
}

const TiXmlElement* ProducerSettings::Find(const char* path) const
{
    const TiXmlNode* node = doc_.get();
    const char* p = path;
    while (node && *p) {
        const char* slash = std::strchr(p, '/');
        std::string name = slash ? std::string(p, slash) : std::string(p);
        node = node->FirstChildElement(name.c_str());
        p = slash ? slash + 1 : p + std::strlen(p);
    }
    return node ? node->ToElement() : nullptr;
}

bool ProducerSettings::HasKey(const char* path) const
{
    return Find(path) != nullptr;
}

bool ProducerSettings::GetString(const char* path, std::string& out) const
{
    const TiXmlElement* e = Find(path);
    if (!e || !e->GetText())
        return false;
    out = e->GetText();
    return true;
}

bool ProducerSettings::GetBool(const char* path, bool& out) const
{
    std::string text;
    if (!GetString(path, text))
        return false;
    if (text == "True" || text == "true") {
        out = true;
        return true;
    }
    if (text == "False" || text == "false") {
        out = false;
        return true;
    }
    return false;
}

bool ProducerSettings::GetUInt32(const char* path, uint32_t& out) const
{
    std::string text;
    if (!GetString(path, text) || text.empty() || text[0] == '-')
        return false;
    errno = 0;
    char* end = nullptr;
    unsigned long long v = std::strtoull(text.c_str(), &end, 0);
    if (errno != 0 || end == text.c_str() || *end != '\0' || v > 0xFFFFFFFFull)
        return false;
    out = static_cast<uint32_t>(v);
    return true;
}

std::string SettingsPathFor(const std::string& producerPath)
{
    const size_t dot = producerPath.rfind('.');
    const size_t slash = producerPath.rfind('/');
    // Reading the producer file itself (a name without any ".") gives no
    // settings; the working directory's file is the useful fallback.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return "./LorixGigETL.xml";
    if (producerPath.compare(dot, std::string::npos, ".cti") == 0)
        return producerPath.substr(0, dot) + ".xml";
    return "./LorixGigETL.xml";
}

} // namespace gige
