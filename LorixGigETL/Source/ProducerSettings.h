// The producer's configuration LorixGigETL.xml: an XML document with root
// "Settings" whose values are addressed by slash paths ("Settings/Log/Enable").
// Read once at load time; const afterwards, so any thread may read it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class TiXmlDocument;
class TiXmlElement;

namespace gige {

class ProducerSettings
{
public:
    // Null when the file is missing or is not XML.
    static std::unique_ptr<ProducerSettings> Load(const std::string& path);
    ~ProducerSettings();

    bool HasKey(const char* path) const;
    // True with the element's text when the element exists and has text.
    bool GetString(const char* path, std::string& out) const;
    // "True", "true", "False", "false"; anything else leaves out untouched.
    bool GetBool(const char* path, bool& out) const;
    // A decimal (or 0x hexadecimal) unsigned 32-bit number.
    bool GetUInt32(const char* path, uint32_t& out) const;

private:
    explicit ProducerSettings(std::unique_ptr<TiXmlDocument> doc);
    const TiXmlElement* Find(const char* path) const;
    std::unique_ptr<TiXmlDocument> doc_;
};

// The configuration path for a producer file: "<name>.xml" beside a file whose
// name ends in ".cti"; "./LorixGigETL.xml" for any other name.
std::string SettingsPathFor(const std::string& producerPath);

} // namespace gige
