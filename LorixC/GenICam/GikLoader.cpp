// Loading of register descriptions into a node map: document rewriting (embedded and
// multi-part address formulas become generated IntSwissKnife nodes), node creation by tag, the
// category pass and finalization.
#include "GikBoolNode.h"
#include "GikEnumNode.h"
#include "GikFormulaNodes.h"
#include "GikNumberNodes.h"
#include "GikPort.h"
#include "GikRegister.h"
#include "GikRuntime.h"
#include "GikStringNode.h"
#include "GikStructEntry.h"
#include "GikTypedRegisters.h"
#include "GikXml.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <llk/ObjectList.h>
#include <llk/ObjectMap.h>
#include <llk/String.h>
#include <llk/XMLBundle.h>
#include <llk/XmlParsing.h>
#include <memory>
#include <string>
#include <string_view>
#include <tinyxml.h>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace gik {

namespace {

// Groups and categories nest; a description deeper than this is taken as a cycle.
constexpr uint32_t kMaxNesting = 64;

using tNewNode = pNode* (*)(cRuntime*, TiXmlElement*);

// Wraps the New of each class, which returns its own pointer type, in the one function type the
// table below can hold.
template <class T> pNode* Make(cRuntime* runtime, TiXmlElement* element)
{
    return T::New(runtime, element);
}

struct tNodeKind
{
    const char* tag;
    tNewNode make;
};

// Both tags of a formula pair share one class, which reads the tag again in its Load to choose
// integers or doubles. StructReg is absent because CreateNode handles it before searching this
// table.
const tNodeKind kNodeKinds[] = {
    {"IntReg", Make<cIntRegNode>},
    {"MaskedIntReg", Make<cMaskedIntRegNode>},
    {"StringReg", Make<cStringRegNode>},
    {"FloatReg", Make<cFloatRegNode>},
    {"Integer", Make<cIntegerNode>},
    {"Float", Make<cFloatNode>},
    {"Command", Make<cCommandNode>},
    {"String", Make<cStringNode>},
    {"IntConverter", Make<cConverterNode>},
    {"Converter", Make<cConverterNode>},
    {"IntSwissKnife", Make<cSwissKnifeNode>},
    {"SwissKnife", Make<cSwissKnifeNode>},
    {"Enumeration", Make<cEnumNode>},
    {"Boolean", Make<cBoolNode>},
    {"Register", Make<cMemoryNode>},
    {"Port", Make<cPortNode>},
};

// Elements of real descriptions that the engine does not evaluate; they are passed over.
const char* const kIgnoredTags[] = {"IntKey",         "ConfRom",      "TextDesc", "Node",
                                    "AdvFeatureLock", "SmartFeature", "DcamLock"};

// The elements whose addresses are rewritten before loading. StructReg belongs here although it
// has no entry in kNodeKinds.
const char* const kRegisterTags[] = {"Register",  "IntReg",    "FloatReg",
                                     "StructReg", "StringReg", "MaskedIntReg"};

bool Is(const char* text, const char* word)
{
    // A null text matches nothing, so a missing attribute can be passed in directly.
    return text != nullptr && std::strcmp(text, word) == 0;
}

bool IsRegisterTag(const char* tag)
{
    for (const char* candidate : kRegisterTags) {
        if (Is(tag, candidate))
            return true;
    }
    return false;
}

std::string Trimmed(const char* text)
{
    std::string_view view = text != nullptr ? text : "";
    // The cast matters: std::isspace is undefined for negative values, which a plain char can hold
    // for bytes above 127.
    while (!view.empty() && std::isspace(static_cast<unsigned char>(view.front())))
        view.remove_prefix(1);
    while (!view.empty() && std::isspace(static_cast<unsigned char>(view.back())))
        view.remove_suffix(1);
    return std::string(view);
}

// The group that receives generated nodes: Comment base, or base_2, base_3 ... whichever no
// Group child of the RegisterDescription carries yet.
TiXmlElement MakeGroup(TiXmlElement* description, const char* base)
{
    std::string comment = base;
    // With groups commented base and base_2 present, the first round moves on to base_2, the
    // second to base_3, and the third finds that free.
    for (unsigned long counter = 2;; ++counter) {
        bool taken = false;
        for (TiXmlElement* group = description->FirstChildElement("Group"); group != nullptr && !taken;
             group = group->NextSiblingElement("Group"))
            taken = Is(group->Attribute("Comment"), comment.c_str());
        if (!taken)
            break;
        comment = std::string(base) + "_" + std::to_string(counter);
    }
    TiXmlElement group("Group");
    group.SetAttribute("Comment", comment.c_str());
    return group;
}

// Every register element under the element, into Group elements.
void CollectRegisters(TiXmlElement* element, std::vector<TiXmlElement*>* registers, uint32_t depth)
{
    // Returns quietly; LoadGroup later refuses Groups nested this deep with an error.
    if (depth > kMaxNesting)
        return;
    for (TiXmlElement* child = element->FirstChildElement(); child != nullptr;
         child = child->NextSiblingElement()) {
        if (Is(child->Value(), "Group") || Is(child->Value(), "RegisterDescription"))
            CollectRegisters(child, registers, depth + 1);
        else if (IsRegisterTag(child->Value()))
            registers->push_back(child);
    }
}

TiXmlElement* TextElement(const char* tag, const char* text)
{
    auto* element = new TiXmlElement(tag);
    // LinkEndChild takes ownership of the new text, and the caller must likewise link the returned
    // element into a tree or delete it.
    element->LinkEndChild(new TiXmlText(text));
    return element;
}

// Moves the IntSwissKnife children of registers into a group and names them in pAddress.
uint32_t ExtractEmbeddedSwissKnifes(TiXmlElement* description)
{
    TiXmlElement group = MakeGroup(description, "EmbeddedIntSwissKnifes");
    std::vector<TiXmlElement*> registers;
    CollectRegisters(description, &registers, 0);
    for (TiXmlElement* reg : registers) {
        TiXmlElement* knife = reg->FirstChildElement("IntSwissKnife");
        while (knife != nullptr) {
            // Fetched before the rewrite, because RemoveChild below deletes the knife and its
            // sibling link with it.
            TiXmlElement* next = knife->NextSiblingElement("IntSwissKnife");
            const std::string name = Trimmed(knife->Attribute("Name"));
            // Without a name the pAddress put in its place would have nothing to refer to.
            if (name.empty())
                return kMalformedDescription;
            TiXmlElement address("pAddress");
            address.LinkEndChild(new TiXmlText(name.c_str()));
            // The node takes the trimmed name its register refers to.
            TiXmlNode* moved = group.InsertEndChild(*knife);
            // InsertEndChild stored a copy of the knife in the group. The pAddress goes exactly
            // where the knife stood, so the address parts keep their order, and this must happen
            // while the knife is still there to mark the place.
            if (moved == nullptr || reg->InsertBeforeChild(knife, address) == nullptr)
                return kInsertFailed;
            moved->ToElement()->SetAttribute("Name", name.c_str());
            reg->RemoveChild(knife);
            knife = next;
        }
    }
    // The group was built outside the document and is copied in only when it received something,
    // so a description without embedded formulas stays as it was.
    if (group.FirstChildElement() != nullptr && description->InsertEndChild(group) == nullptr)
        return kInsertFailed;
    return kOK;
}

// A decimal form of an Address text: hexadecimal after 0x or 0X, else decimal digits only.
bool DecimalAddress(const char* text, std::string* decimal)
{
    const std::string trimmed = Trimmed(text);
    uint64_t number = 0;
    // A lone 0x is too short to count as hexadecimal and then fails the decimal digit test at the
    // x.
    const bool hex = trimmed.size() > 2 && trimmed[0] == '0' && (trimmed[1] == 'x' || trimmed[1] == 'X');
    const size_t first = hex ? 2 : 0;
    if (trimmed.size() <= first)
        return false;
    // Checking each character first keeps out signs and inner spaces, whatever ParseUInt64 would
    // make of them.
    for (size_t i = first; i < trimmed.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(trimmed[i]);
        if (!(hex ? std::isxdigit(c) : std::isdigit(c)))
            return false;
    }
    // Brings 0X to 0x before parsing. For example, 0X1F0 with blanks around it is trimmed, becomes
    // 0x1F0 and comes out as 496.
    const std::string normal = hex ? "0x" + trimmed.substr(2) : trimmed;
    if (!llk::cString::ParseUInt64(normal.c_str(), &number))
        return false;
    *decimal = std::to_string(number);
    return true;
}

// Registers with two or more Address/pAddress children get one generated IntSwissKnife that
// adds them up.
uint32_t GenerateAddressSwissKnifes(cRuntime* runtime, TiXmlElement* description)
{
    TiXmlElement group = MakeGroup(description, "AddressSwissKnifes");
    std::vector<TiXmlElement*> registers;
    CollectRegisters(description, &registers, 0);
    for (TiXmlElement* reg : registers) {
        std::vector<TiXmlElement*> parts;
        for (TiXmlElement* child = reg->FirstChildElement(); child != nullptr;
             child = child->NextSiblingElement()) {
            if (Is(child->Value(), "Address") || Is(child->Value(), "pAddress"))
                parts.push_back(child);
        }
        // A single address part needs no sum and is left for the register node to read itself.
        if (parts.size() < 2)
            continue;
        char name[64];
        uint32_t result = runtime->MakeGeneratedName(name, sizeof name);
        if (result != kOK)
            return result;
        TiXmlElement knife("IntSwissKnife");
        knife.SetAttribute("Name", name);
        std::string formula;
        // Counts the pAddress parts alone, as constants go into the formula as numbers and need no
        // variable.
        uint32_t variables = 0;
        for (TiXmlElement* part : parts) {
            std::string term;
            if (Is(part->Value(), "Address")) {
                if (!DecimalAddress(XmlElementText(part), &term))
                    return kMalformedDescription;
            } else {
                char variable[32];
                if ((result = cRuntime::MakeAddressVariableName(variables++, variable, sizeof variable)) !=
                    kOK)
                    return result;
                const char* text = XmlElementText(part);
                TiXmlElement* element = TextElement("pVariable", text != nullptr ? text : "");
                element->SetAttribute("Name", variable);
                knife.LinkEndChild(element);
                term = variable;
            }
            // For the parts Address 0x100, pAddress and Address 8 the formula becomes 256 + v + 8,
            // where v stands for the name made for variable 0, which a pVariable child ties to the
            // node.
            formula += formula.empty() ? term : " + " + term;
        }
        knife.LinkEndChild(TextElement("Formula", formula.c_str()));
        if (group.InsertEndChild(knife) == nullptr)
            return kInsertFailed;
        // Has to be read before the parts are deleted. It follows the last part, so it is no part
        // itself and survives the loop below.
        TiXmlElement* following = parts.back()->NextSiblingElement();
        for (TiXmlElement* part : parts)
            reg->RemoveChild(part);
        TiXmlElement address("pAddress");
        address.LinkEndChild(new TiXmlText(name));
        // The new pAddress takes the place of the last part, or goes to the end of the register
        // when nothing followed.
        if ((following != nullptr ? reg->InsertBeforeChild(following, address)
                                  : reg->InsertEndChild(address)) == nullptr)
            return kInsertFailed;
    }
    if (group.FirstChildElement() != nullptr && description->InsertEndChild(group) == nullptr)
        return kInsertFailed;
    return kOK;
}

// Creates the nodes of one description and then places them in categories. LoadGroup has to finish
// before LoadCategories, which looks the created nodes up by name. The runtime and the XML are
// borrowed and must outlive the loader.
class cLoader
{
public:
    cLoader(cRuntime* runtime, TiXmlElement* description, bool replace)
        : mRuntime(runtime), mDescription(description), mReplace(replace)
    {
    }

    uint32_t LoadGroup(TiXmlElement* group, uint32_t depth);
    // Gives every feature reached from the root category the path of the category that lists it.
    uint32_t LoadCategories(TiXmlElement* root);

private:
    // A category element met by the category pass: whether its walk has ended, and how many
    // levels of categories lie below it.
    struct tCategoryVisit
    {
        // False while the category is still being walked, so meeting it again in that state means
        // a loop.
        bool done;
        // Zero for a category that lists no other category.
        uint32_t height;
    };

    uint32_t CreateNode(TiXmlElement* element);
    uint32_t CreateStruct(TiXmlElement* element);
    uint32_t LoadCategory(TiXmlElement* category, const std::string* parentPath, uint32_t depth, uint32_t* height);
    uint32_t SetPath(pNode* node, const std::string& path);

    cRuntime* mRuntime;
    TiXmlElement* mDescription;
    bool mReplace;
    std::unique_ptr<cXmlNamedElements> mNamed;
    std::unordered_map<const TiXmlElement*, tCategoryVisit> mCategories;
    // Nodes that already have their path; a later listing must not overwrite it.
    std::unordered_set<const pNode*> mPlaced;
};

uint32_t cLoader::LoadGroup(TiXmlElement* group, uint32_t depth)
{
    if (depth > kMaxNesting)
        return kMalformedDescription;
    for (TiXmlElement* child = group->FirstChildElement(); child != nullptr;
         child = child->NextSiblingElement()) {
        uint32_t result = kOK;
        // Groups are opened recursively and leave no node of their own. Categories are skipped
        // because their features may not have been created yet.
        if (Is(child->Value(), "Group"))
            result = LoadGroup(child, depth + 1);
        else if (!Is(child->Value(), "Category"))
            result = CreateNode(child);
        if (result != kOK)
            return result;
    }
    return kOK;
}

uint32_t cLoader::CreateNode(TiXmlElement* element)
{
    // An element with neither attribute is not taken for a node and is passed over without an
    // error.
    if (element->Attribute("Name") == nullptr && element->Attribute("Comment") == nullptr)
        return kOK;
    const char* tag = element->Value();
    // Has to come before the table search, since a tag found in neither place is reported as
    // unsupported and ends the load.
    for (const char* ignored : kIgnoredTags) {
        if (Is(tag, ignored))
            return kOK;
    }
    if (Is(tag, "StructReg"))
        return CreateStruct(element);
    for (const tNodeKind& kind : kNodeKinds) {
        if (!Is(tag, kind.tag))
            continue;
        pNode* node = kind.make(mRuntime, element);
        if (node == nullptr) {
            const char* name = element->Attribute("Name");
            mRuntime->Report("cRuntime - failed to instantiate node '%s' (%s)", name != nullptr ? name : "",
                             tag);
            return kMalformedDescription;
        }
        return mRuntime->AddNode(node, mReplace);
    }
    mRuntime->Report("cRuntime - node type '%s' is unsupported", tag);
    return kMalformedDescription;
}

// Builds one integer register for the whole StructReg and one masked node per StructEntry that
// works on it. The register gets a generated name, so the entries are what the description's own
// names lead to.
uint32_t cLoader::CreateStruct(TiXmlElement* element)
{
    cIntRegNode* reg = cIntRegNode::New(mRuntime, element);
    if (reg == nullptr) {
        const char* name = element->Attribute("Name");
        mRuntime->Report("cRuntime - failed to instantiate node '%s' (%s)", name != nullptr ? name : "",
                         "StructReg");
        return kMalformedDescription;
    }
    char name[cRuntime::kNameBufferSize];
    const char* base = reg->NameText() != nullptr ? reg->NameText() : "";
    uint32_t result = FormatText(name, sizeof name, "$%s", base);
    // Counts up until the name is free: for a base of Status, $Status is tried first, then
    // $Status_2 and $Status_3. A formatting error ends the loop as well.
    for (unsigned long counter = 2; result == kOK && mRuntime->FindNode(name, false) != nullptr; ++counter)
        result = FormatText(name, sizeof name, "$%s_%lu", base, counter);
    if (result != kOK || (result = reg->SetName(name)) != kOK)
        return result;

    // Starts from the register's own two cache flags and adds those of each entry below. One entry
    // that must not be cached thereby makes the shared register uncached for all of them.
    uint32_t flags = reg->Flags() & (pNode::kFlagNoCache | pNode::kFlagWriteAround);
    // The entries in document order, each the next sibling of the one before.
    for (TiXmlElement* child = element->FirstChildElement("StructEntry"); child != nullptr && result == kOK;
         child = child->NextSiblingElement("StructEntry")) {
        const char* entryName = nullptr;
        cMaskedIntNode* entry = cMaskedIntNode::New(mRuntime, element, child, name, &entryName);
        if (entry == nullptr) {
            const char* text = child->Attribute("Name");
            mRuntime->Report("cRuntime - failed to instantiate node '%s' (StructEntry)",
                             text != nullptr ? text : "");
            result = kMalformedDescription;
            break;
        }
        flags |= entry->Flags() & (pNode::kFlagNoCache | pNode::kFlagWriteAround);
        // Ties the entry to the register before the entry is added to the runtime.
        if ((result = entry->AddDependent(reg)) == kOK)
            result = mRuntime->AddNode(entry, true);
    }
    reg->SetFlags(flags);
    if (result != kOK)
        return result;
    // The register goes in after its entries, so Finalize, which works in creation order, meets
    // the entries first.
    return mRuntime->AddNode(reg, mReplace);
}

uint32_t cLoader::SetPath(pNode* node, const std::string& path)
{
    llk::cString* interned = mRuntime->Intern(path.c_str(), false);
    if (interned == nullptr)
        return kNoMemory;
    node->SetCategoryPath(interned);
    return kOK;
}

uint32_t cLoader::LoadCategories(TiXmlElement* root)
{
    // Indexes the elements of the description by name for the walk. All three members are reset so
    // that nothing from an earlier walk counts as visited or placed.
    mNamed = std::make_unique<cXmlNamedElements>(mDescription);
    mCategories.clear();
    mPlaced.clear();
    uint32_t height = 0;
    return LoadCategory(root, nullptr, 0, &height);
}

// Categories may share categories below them (a graph without loops, with far more paths than
// categories), so each is walked once. A node listed by several categories keeps the path of the
// one a walk of every path would reach last: walking the lists from their ends, that is the first
// one reached. A loop, or a chain of categories deeper than kMaxNesting on any path, is refused.
uint32_t cLoader::LoadCategory(TiXmlElement* category, const std::string* parentPath, uint32_t depth,
                               uint32_t* height)
{
    if (depth > kMaxNesting)
        return kMalformedDescription;
    const auto [entry, first] = mCategories.try_emplace(category, tCategoryVisit{false, 0});
    // References into the map stay valid while the walk below adds to it.
    tCategoryVisit& visit = entry->second;
    // A known category is settled without walking it again. One of height 3 first met at depth 10
    // is fine there, but listed again at depth 62 it would reach 65 and is refused.
    if (!first) {
        if (!visit.done || depth + visit.height > kMaxNesting)
            return kMalformedDescription;
        *height = visit.height;
        return kOK;
    }
    const char* own = category->Attribute("Name");
    // Root has no parent path and adds nothing, so a category Size listed by Image under Root gets
    // the path /Image/Size.
    const std::string path = parentPath == nullptr ? std::string() : *parentPath + "/" + (own ? own : "");
    std::vector<TiXmlElement*> listed;
    // The elements are collected first so that they can be visited from the last to the first.
    for (TiXmlElement* feature = category->FirstChildElement("pFeature"); feature != nullptr;
         feature = feature->NextSiblingElement("pFeature"))
        listed.push_back(feature);
    uint32_t below = 0;
    for (auto feature = listed.rbegin(); feature != listed.rend(); ++feature) {
        const char* text = XmlElementText(*feature);
        const char* name = text != nullptr ? text : "";
        TiXmlElement* element = mNamed->Find(name);
        uint32_t result = kOK;
        if (element != nullptr && Is(element->Value(), "Category")) {
            uint32_t inner = 0;
            result = LoadCategory(element, &path, depth + 1, &inner);
            // One level more than the deepest category listed here, kept for the depth test when
            // this category is met again.
            below = std::max(below, inner + 1);
        } else {
            // Nodes are stored under names that carry the prefix, whereas pFeature holds the bare
            // name, so it is qualified before the search.
            const char* qualified = mRuntime->QualifyName(name);
            pNode* node = qualified != nullptr ? mRuntime->FindNode(qualified, false) : nullptr;
            if (node != nullptr) {
                // insert reports true only for a node not seen before, so the first listing
                // reached sets the path.
                if (mPlaced.insert(node).second)
                    result = SetPath(node, path);
            } else if (element == nullptr) {
                // A name with neither node nor element is an error. When the element exists but
                // made no node, as with the ignored tags, the entry is passed over.
                result = kMalformedDescription;
            }
        }
        if (result != kOK)
            return result;
    }
    // Set only once all listed features are done; setting it earlier would let a loop pass for a
    // shared category.
    visit.done = true;
    visit.height = below;
    *height = below;
    return kOK;
}

// Whether the chains of value links from the nodes end (a circle would make every delegated
// question recurse without end). Each node is followed once: chains share their ends.
class cValueChains
{
public:
    bool Ends(pNode* start)
    {
        std::vector<pNode*> path;
        eState found = eState::kEnds;
        for (pNode* node = start;;) {
            const auto known = mStates.find(node);
            // Meeting a node of the current path closes a circle; any other known node passes on
            // the verdict it got in an earlier call.
            if (known != mStates.end()) {
                found = known->second == eState::kOnPath ? eState::kCircles : known->second;
                break;
            }
            auto* linking = dynamic_cast<pValueNode*>(node);
            if (linking == nullptr || linking->LinkedNode() == nullptr)
                break;
            mStates[node] = eState::kOnPath;
            path.push_back(node);
            node = linking->LinkedNode();
        }
        // All nodes on the path share the verdict. After a walk over A, B and C that ends, a later
        // start at B is answered at the first lookup.
        for (pNode* node : path)
            mStates[node] = found;
        return found == eState::kEnds;
    }

private:
    // kOnPath exists only while Ends runs, as each node on the path gets its final state before
    // the return.
    enum class eState { kOnPath, kEnds, kCircles };
    std::unordered_map<const pNode*, eState> mStates;
};

} // namespace

uint32_t cRuntime::Process(TiXmlDocument* document, bool replace)
{
    TiXmlElement* description = document->FirstChildElement("RegisterDescription");
    if (description == nullptr)
        return kMalformedDescription;
    cLoader loader(this, description, replace);
    // Nodes come first, because the category pass at the end gives paths to nodes that must
    // already be in the runtime.
    uint32_t result = loader.LoadGroup(description, 0);
    if (result != kOK)
        return result;
    TiXmlElement* root = XmlFindCategory(description, "Root");
    if (root == nullptr) {
        NoteCause("no Category is named Root");
        return kMalformedDescription;
    }
    return loader.LoadCategories(root);
}

// With fromFile set, text is a path to read; otherwise it is the XML itself. The document lives
// only for this call, so nodes must take what they need from it while they load.
uint32_t cRuntime::Load(const char* text, bool fromFile, const char* prefix, bool replace)
{
    if (text == nullptr)
        return kMalformedDescription;
    std::string fileText;
    if (fromFile && llk::ReadXmlText(text, &fileText) != llk::kOK) {
        Report("cRuntime - failed to parse document (%s)", "cannot read the file");
        return kMalformedDescription;
    }
    TiXmlDocument document;
    bool parsed = false;
    {
        // The guard is confined to this block, so it is gone before the rewriting and node
        // creation begin.
        llk::tXmlParseGuard parsing;
        parsed = llk::ParseXml(&document, fromFile ? fileText.c_str() : text);
    }
    // A false return stands for nesting that is too deep. Ordinary syntax errors leave it true and
    // show up in document.Error() below.
    if (!parsed) {
        Report("cRuntime - failed to parse document (%s)", "nested too deeply");
        return kMalformedDescription;
    }
    if (document.Error()) {
        // The cause is noted before the report that it belongs to.
        NoteCause("at line %d, column %d", document.ErrorRow(), document.ErrorCol());
        Report("cRuntime - failed to parse document (%s)", document.ErrorDesc());
        return kMalformedDescription;
    }
    uint32_t result = kOK;
    TiXmlElement* description = document.FirstChildElement("RegisterDescription");
    // A document without this element skips the rewriting and is refused by Process.
    if (description != nullptr) {
        // The order matters: the first step turns embedded formulas into pAddress children, which
        // the second then counts as address parts. A register with one Address and one embedded
        // IntSwissKnife thus ends up with a generated sum.
        if ((result = ExtractEmbeddedSwissKnifes(description)) == kOK)
            result = GenerateAddressSwissKnifes(this, description);
        if (result != kOK) {
            Report("cRuntime - failed to parse document (%s)", "rewriting failed");
            return result;
        }
        // The hook gets the description after rewriting and before any node exists, and can stop
        // the load with its own error code.
        if (mLoadHook != nullptr && (result = mLoadHook(this, description, mLoadHookContext)) != kOK)
            return result;
    }
    // Set before Process, because names are qualified with the prefix while nodes are created and
    // features looked up.
    if ((result = SetNamePrefix(prefix)) != kOK)
        return result;
    result = Process(&document, replace);
    if (result != kOK)
        Report("cRuntime - failed to process document (%d)", int(result));
    // Cleared after success and failure alike, so that the prefix does not carry over to the next
    // load.
    SetNamePrefix(nullptr);
    return result;
}

uint32_t cRuntime::Finalize()
{
    if (mFinalized)
        return kOK;
    // Taken once and used for all loops below, which rely on the node list not growing in the
    // meantime.
    const uint32_t count = mNodes->Count();
    for (uint32_t i = 0; i < count; ++i) {
        auto* node = static_cast<pNode*>(mNodes->ObjectAt(i, nullptr));
        // All links have to be resolved before the circle check, which follows them from node to
        // node.
        uint32_t result = node->Finalize(this);
        if (result != kOK) {
            Report("cRuntime - failed to finalize node '%s'",
                   node->NameText() != nullptr ? node->NameText() : "");
            return result;
        }
    }
    cValueChains chains;
    for (uint32_t i = 0; i < count; ++i) {
        auto* node = static_cast<pNode*>(mNodes->ObjectAt(i, nullptr));
        // Must precede the IsImplemented and GetAccessMode calls further down, which may pass the
        // question along value links.
        if (!chains.Ends(node)) {
            NoteCause("its value links lead round in a circle");
            Report("cRuntime - failed to finalize node '%s'",
                   node->NameText() != nullptr ? node->NameText() : "");
            return kMalformedDescription;
        }
    }
    // Whether a node is implemented may depend on the marks of the nodes before it: they are
    // chosen and marked in creation order. They then go into the list in name order, each after
    // the last, so that the sorted list is walked once and not once per feature; equal names keep
    // their creation order.
    std::vector<pNode*> features;
    for (uint32_t i = 0; i < count; ++i) {
        auto* node = static_cast<pNode*>(mNodes->ObjectAt(i, nullptr));
        // A feature has to be listed in a category that Root reaches; nodes without a path remain
        // usable by other nodes but do not enter the feature list.
        if (node->IsExcluded() || node->GetCategoryPath() == nullptr || !node->IsImplemented(this))
            continue;
        features.push_back(node);
        node->SetReferenced(true);
    }
    SortByName(&features);
    for (pNode* node : features) {
        if (AddFeature(node) != kOK) {
            node->SetReferenced(false);
            return kNoMemory;
        }
    }
    for (uint32_t i = 0; i < count; ++i) {
        auto* node = static_cast<pNode*>(mNodes->ObjectAt(i, nullptr));
        // Worked out once here and stored in the node. For a cMaskedIntNode the result replaces
        // all flags, for the others just the access bits.
        const uint32_t access = node->GetAccessMode();
        if (dynamic_cast<cMaskedIntNode*>(node) != nullptr)
            node->SetFlags(access);
        else
            node->SetAccessBits(access);
    }
    // Set at the very end, so a call after a failed one starts again from the first node.
    mFinalized = true;
    return kOK;
}

} // namespace gik
