/*
 * Finds the configuration file from the producer's own path and reads typed values from the loaded
 * bundle. A null bundle, an absent key or a failed read makes the readers return false, so
 * DefaultDiscovery can fall back to the mode word without checks of its own.
 */
#include "ProducerSettings.h"

#include <llk/AutoreleasePool.h>
#include <llk/String.h>
#include <llk/XMLBundle.h>

namespace gige {

std::string SettingsPathFor(const std::string& producerPath)
{
    const size_t dot = producerPath.rfind('.');
    // A dot before the last slash belongs to a directory: "/opt/v1.2/producer" has them at 7 and
    // 9, so its name has no suffix.
    const size_t slash = producerPath.rfind('/');
    // Reading the producer file itself (a name without any ".") gives no
    // settings; the working directory's file is the useful fallback.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return "./LorixGigETL.xml";
    if (producerPath.compare(dot, std::string::npos, ".cti") == 0)
        return producerPath.substr(0, dot) + ".xml";
    return "./LorixGigETL.xml";
}

bool GetText(llk::cXMLBundle* settings, const char* path, std::string& out)
{
    llk::cAutoreleasePool pool;
    llk::cString* text = nullptr;
    if (!settings || !settings->GetString(path, &text) || !text || !text->Text())
        return false;
    // Copied out before the pool ends; on failure out keeps its old content.
    out = text->Text();
    return true;
}

bool GetFlag(llk::cXMLBundle* settings, const char* path)
{
    bool value = false;
    return settings && settings->GetBool(path, &value) && value;
}

DiscoveryMode DefaultDiscovery(llk::cXMLBundle* settings, uint32_t modeWord)
{
    std::string text;
    if (GetText(settings, "Settings/DefaultDeviceDiscovery", text)) {
        if (text == "Off")
            return DiscoveryMode::kOff;
        if (text == "Once")
            return DiscoveryMode::kOnce;
        if (text == "Auto")
            return DiscoveryMode::kAuto;
    }
    return (modeWord & 1) ? DiscoveryMode::kOff : DiscoveryMode::kAuto;
}

} // namespace gige
