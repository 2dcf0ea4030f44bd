/*
 * Keeps a TinyXML document in memory and reads or writes element texts and attributes as typed
 * values, addressed by slash-separated paths. Getters find the element and parse its text; setters
 * turn the value into text and pass it to Store, which creates missing elements. Load and Clear
 * swap in a new document only once it is complete. The optional mutex is taken by the getters,
 * Store, Load, Save, Clear, HasKey and Remove, while Find, Make, Text and Attribute rely on their
 * caller to hold it.
 */
#include "llk/XMLBundle.h"

#include "llk/FileAccess.h"
#include "llk/FileWriting.h"
#include "llk/Mutex.h"
#include "llk/Runtime.h"
#include "llk/String.h"
#include "llk/XmlParsing.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <string>
#include <sys/stat.h>
#include <tinyxml.h>
#include <unistd.h>

namespace llk {
namespace {

// 64 MiB, or 67,108,864 bytes; a file of exactly this size is still accepted.
constexpr off_t kMaxFileSize = 64 << 20;
// Enough for any "%lf" of a double (309 digits, sign, point and six decimals).
constexpr size_t kNumberTextSize = 384;

// Holds the bundle's lock, when it has one, for the length of a scope.
class tBundleGuard
{
public:
    explicit tBundleGuard(cMutex* lock) : mLock(lock)
    {
        if (mLock)
            mLock->Lock();
    }
    ~tBundleGuard()
    {
        if (mLock)
            mLock->Unlock();
    }
    // A copied guard would unlock the mutex a second time.
    tBundleGuard(const tBundleGuard&) = delete;
    tBundleGuard& operator=(const tBundleGuard&) = delete;

private:
    cMutex* mLock;
};

// Gives a document that holds nothing but the XML declaration, or null when memory runs out. Once
// linked, the declaration belongs to the document and is deleted with it.
TiXmlDocument* NewDocument()
{
    auto* document = new (std::nothrow) TiXmlDocument();
    if (!document)
        return nullptr;
    auto* declaration = new (std::nothrow) TiXmlDeclaration("1.0", "", "yes");
    if (!declaration) {
        delete document;
        return nullptr;
    }
    document->LinkEndChild(declaration);
    return document;
}

// Reads the whole file with line ends normalised to '\n' as TinyXML's own loader does.
uint32_t ReadDocumentText(const char* path, std::string* text)
{
    const int descriptor = open(path, O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return kCannotOpen;
    struct stat status;
    // Only regular files pass: a directory is refused here, and so is a pipe or device, whose
    // reported size says nothing about how much would be read.
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size > kMaxFileSize) {
        close(descriptor);
        return kCannotOpen;
    }
    std::string raw;
    char chunk[16384];
    uint32_t result = kOK;
    for (;;) {
        const ssize_t got = read(descriptor, chunk, sizeof chunk);
        if (got == 0)
            break;
        // A signal can interrupt the read before any data arrives; that is no failure, so it is
        // tried again.
        if (got < 0 && errno == EINTR)
            continue;
        // The size is checked again while reading, because the file may have grown since fstat.
        if (got < 0 || raw.size() + static_cast<size_t>(got) > static_cast<size_t>(kMaxFileSize)) {
            result = kCannotOpen;
            break;
        }
        raw.append(chunk, static_cast<size_t>(got));
    }
    close(descriptor);
    if (result != kOK)
        return result;
    text->clear();
    text->reserve(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
        // Both "\r\n" and a lone "\r" become one "\n": "a\r\nb\rc" turns into "a\nb\nc".
        if (raw[i] == '\r') {
            text->push_back('\n');
            if (i + 1 < raw.size() && raw[i + 1] == '\n')
                ++i;
        } else {
            text->push_back(raw[i]);
        }
    }
    return kOK;
}

// The segment that starts at the cursor; false for an empty or overlong one. The
// cursor moves past the segment's '/'; `last` tells whether the path ends there.
bool NextSegment(const char*& cursor, std::string* segment, bool* last)
{
    // "a/b/" gives "a" with last false, then "b" with last true, since one trailing slash is
    // allowed. "a//b" fails at its second segment and "/a" at its first, both being empty.
    const char* slash = std::strchr(cursor, '/');
    const size_t length = slash ? static_cast<size_t>(slash - cursor) : std::strlen(cursor);
    if (length == 0 || length > cXMLBundle::kMaxSegment)
        return false;
    segment->assign(cursor, length);
    *last = !slash || slash[1] == '\0';
    cursor = slash ? slash + 1 : cursor + length;
    return true;
}

// Accepts just these four spellings; "TRUE" or "1" is refused and the value stays unwritten.
bool ParseBool(const char* text, bool* value)
{
    if (std::strcmp(text, "True") == 0 || std::strcmp(text, "true") == 0) {
        *value = true;
        return true;
    }
    if (std::strcmp(text, "False") == 0 || std::strcmp(text, "false") == 0) {
        *value = false;
        return true;
    }
    return false;
}

bool ParseString(const char* text, cString** value)
{
    cString* string = cString::New(text);
    if (!string)
        return false;
    *value = string;
    return true;
}

const char* BoolText(bool value)
{
    return value ? "True" : "False";
}

} // namespace

cXMLBundle* cXMLBundle::New(const char* path, cMutex* lock)
{
    return tFactory::Make<cXMLBundle>([&](cXMLBundle* bundle) { return bundle->InitWithFile(path, lock); });
}

cXMLBundle* cXMLBundle::NewEmpty(cMutex* lock)
{
    return tFactory::Make<cXMLBundle>([&](cXMLBundle* bundle) { return bundle->Init(lock); });
}

uint32_t cXMLBundle::Init(cMutex* lock)
{
    // The bundle holds its own reference to the mutex until its destructor lets it go.
    mLock = Retained(lock);
    mDocument = NewDocument();
    return mDocument ? kOK : kNoMemory;
}

uint32_t cXMLBundle::InitWithFile(const char* path, cMutex* lock)
{
    // Init comes first because Load takes the lock that Init stores, and replaces the empty
    // document that Init creates.
    const uint32_t result = Init(lock);
    return result != kOK ? result : Load(path);
}

cXMLBundle::~cXMLBundle()
{
    delete mDocument;
    mDocument = nullptr;
    ReleaseField(mLock);
}

uint32_t ReadXmlText(const char* path, std::string* text)
{
    return path && ReadDocumentText(path, text) == kOK ? kOK : kCannotOpen;
}

uint32_t cXMLBundle::Load(const char* path)
{
    tBundleGuard guard(mLock);
    // A missing file is kNotFound, while one that exists but cannot be read or parsed is
    // kCannotOpen; LoadPath builds its own codes on this difference.
    if (!path || !FileExists(path))
        return kNotFound;
    std::string text;
    if (ReadXmlText(path, &text) != kOK)
        return kCannotOpen;
    try {
        auto* document = new TiXmlDocument(path);
        bool parsed = false;
        {
            tXmlParseGuard parsing;
            parsed = ParseXml(document, text.c_str());
        }
        // On a parse failure only the new document is dropped; the bundle keeps the content it
        // had.
        if (!parsed || document->Error()) {
            delete document;
            return kCannotOpen;
        }
        // Element and text pointers taken from the old document are invalid from here on.
        delete mDocument;
        mDocument = document;
        return kOK;
    } catch (const std::bad_alloc&) {
        return kCannotOpen;
    }
}

#ifdef LLK_LRXC_VARIANT
uint32_t cXMLBundle::LoadPath(const char* path)
{
    if (!path)
        return kInvalidArgument;
    bool exists = false;
    if (PathExists(path, &exists) != kOK || !exists)
        return kNotFound;
    // Whatever Load reports besides success and a missing file becomes kUnreadableDocument.
    switch (Load(path)) {
    case kOK: return kOK;
    case kNotFound: return kNotFound;
    default: return kUnreadableDocument;
    }
}

uint32_t cXMLBundle::LoadPath(const char* path, size_t length)
{
    if (!path)
        return kInvalidArgument;
    try {
        // The copy adds the terminating zero that a pointer with a length need not have, and it
        // lives until the inner call returns.
        return LoadPath(std::string(path, length).c_str());
    } catch (const std::bad_alloc&) {
        return kNoMemory;
    }
}

cXMLBundle* cXMLBundle::NewFromPath(const char* path, cMutex* lock)
{
    uint32_t code;
    return NewFromPathWithError(path, &code, lock);
}

cXMLBundle* cXMLBundle::NewFromPathWithError(const char* path, uint32_t* code, cMutex* lock)
{
    // This value stands if Make fails before it runs the lambda, so the code is set on that path
    // too.
    uint32_t result = kNoMemory;
    cXMLBundle* bundle = tFactory::Make<cXMLBundle>([&](cXMLBundle* b) {
        result = b->Init(lock);
        if (result == kOK)
            result = b->LoadPath(path);
        return result;
    });
    if (code)
        *code = result;
    return bundle;
}

cXMLBundle* cXMLBundle::NewFromPathWithError(const char* path, size_t length, uint32_t* code, cMutex* lock)
{
    try {
        // A null path is passed on as null, because building a std::string from it would be
        // undefined; LoadPath then answers kInvalidArgument.
        return NewFromPathWithError(path ? std::string(path, length).c_str() : nullptr, code, lock);
    } catch (const std::bad_alloc&) {
        if (code)
            *code = kNoMemory;
        return nullptr;
    }
}

// Takes the bundle's lock for the whole life of the iterator, not per step, so that other threads
// using that lock cannot change the elements between calls to Next. A null bundle or path gives an
// iterator that is at its end from the start.
cXMLBundle::cElements::cElements(cXMLBundle* bundle, const char* path) : mLock(bundle ? bundle->mLock : nullptr)
{
    if (mLock)
        mLock->Lock();
    if (!bundle || !path)
        return;
    // For "list/item" the name is "item": the walk starts at the first such element under "list",
    // and Next goes on to siblings of that name only, passing over others.
    const char* slash = std::strrchr(path, '/');
    mName = slash ? slash + 1 : path;
    mCurrent = bundle->Find(path);
}

cXMLBundle::cElements::~cElements()
{
    if (mLock)
        mLock->Unlock();
}

void cXMLBundle::cElements::Next()
{
    if (mCurrent)
        mCurrent = mCurrent->NextSiblingElement(mName.c_str());
}

const char* cXMLBundle::cElements::Attribute(const char* name) const
{
    return mCurrent && name ? mCurrent->Attribute(name) : nullptr;
}

// Spellings differ from ParseBool: "1", "0", "true" and "false" count here, "True" does not. A
// missing attribute gives kNotFound and any other text kInvalidArgument; in both cases the value
// is left alone.
uint32_t cXMLBundle::cElements::GetBoolAttribute(bool* value, const char* name) const
{
    const char* text = Attribute(name);
    if (!text)
        return kNotFound;
    if (std::strcmp(text, "1") == 0 || std::strcmp(text, "true") == 0)
        *value = true;
    else if (std::strcmp(text, "0") == 0 || std::strcmp(text, "false") == 0)
        *value = false;
    else
        return kInvalidArgument;
    return kOK;
}

const char* cXMLBundle::cElements::Text() const
{
    return mCurrent ? mCurrent->GetText() : nullptr;
}

uint32_t cXMLBundle::cElements::GetUnsigned(uint32_t* value) const
{
    const char* text = Text();
    if (!text)
        return kNotFound;
    // strtoul reports overflow through errno but does not clear it on success, so an older ERANGE
    // would look like a failure of this call.
    errno = 0;
    char* end = nullptr;
    const unsigned long read = std::strtoul(text, &end, 10);
    // An end still at the start means no digits were found. The last test matters where unsigned
    // long has 64 bits: 4294967296 fits there but not in the result.
    if (end == text || errno == ERANGE || read > 0xFFFFFFFFul)
        return kInvalidArgument;
    *value = static_cast<uint32_t>(read);
    return kOK;
}
#endif

uint32_t cXMLBundle::Save(const char* path)
{
    tBundleGuard guard(mLock);
    try {
        // The whole document is printed to memory first, so running out of memory while printing
        // leaves the file on disk untouched.
        TiXmlPrinter printer;
        mDocument->Accept(&printer);
        return ReplaceFile(path, printer.CStr(), printer.Size()) == kOK ? kOK : kCannotOpen;
    } catch (const std::bad_alloc&) {
        return kCannotOpen;
    }
}

uint32_t cXMLBundle::Clear()
{
    tBundleGuard guard(mLock);
    // Built before the old document is deleted, so a failure for lack of memory leaves the content
    // in place.
    TiXmlDocument* document = NewDocument();
    if (!document)
        return kNoMemory;
    delete mDocument;
    mDocument = document;
    return kOK;
}

// Follows the first child of each name and never backtracks: if a document has two "b" elements
// under "a" and only the second holds "c", then "a/b/c" is not found.
TiXmlElement* cXMLBundle::Find(const char* path) const
{
    if (!path)
        return nullptr;
    TiXmlNode* node = mDocument;
    std::string segment;
    bool last = false;
    while (NextSegment(path, &segment, &last)) {
        TiXmlElement* child = node->FirstChildElement(segment.c_str());
        if (!child || last)
            return child;
        node = child;
    }
    return nullptr;
}

// Returns the element at the path, adding what is missing: with only "a" present, "a/b/c" creates
// "b" and "c". The document owns the new elements. Null means a refused path or a second root.
TiXmlElement* cXMLBundle::Make(const char* path)
{
    if (!path)
        return nullptr;
    std::string segment;
    bool last = false;
    // Check every segment first, so that a refused path leaves no elements behind.
    for (const char* cursor = path; !last;)
        if (!NextSegment(cursor, &segment, &last))
            return nullptr;
    TiXmlNode* node = mDocument;
    last = false;
    while (NextSegment(path, &segment, &last)) {
        TiXmlElement* child = node->FirstChildElement(segment.c_str());
        if (!child) {
            // A second root element would make the document unreadable.
            if (node == mDocument && mDocument->RootElement())
                return nullptr;
            // Plain new throws std::bad_alloc when memory runs out; Store catches it.
            child = new TiXmlElement(segment.c_str());
            node->LinkEndChild(child);
        }
        if (last)
            return child;
        node = child;
    }
    return nullptr;
}

// The result points into the document, so it holds only until the element changes or the document
// is replaced. TinyXML gives null for an element whose first child is not text, just as for a
// missing one here.
const char* cXMLBundle::Text(const char* path) const
{
    const TiXmlElement* element = Find(path);
    return element ? element->GetText() : nullptr;
}

const char* cXMLBundle::Attribute(const char* path, const char* name) const
{
    const TiXmlElement* element = name ? Find(path) : nullptr;
    return element ? element->Attribute(name) : nullptr;
}

// The text is null when the element or attribute does not exist, so false covers both a missing
// value and one that cannot be parsed.
template <typename T, typename Parse> bool cXMLBundle::GetValue(const char* text, T* value, Parse parse)
{
    if (!text || !value)
        return false;
    // Parse into a local: a refused text leaves the caller's default untouched.
    T parsed{};
    if (!parse(text, &parsed))
        return false;
    *value = parsed;
    return true;
}

// All setters end here. A null name writes the element's text, any other name an attribute.
// Elements missing on the path are created, and running out of memory is reported as false rather
// than thrown.
bool cXMLBundle::Store(const char* path, const char* name, const char* text)
{
    // TinyXML files a new attribute under an empty name before naming it: a second one
    // on the same element would meet the first and abort the process.
    if (!text || (name && *name == '\0'))
        return false;
    tBundleGuard guard(mLock);
    try {
        TiXmlElement* element = Make(path);
        if (!element)
            return false;
        if (name) {
            element->SetAttribute(name, text);
        } else {
            // Removes all children, not just old text: setting the text of "a" also deletes "a/b".
            // Attributes stay.
            element->Clear();
            element->LinkEndChild(new TiXmlText(text));
        }
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// The lock is held until parsing is done, because the text being parsed lies inside the document
// and another thread could otherwise replace it.
#define LLK_BUNDLE_GETTERS(Kind, Type, Parse)                                                                \
    bool cXMLBundle::Get##Kind(const char* path, Type* value)                                                \
    {                                                                                                        \
        tBundleGuard guard(mLock);                                                                           \
        return GetValue(Text(path), value, Parse);                                                           \
    }                                                                                                        \
    bool cXMLBundle::GetAttribute##Kind(const char* path, const char* name, Type* value)                     \
    {                                                                                                        \
        tBundleGuard guard(mLock);                                                                           \
        return GetValue(Attribute(path, name), value, Parse);                                                \
    }

LLK_BUNDLE_GETTERS(Bool, bool, ParseBool)
LLK_BUNDLE_GETTERS(Int32, int32_t, cString::ParseInt32)
#ifdef LLK_LRXC_VARIANT
uint32_t cXMLBundle::GetUInt32(const char* path, uint32_t* value)
{
    tBundleGuard guard(mLock);
    const TiXmlElement* element = Find(path);
    if (!element)
        return kNotFound;
    // An element that exists but has no text counts as kInvalidArgument, not kNotFound.
    return GetValue(element->GetText(), value, cString::ParseUInt32) ? kOK : kInvalidArgument;
}
bool cXMLBundle::GetAttributeUInt32(const char* path, const char* name, uint32_t* value)
{
    tBundleGuard guard(mLock);
    return GetValue(Attribute(path, name), value, cString::ParseUInt32);
}
#else
LLK_BUNDLE_GETTERS(UInt32, uint32_t, cString::ParseUInt32)
#endif
LLK_BUNDLE_GETTERS(Int64, int64_t, cString::ParseInt64)
LLK_BUNDLE_GETTERS(UInt64, uint64_t, cString::ParseUInt64)
LLK_BUNDLE_GETTERS(Float, float, cString::ParseFloat)
LLK_BUNDLE_GETTERS(Double, double, cString::ParseDouble)
LLK_BUNDLE_GETTERS(String, cString*, ParseString)

#undef LLK_BUNDLE_GETTERS

bool cXMLBundle::HasKey(const char* path, const char* name)
{
    tBundleGuard guard(mLock);
    const TiXmlElement* element = Find(path);
    // Without a name the element alone is enough, even when it has no text.
    return element && (!name || element->Attribute(name));
}

bool cXMLBundle::SetText(const char* path, const char* text)
{
    return Store(path, nullptr, text);
}
bool cXMLBundle::SetAttributeText(const char* path, const char* name, const char* text)
{
    // The name is checked here because Store takes a null name as a request to replace the
    // element's text.
    return name && Store(path, name, text);
}
bool cXMLBundle::SetString(const char* path, const cString* text)
{
    return text && Store(path, nullptr, text->Text());
}
bool cXMLBundle::SetAttributeString(const char* path, const char* name, const cString* text)
{
    return text && name && Store(path, name, text->Text());
}
bool cXMLBundle::SetBool(const char* path, bool value)
{
    return Store(path, nullptr, BoolText(value));
}
bool cXMLBundle::SetAttributeBool(const char* path, const char* name, bool value)
{
    return name && Store(path, name, BoolText(value));
}

// The number is formatted into a stack buffer before Store takes the lock. TinyXML copies the
// text, so the buffer may go when the setter returns.
#define LLK_BUNDLE_NUMBER_SETTERS(Kind, Type, Format)                                                        \
    bool cXMLBundle::Set##Kind(const char* path, Type value)                                                 \
    {                                                                                                        \
        char buffer[kNumberTextSize];                                                                        \
        Format(buffer, sizeof buffer, value);                                                                \
        return Store(path, nullptr, buffer);                                                                 \
    }                                                                                                        \
    bool cXMLBundle::SetAttribute##Kind(const char* path, const char* name, Type value)                      \
    {                                                                                                        \
        char buffer[kNumberTextSize];                                                                        \
        Format(buffer, sizeof buffer, value);                                                                \
        return name && Store(path, name, buffer);                                                            \
    }

LLK_BUNDLE_NUMBER_SETTERS(Int32, int32_t, cString::FormatInt32)
LLK_BUNDLE_NUMBER_SETTERS(UInt32, uint32_t, cString::FormatUInt32)
LLK_BUNDLE_NUMBER_SETTERS(Int64, int64_t, cString::FormatInt64)
LLK_BUNDLE_NUMBER_SETTERS(UInt64, uint64_t, cString::FormatUInt64)
LLK_BUNDLE_NUMBER_SETTERS(Float, float, cString::FormatFloat)
LLK_BUNDLE_NUMBER_SETTERS(Double, double, cString::FormatDouble)

#undef LLK_BUNDLE_NUMBER_SETTERS

bool cXMLBundle::Remove(const char* path, const char* name)
{
    tBundleGuard guard(mLock);
    TiXmlElement* element = Find(path);
    if (!element)
        return false;
    if (name) {
        // An attribute that is not there gives false, so true means something was really removed.
        if (!element->Attribute(name))
            return false;
        element->RemoveAttribute(name);
        return true;
    }
    // Deletes the element with everything below it. The parent exists even for the root element,
    // where it is the document itself.
    return element->Parent()->RemoveChild(element);
}

} // namespace llk
