/*
 * Turns the text of a settings document into a checked DOM and then plays it back to a visitor,
 * one module at a time. The constructor does everything that can be done without a visitor: it
 * reads and parses the text, checks the settings block and the module elements, and stands on the
 * first module. NextModule and FirstModule move the shared position mCurrent and refill mModule
 * from it; VisitCurrentModule walks the children of that position. Features and selector groups
 * are checked during the visit, so a format error can still be thrown after the visitor has
 * received earlier values.
 */
#include "SettingsXmlFileDomDeserializer.h"

#include "LrxError.h"
#include "SettingsErrors.h"
#include "SettingsFormat.h"
#include "SettingsLogger.h"
#include "llk/XMLBundle.h"
#include "llk/XmlParsing.h"

#include <tinyxml.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace lrx::FeaturePersistence {

namespace {

// Callers rely on this not returning: they go on to use the pointer or number they have just
// checked without an else branch.
[[noreturn]] void Fail(const std::string& message)
{
    throw LrxError(kSettingsFormatError, message);
}

// Exact, case-sensitive match of the element's tag: "stream" is not "Stream".
bool Named(const TiXmlElement* element, const char* name)
{
    return element->ValueStr() == name;
}

std::string InvalidValue(const char* element)
{
    return std::string("element <") + element + "> invalid value of attribute \"Value\"";
}

// A decimal unsigned 32-bit number from the attribute: leading blanks allowed, text after the
// number ignored. The messages name "Value" whichever attribute is read.
uint32_t ReadNumber(const TiXmlElement* element, const char* attribute, const char* elementName)
{
    const char* text = element->Attribute(attribute);
    if (!text)
        Fail(std::string("element <") + elementName + "> missing required attribute \"Value\"");
    // Signs are handled by hand: "+12" gives 12, while "-1" stops at the minus and is refused
    // instead of becoming a large unsigned number.
    const char* digits = text;
    while (*digits == ' ' || *digits == '\t' || *digits == '\n' || *digits == '\r' || *digits == '\f' ||
           *digits == '\v')
        ++digits;
    if (*digits == '+')
        ++digits;
    if (*digits < '0' || *digits > '9')
        Fail(InvalidValue(elementName));
    // 64 bits leave room for one step past the limit. The value is at most 4294967295 before each
    // digit, so the multiplication cannot overflow. For "4294967296" it goes from 429496729 to
    // 4294967296 with the last digit and is refused there.
    uint64_t value = 0;
    for (; *digits >= '0' && *digits <= '9'; ++digits) {
        value = value * 10 + uint64_t(*digits - '0');
        // A number that does not fit is refused rather than wrapped.
        if (value > std::numeric_limits<uint32_t>::max())
            Fail(InvalidValue(elementName));
    }
    return uint32_t(value);
}

// Base 10, the whole text, a sign and leading blanks allowed; an empty text is 0. Overflow is a
// format error: a value the camera would get wrong is never handed on.
int64_t ReadInt(const char* text, const char* elementName)
{
    if (*text == '\0')
        return 0;
    // strtoll sets errno on overflow but does not clear it on success, so a value left by an
    // earlier call would look like a range error.
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text, &end, 10);
    // Three refusals: no digits at all ("abc"), text after the number ("12a"), and a number
    // outside 64 bits ("9223372036854775808", one above the maximum).
    if (end == text || *end != '\0' || errno == ERANGE)
        Fail(InvalidValue(elementName));
    return value;
}

// A missing attribute and a text that TinyXML does not take as a boolean give the same format
// error, so false is returned just for a text that says so.
bool ReadBool(const TiXmlElement* element, const char* elementName)
{
    bool value = false;
    if (element->QueryBoolAttribute("Value", &value) != TIXML_SUCCESS)
        Fail(InvalidValue(elementName));
    return value;
}

// Reads from the element instead of a text because TinyXML does the conversion; a missing or
// non-numeric "Value" is a format error, not 0.
double ReadDouble(const TiXmlElement* element, const char* elementName)
{
    double value = 0;
    if (element->QueryDoubleAttribute("Value", &value) != TIXML_SUCCESS)
        Fail(InvalidValue(elementName));
    return value;
}

// Maps a type name to its numeric feature type. An unknown name is refused here; whether a known
// type suits the element is left to the caller.
uint32_t ReadTypeName(const char* text)
{
    uint32_t type = 0;
    if (!FeatureTypeFromName(text, &type))
        Fail(std::string("invalid type name: ") + text);
    return type;
}

std::string MissingAttributes(const char* elementName)
{
    return std::string("No all required attributes of element <") + elementName + "> are present";
}

} // namespace

// If a check throws, no reader exists and the parsed document is released with the members. File
// and XML problems leave as FileError, problems of content as LrxError.
SettingsXmlFileDomDeserializer::SettingsXmlFileDomDeserializer(Logging::Logger* logger, const char* filePath)
    : mLogger(logger)
{
    std::string text;
    if (!filePath || llk::ReadXmlText(filePath, &text) != 0)
        throw FileError("could not open file");
    auto document = std::make_unique<TiXmlDocument>();
    bool parsed = false;
    {
        // The guard is held for the parse alone and released before the result is judged.
        llk::tXmlParseGuard parsing;
        parsed = llk::ParseXml(document.get(), text.c_str());
    }
    // Two separate outcomes are checked: the parse helper's own refusal, and below it the errors
    // TinyXML records in the document.
    if (!parsed)
        throw FileError("XML elements nested too deeply or text cut inside a character");
    if (document->Error())
        throw FileError(document->ErrorDesc() ? document->ErrorDesc() : "XML parse error");
    // Validate and FirstModule work on the member, so the document has to be in place first. The
    // element pointers kept later point into it and stay usable as long as it lives.
    mDocument = std::move(document);
    Validate();
    FirstModule();
}

// Defined here, where TiXmlDocument is complete; the header merely declares it, and unique_ptr
// needs the full type to delete it.
SettingsXmlFileDomDeserializer::~SettingsXmlFileDomDeserializer() = default;

// Checks the fixed head of the document: the root, then "SettingsStruct" as its first child
// element. A module placed before the settings is therefore refused.
void SettingsXmlFileDomDeserializer::Validate()
{
    const TiXmlElement* root = mDocument->RootElement();
    if (!root || !Named(root, "ModuleSettings"))
        Fail("root element <ModuleSettings> required");
    const TiXmlElement* settings = root->FirstChildElement();
    if (!settings || !Named(settings, "SettingsStruct"))
        Fail("required <SettingsStruct> missing");
    ValidateSettings(settings);
    // ValidateModules and FirstModule both start from this element, since the modules are its
    // following siblings.
    mSettings = settings;
    ValidateModules();
}

// The three settings may come in any order, but each must appear exactly once.
void SettingsXmlFileDomDeserializer::ValidateSettings(const TiXmlElement* settings)
{
    bool persistType = false, maxIterations = false, loggingLevel = false;
    for (const TiXmlElement* child = settings->FirstChildElement(); child; child = child->NextSiblingElement()) {
        const char* name = child->Value();
        // Points at the flag of the recognised setting, and so serves three uses: null means
        // unknown, the flag itself reveals a duplicate, and its address selects the member to fill
        // below.
        bool* seen = nullptr;
        if (Named(child, "PersistType"))
            seen = &persistType;
        else if (Named(child, "MaxIterations"))
            seen = &maxIterations;
        else if (Named(child, "LoggingLevel"))
            seen = &loggingLevel;
        // An unknown child is tolerated with a warning, so extra settings do not make the document
        // unreadable.
        if (!seen) {
            if (mLogger && mLogger->Enabled(Logging::Logger::kWarning))
                mLogger->Write(Logging::Logger::kWarning, "unexpected element in <%s>: <%s>", "SettingsStruct", name);
            continue;
        }
        if (*seen)
            Fail(std::string("duplicate settings element <") + name + ">");
        *seen = true;
        const uint32_t value = ReadNumber(child, "Value", name);
        if (seen == &persistType) {
            // Persist types 0, 1 and 2 are accepted.
            if (value > 2)
                Fail("");
            mPersistType = value;
        } else if (seen == &maxIterations) {
            mMaxIterations = value;
        } else {
            // Logging levels 0 to 4 are accepted.
            if (value > 4)
                Fail("invalid log level: " + std::to_string(value));
            mLoggingLevel = value;
        }
    }
    if (!persistType || !maxIterations || !loggingLevel)
        Fail("Not all of the required children of <SettingsStruct> are present; required children: <PersistType>, "
             "<MaxIterations> and <LoggingLevel>");
}

// Checks the attributes that NextModule later uses unchecked and gathers the module kinds. Module
// elements with other names are passed over, here and in NextModule alike.
void SettingsXmlFileDomDeserializer::ValidateModules()
{
    // For kinds that may occur once in the whole document: a bit that is already set means a
    // second element of that kind.
    auto addKind = [this](uint32_t bit, const char* name) {
        if (mModuleKinds & bit)
            Fail(std::string("duplicate module element <") + name + ">");
        mModuleKinds |= bit;
    };
    for (const TiXmlElement* module = mSettings->NextSiblingElement(); module; module = module->NextSiblingElement()) {
        if (Named(module, "TransportLayer")) {
            addKind(kModuleTransportLayer, "TransportLayer");
            if (!module->Attribute("Id") || !module->Attribute("Model"))
                Fail("not all required attributes present for <TransportLayer>");
        } else if (Named(module, "Interface")) {
            addKind(kModuleInterface, "Interface");
            if (!module->Attribute("Id"))
                Fail("required attribute not present or invalid for <Interface>");
            if (ReadNumber(module, "Type", "Interface") > 10)
                Fail("Invalid value for interface type");
        } else if (Named(module, "CameraInfo")) {
            if (!module->Attribute("Id") || !module->Attribute("Model"))
                Fail("not all required attributes present for <CameraInfo>");
            // A camera counts by its device children, not by itself: the local and the remote
            // device each have their own bit.
            for (const TiXmlElement* child = module->FirstChildElement(); child; child = child->NextSiblingElement()) {
                if (Named(child, "LocalDevice"))
                    addKind(kModuleLocalDevice, "LocalDevice");
                else if (Named(child, "RemoteDevice"))
                    addKind(kModuleRemoteDevice, "RemoteDevice");
            }
            if (!(mModuleKinds & (kModuleLocalDevice | kModuleRemoteDevice)))
                Fail("<CameraInfo> element does not contain remote or local device info");
        } else if (Named(module, "Stream")) {
            if (!module->Attribute("Id"))
                Fail("Required attribute Id missing from <Stream>");
            // Set directly, without the duplicate check, because a document may hold several
            // streams.
            mModuleKinds |= kModuleStream;
        }
    }
    // A document with settings but no recognised module is refused, so a finished reader has
    // something to visit.
    if (mModuleKinds == 0)
        Fail("no module info provided");
}

void SettingsXmlFileDomDeserializer::NextModule()
{
    // Cleared first, so no id, model or device flag of the previous module survives into the next
    // one or past the end.
    mModule = ModuleData();
    const TiXmlElement* next = mCurrent ? mCurrent->NextSiblingElement() : nullptr;
    for (; next; next = next->NextSiblingElement()) {
        if (Named(next, "TransportLayer")) {
            mModule.kind = ModuleData::kTransportLayer;
            // Attribute returns null when absent, which must not reach a string; ValidateModules
            // has already refused such elements.
            mModule.id = next->Attribute("Id");
            mModule.model = next->Attribute("Model");
        } else if (Named(next, "Interface")) {
            mModule.kind = ModuleData::kInterface;
            mModule.id = next->Attribute("Id");
            mModule.interfaceType = ReadNumber(next, "Type", "Interface");
        } else if (Named(next, "CameraInfo")) {
            mModule.kind = ModuleData::kCamera;
            mModule.id = next->Attribute("Id");
            mModule.model = next->Attribute("Model");
            mModule.hasLocalDevice = (mModuleKinds & kModuleLocalDevice) != 0;
            mModule.hasRemoteDevice = (mModuleKinds & kModuleRemoteDevice) != 0;
        } else if (Named(next, "Stream")) {
            mModule.kind = ModuleData::kStream;
            mModule.id = next->Attribute("Id");
        } else {
            continue;
        }
        break;
    }
    // Null after the last module. Further calls then stay at the end until FirstModule starts
    // over.
    mCurrent = next;
}

void SettingsXmlFileDomDeserializer::FirstModule()
{
    // Stands on the settings element, one before the first candidate, so that NextModule's step to
    // the next sibling also finds the first module.
    mCurrent = mSettings;
    NextModule();
}

void SettingsXmlFileDomDeserializer::VisitChildren(const TiXmlElement* parent, ModuleVisitor* visitor)
{
    for (const TiXmlElement* child = parent->FirstChildElement(); child; child = child->NextSiblingElement())
        VisitContent(child, visitor);
}

// Does not move the position, so the same module can be visited again. The strings given to the
// visitor belong to mModule or the document; those of mModule change with the next move.
void SettingsXmlFileDomDeserializer::VisitCurrentModule(ModuleVisitor* visitor)
{
    if (!mCurrent)
        return;
    switch (mModule.kind) {
    case ModuleData::kTransportLayer:
        visitor->OnTransportLayer(mModule.id.c_str(), mModule.model.c_str());
        break;
    case ModuleData::kInterface:
        visitor->OnInterface(mModule.id.c_str(), mModule.interfaceType);
        break;
    case ModuleData::kStream:
        visitor->OnStream(mModule.id.c_str());
        break;
    case ModuleData::kCamera:
        // One camera can produce two visits, one per device element in document order, each with
        // its own OnModuleEnd. A device the visitor declines is skipped with its contents, and
        // gets no OnModuleEnd.
        for (const TiXmlElement* child = mCurrent->FirstChildElement(); child; child = child->NextSiblingElement()) {
            bool wanted = false;
            if (Named(child, "LocalDevice"))
                wanted = visitor->OnLocalDevice(mModule.id.c_str(), mModule.model.c_str());
            else if (Named(child, "RemoteDevice"))
                wanted = visitor->OnRemoteDevice(mModule.id.c_str(), mModule.model.c_str());
            if (wanted) {
                VisitChildren(child, visitor);
                visitor->OnModuleEnd();
            }
        }
        // The device elements have been walked already; falling through to the common ending would
        // visit the camera's direct children and report another end.
        return;
    case ModuleData::kNone:
        return;
    }
    VisitChildren(mCurrent, visitor);
    visitor->OnModuleEnd();
}

// Handles one child and, through VisitChildren, the groups nested in it. Other element names are
// ignored.
void SettingsXmlFileDomDeserializer::VisitContent(const TiXmlElement* element, ModuleVisitor* visitor)
{
    const char* elementName = element->Value();
    const char* name = element->Attribute("Name");
    const char* typeText = element->Attribute("Type");
    const char* value = element->Attribute("Value");
    if (Named(element, "Feature")) {
        // Checked before the type is looked at; an empty "Value" is present and passes, so a
        // string feature may be empty.
        if (!name || !typeText || !value)
            Fail(MissingAttributes(elementName));
        // Converts before calling the visitor, so a value that cannot be read never reaches it.
        // Enum and string values are passed on as text.
        switch (ReadTypeName(typeText)) {
        case 1: visitor->OnIntFeature(name, ReadInt(value, elementName)); break;
        case 2: visitor->OnFloatFeature(name, ReadDouble(element, elementName)); break;
        case 3: visitor->OnEnumFeature(name, value); break;
        case 4: visitor->OnStringFeature(name, value); break;
        case 5: visitor->OnBoolFeature(name, ReadBool(element, elementName)); break;
        default: Fail(std::string("invalid feature data type: ") + typeText);
        }
    } else if (Named(element, "SelectorGroup")) {
        if (!name || !typeText || !value)
            Fail(MissingAttributes(elementName));
        bool wanted = false;
        if (std::strcmp(typeText, "Enum") == 0)
            wanted = visitor->OnEnumSelectorGroup(name, value);
        else if (std::strcmp(typeText, "Bool") == 0)
            wanted = visitor->OnBoolSelectorGroup(name, ReadBool(element, elementName));
        else if (std::strcmp(typeText, "Int") == 0)
            wanted = visitor->OnIntSelectorGroup(name, ReadInt(value, elementName));
        else
            Fail(std::string("invalid selector data type: ") + typeText);
        // OnSelectorGroupEnd pairs with an accepted group only, which keeps nested groups
        // balanced. The contents of a declined group are neither reported nor checked.
        if (wanted) {
            VisitChildren(element, visitor);
            visitor->OnSelectorGroupEnd();
        }
    } else if (Named(element, "IgnoredFeature")) {
        // "Value" is not required here, since an ignored feature is recorded by name and type
        // alone.
        if (!name || !typeText)
            Fail(MissingAttributes(elementName));
        visitor->OnIgnoredFeature(name, ReadTypeName(typeText));
    }
}

} // namespace lrx::FeaturePersistence
