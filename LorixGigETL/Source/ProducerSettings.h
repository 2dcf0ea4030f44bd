// Where the producer finds its configuration LorixGigETL.xml, and reading
// texts from it (a kit configuration bundle, read-only after the load).
#pragma once

#include <cstdint>
#include <string>

namespace llk {
class cXMLBundle;
}

namespace gige {

// The configuration path for a producer file: "<name>.xml" beside a file whose
// name ends in ".cti"; "./LorixGigETL.xml" for any other name.
std::string SettingsPathFor(const std::string& producerPath);

// True with the element's text when the element exists and has text.
bool GetText(llk::cXMLBundle* settings, const char* path, std::string& out);

// A boolean key; false when missing or not a boolean (or without settings).
bool GetFlag(llk::cXMLBundle* settings, const char* path);

enum class DiscoveryMode { kOff, kOnce, kAuto };

// The interfaces' initial device discovery: Settings/DefaultDeviceDiscovery
// when it reads exactly "Off", "Once" or "Auto"; otherwise Off when bit 0 of
// the mode word is set, else Auto.
DiscoveryMode DefaultDiscovery(llk::cXMLBundle* settings, uint32_t modeWord);

} // namespace gige
