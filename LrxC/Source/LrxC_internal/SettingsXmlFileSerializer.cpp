/*
 * Builds a settings document as a tree of TinyXML elements. The open elements, from the root to
 * the innermost, are kept in mStack, and each call is checked against that path before the tree
 * changes. Begin calls link a child under the top and push it, End calls pop it, and Write calls
 * link children without pushing them. The order is BeginDocument, WriteSettings once, any number
 * of modules one after another, then EndDocument. A call out of this order throws
 * InvalidCallSequenceError.
 */
#include "SettingsXmlFileSerializer.h"

#include "SettingsErrors.h"
#include "SettingsFormat.h"
#include "llk/FileWriting.h"

#include <tinyxml.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace lrx::FeaturePersistence {

namespace {

const char* const kRoot = "ModuleSettings";
// Elements that may directly hold features and selector groups. CameraInfo is absent, so a
// camera's features go into the LocalDevice or RemoteDevice below it, and the root takes none
// either.
const char* const kContentParents[] = {"SelectorGroup", "TransportLayer", "Interface", "LocalDevice", "RemoteDevice",
                                       "Stream"};

// Turns null into an empty string, since building a std::string from null is undefined.
const char* Text(const char* text)
{
    return text ? text : "";
}

std::string NotAllowed(const char* name)
{
    return std::string("Element <") + name + "> not allowed in the current context";
}

std::string Decimal(int64_t value)
{
    // The longest value, -9223372036854775808, takes 20 characters and the terminator.
    char text[32];
    std::snprintf(text, sizeof text, "%" PRId64, value);
    return text;
}

std::string FloatText(double value)
{
    char text[64];
    // Keeps at most seven significant digits and drops trailing zeros: 0.5 gives "0.5", 1234567.89
    // gives "1234568" and 12345678 gives "1.234568e+07".
    std::snprintf(text, sizeof text, "%.7g", value);
    return text;
}

void AddValueElement(TiXmlElement* parent, const char* name, const char* description, uint32_t value)
{
    auto* element = new TiXmlElement(name);
    // The parent owns the element from here on and deletes it with the tree; the raw pointer stays
    // usable for setting attributes.
    parent->LinkEndChild(element);
    element->SetAttribute("Description", description);
    element->SetAttribute("Value", std::to_string(value).c_str());
}

} // namespace

SettingsXmlFileSerializer::SettingsXmlFileSerializer(Logging::Logger* logger, const char* filePath)
    : SettingsSerializer(logger), mPath(Text(filePath))
{
}

// Defined here because the header only forward-declares TiXmlDocument, and deleting it through the
// unique_ptr needs the complete type.
SettingsXmlFileSerializer::~SettingsXmlFileSerializer() = default;

void SettingsXmlFileSerializer::RequireOpen(std::initializer_list<const char*> inner, const std::string& failure) const
{
    // One more than `inner` for the root: {"CameraInfo", "LocalDevice"} needs a stack of exactly
    // three. The size is checked first, so the indexing below stays in range.
    bool matches = mDocument && mStack.size() == inner.size() + 1;
    size_t level = 1;
    for (const char* name : inner) {
        if (!matches)
            break;
        // Level 0 is the root and is skipped, so comparison starts at mStack[1].
        matches = mStack[level++]->ValueStr() == name;
    }
    if (!matches)
        throw InvalidCallSequenceError(failure);
}

// Looks at the innermost element only, whatever its depth, which lets selector groups nest in one
// another.
bool SettingsXmlFileSerializer::TopIsContent() const
{
    if (!mDocument || mStack.empty())
        return false;
    for (const char* name : kContentParents) {
        if (mStack.back()->ValueStr() == name)
            return true;
    }
    return false;
}

// Callers must have checked that the stack is not empty. The stack only borrows the pointer; the
// document owns the element.
TiXmlElement* SettingsXmlFileSerializer::Open(const char* name)
{
    auto* element = new TiXmlElement(name);
    mStack.back()->LinkEndChild(element);
    mStack.push_back(element);
    return element;
}

// The whole path must match, not just the top: with a selector group still open inside a Stream
// the stack holds three elements instead of two, and closing the Stream throws.
void SettingsXmlFileSerializer::Close(std::initializer_list<const char*> inner, const char* name)
{
    RequireOpen(inner, std::string("Element was not opened: <") + name + ">");
    mStack.pop_back();
}

void SettingsXmlFileSerializer::BeginDocument()
{
    if (mDocument)
        throw InvalidCallSequenceError("document already started");
    // Kept in a local until the tree is complete, so an allocation that throws on the way leaves
    // mDocument null and the document not started.
    auto document = std::make_unique<TiXmlDocument>();
    document->LinkEndChild(new TiXmlDeclaration("1.0", "UTF-8", "yes"));
    auto* root = new TiXmlElement(kRoot);
    document->LinkEndChild(root);
    mStack.assign(1, root);
    // Reset for each document, because one serializer can begin another after EndDocument.
    mSettingsWritten = false;
    mDocument = std::move(document);
}

void SettingsXmlFileSerializer::WriteSettings(const LrxFeaturePersistSettings& settings)
{
    // A stack of one means that just the root is open, so the settings become its direct child.
    if (!mDocument || mSettingsWritten || mStack.size() != 1)
        throw InvalidCallSequenceError("cannot insert settings in current context");
    // Refused before anything is linked, so the document is unchanged after this error.
    if (settings.persistType > 2)
        throw std::runtime_error("invalid persist type");
    auto* element = new TiXmlElement("SettingsStruct");
    mStack.back()->LinkEndChild(element);
    AddValueElement(element, "PersistType", PersistTypeDescription(settings.persistType), settings.persistType);
    AddValueElement(element, "MaxIterations", kMaxIterationsDescription, settings.maxIterations);
    AddValueElement(element, "LoggingLevel", LoggingLevelDescription(settings.loggingLevel), settings.loggingLevel);
    mSettingsWritten = true;
}

// Modules are direct children of the root and never nest: the previous one must be closed before
// the next begins.
void SettingsXmlFileSerializer::BeginModule(const char* name)
{
    if (!mDocument || !mSettingsWritten || mStack.size() != 1)
        throw InvalidCallSequenceError(NotAllowed(name));
    Open(name);
}

void SettingsXmlFileSerializer::BeginTransportLayer(const LrxTransportLayerInfo& info)
{
    BeginModule("TransportLayer");
    // BeginModule has left the new element on top of the stack, so the attributes go to it.
    mStack.back()->SetAttribute("Id", Text(info.idString));
    mStack.back()->SetAttribute("Model", Text(info.modelName));
}

void SettingsXmlFileSerializer::EndTransportLayer()
{
    Close({"TransportLayer"}, "TransportLayer");
}

void SettingsXmlFileSerializer::BeginInterface(const LrxInterfaceInfo& info)
{
    BeginModule("Interface");
    mStack.back()->SetAttribute("Id", Text(info.idString));
    mStack.back()->SetAttribute("Type", std::to_string(info.interfaceType).c_str());
}

void SettingsXmlFileSerializer::EndInterface()
{
    Close({"Interface"}, "Interface");
}

void SettingsXmlFileSerializer::BeginCameraInfo(const LrxCameraInfo& info)
{
    BeginModule("CameraInfo");
    mStack.back()->SetAttribute("Id", Text(info.idString));
    mStack.back()->SetAttribute("Model", Text(info.modelName));
}

void SettingsXmlFileSerializer::EndCameraInfo()
{
    Close({"CameraInfo"}, "CameraInfo");
}

void SettingsXmlFileSerializer::BeginLocalDevice()
{
    if (!mSettingsWritten)
        throw InvalidCallSequenceError(NotAllowed("LocalDevice"));
    RequireOpen({"CameraInfo"}, NotAllowed("LocalDevice"));
    Open("LocalDevice");
}

void SettingsXmlFileSerializer::EndLocalDevice()
{
    // Pops the device only. CameraInfo is on top again, ready for another device or for
    // EndCameraInfo.
    Close({"CameraInfo", "LocalDevice"}, "LocalDevice");
}

void SettingsXmlFileSerializer::BeginRemoteDevice()
{
    if (!mSettingsWritten)
        throw InvalidCallSequenceError(NotAllowed("RemoteDevice"));
    RequireOpen({"CameraInfo"}, NotAllowed("RemoteDevice"));
    Open("RemoteDevice");
}

void SettingsXmlFileSerializer::EndRemoteDevice()
{
    Close({"CameraInfo", "RemoteDevice"}, "RemoteDevice");
}

void SettingsXmlFileSerializer::BeginStream(const char* id)
{
    BeginModule("Stream");
    mStack.back()->SetAttribute("Id", Text(id));
}

void SettingsXmlFileSerializer::EndStream()
{
    Close({"Stream"}, "Stream");
}

// `type` comes from the literals of the five typed methods below and is never null, unlike `name`,
// which goes through Text.
void SettingsXmlFileSerializer::BeginSelectorGroup(const char* name, const char* type, const std::string& value)
{
    if (!TopIsContent())
        throw InvalidCallSequenceError(NotAllowed("SelectorGroup"));
    TiXmlElement* group = Open("SelectorGroup");
    group->SetAttribute("Name", Text(name));
    group->SetAttribute("Type", type);
    group->SetAttribute("Value", value.c_str());
}

void SettingsXmlFileSerializer::BeginEnumSelectorGroup(const char* name, const char* entry)
{
    BeginSelectorGroup(name, "Enum", Text(entry));
}

void SettingsXmlFileSerializer::BeginIntSelectorGroup(const char* name, int64_t value)
{
    BeginSelectorGroup(name, "Int", Decimal(value));
}

void SettingsXmlFileSerializer::BeginFloatSelectorGroup(const char* name, double value)
{
    BeginSelectorGroup(name, "Float", FloatText(value));
}

void SettingsXmlFileSerializer::BeginStringSelectorGroup(const char* name, const char* value)
{
    BeginSelectorGroup(name, "String", Text(value));
}

void SettingsXmlFileSerializer::BeginBoolSelectorGroup(const char* name, bool value)
{
    BeginSelectorGroup(name, "Bool", value ? "1" : "0");
}

void SettingsXmlFileSerializer::EndSelectorGroup()
{
    // Groups can sit at any depth under several parents, so there is no fixed path to give Close;
    // the innermost element alone is checked, and groups end in reverse order of their start.
    if (!mDocument || mStack.empty() || mStack.back()->ValueStr() != "SelectorGroup")
        throw InvalidCallSequenceError("No corresponding start sequence available");
    mStack.pop_back();
}

// The element is not pushed: a feature has no children and needs no End call, and the next one
// becomes its sibling.
void SettingsXmlFileSerializer::WriteFeature(const char* name, const std::string& value, const char* type)
{
    if (!TopIsContent())
        throw InvalidCallSequenceError("Cannot insert <Feature> in current context");
    auto* element = new TiXmlElement("Feature");
    mStack.back()->LinkEndChild(element);
    element->SetAttribute("Name", Text(name));
    element->SetAttribute("Value", value.c_str());
    element->SetAttribute("Type", type);
}

void SettingsXmlFileSerializer::WriteIntFeature(const char* name, int64_t value)
{
    WriteFeature(name, Decimal(value), "Int");
}

void SettingsXmlFileSerializer::WriteBoolFeature(const char* name, bool value)
{
    WriteFeature(name, value ? "1" : "0", "Bool");
}

void SettingsXmlFileSerializer::WriteFloatFeature(const char* name, double value)
{
    WriteFeature(name, FloatText(value), "Float");
}

void SettingsXmlFileSerializer::WriteEnumFeature(const char* name, const char* entry)
{
    WriteFeature(name, Text(entry), "Enum");
}

void SettingsXmlFileSerializer::WriteStringFeature(const char* name, const char* value)
{
    WriteFeature(name, Text(value), "String");
}

void SettingsXmlFileSerializer::WriteIgnoredFeatures(const LrxFeatureInfo* const* begin,
                                                     const LrxFeatureInfo* const* end)
{
    // Only a module element itself, never a selector group, takes the ignored features.
    if (!TopIsContent() || mStack.back()->ValueStr() == "SelectorGroup")
        throw InvalidCallSequenceError("ignored features can only be inserted as child of a module element");
    // `end` is one past the last entry, and an empty range adds nothing. Each entry is
    // dereferenced, so none may be null.
    for (auto it = begin; it != end; ++it) {
        auto* element = new TiXmlElement("IgnoredFeature");
        mStack.back()->LinkEndChild(element);
        element->SetAttribute("Name", Text((*it)->name));
        element->SetAttribute("Type", FeatureTypeName((*it)->dataType));
    }
}

void SettingsXmlFileSerializer::EndDocument()
{
    if (!mDocument)
        throw InvalidCallSequenceError("document not started");
    if (!mSettingsWritten)
        throw InvalidCallSequenceError("settings not written, but required");
    // Only the root may be left open; the message names the innermost open element, the first that
    // has to be closed.
    if (mStack.size() > 1)
        throw InvalidCallSequenceError("element not properly closed: " + mStack.back()->ValueStr());
    // Holds the whole text in memory and must outlive the write, which reads from its buffer.
    TiXmlPrinter printer;
    mDocument->Accept(&printer);
    // Through a temporary file renamed over the old one where that keeps the file what it was: a
    // write that fails half way leaves the earlier file whole, and a link or anything but a regular
    // file is never written through.
    if (llk::ReplaceFile(mPath.c_str(), printer.CStr(), printer.Size()) != 0)
        throw FileError("Error Writing file " + mPath + ": " + std::strerror(errno));
    // Reached only after a successful write. When the write throws, document and stack are kept,
    // so EndDocument can be called again. The stack is emptied along with the document because its
    // pointers lead into that tree.
    mStack.clear();
    mDocument.reset();
}

} // namespace lrx::FeaturePersistence
