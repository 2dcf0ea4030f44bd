#include "ModuleDescriptions.h"

namespace gige {

namespace {

// Generated from Descriptions/*.xml.
#include "kInterfaceDescriptionXml.inc"
#include "kSystemDescriptionXml.inc"

// The system's description is served with CR LF line ends; its file, like
// every other, has LF only.
std::string WithCrLf(const std::string& text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

} // namespace

const std::string& SystemDescription()
{
    static const std::string text = WithCrLf(kSystemDescriptionXml);
    return text;
}

const std::string& InterfaceDescription()
{
    static const std::string text = kInterfaceDescriptionXml;
    return text;
}

} // namespace gige
