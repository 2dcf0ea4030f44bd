// cXMLBundle: one XML document in memory whose values are read and written by slash
// paths of element names ("Settings/Scheduler/Timeout"): element texts and
// attributes, as text, booleans and numbers.
//
// Paths: each segment names a child element (the first in document order with that
// tag); comments, texts and other nodes never match. A segment holds at most 127
// characters (a longer one matches nothing and is never created). A trailing '/'
// names the element before it; an empty path or an empty segment names nothing.
// Setters create missing elements on the way, but never a second root element.
// Booleans read "True", "true", "False" and "false" only and are written as "True"
// and "False"; numbers use the parsers and printers of cString.
//
// Ownership: New and NewEmpty return autoreleased bundles; GetString and
// GetAttributeString deliver new autoreleased strings. The bundle owns its document
// and retains its lock.
// Threads: with a lock given at creation every operation holds it from start to end,
// so the bundle may be shared; without one it must stay on one thread at a time.
// Codes: Load 0, 5 (no such file), 7 (unreadable, malformed or nested too deeply; the
// document stays); Save 0 or 7; Clear 0 or 2. Getters return true when a value was
// delivered and otherwise leave the output untouched; setters return false when an
// element could not be made or an attribute name is empty.
#pragma once

#include "llk/Object.h"

#include <cstdint>
#include <string>

class TiXmlDocument;
class TiXmlElement;

namespace llk {

class cMutex;
class cString;

// The text of an XML file as TinyXML would read it (line ends normalised), for parsing with
// llk::ParseXml: 0; 7 when the file cannot be read, is not a regular file or is larger than
// 64 MiB. Reentrant.
uint32_t ReadXmlText(const char* path, std::string* text);

class cXMLBundle : public pObject
{
public:
    // Longest path segment, in characters.
    static constexpr size_t kMaxSegment = 127;

    // A bundle loaded from the file; null when it does not exist, cannot be parsed or
    // memory runs out.
    static cXMLBundle* New(const char* path, cMutex* lock);
    // A bundle holding only an XML declaration (version "1.0", standalone "yes").
    static cXMLBundle* NewEmpty(cMutex* lock);

    uint32_t Init() override { return kNotSupported; }
    uint32_t Init(cMutex* lock);
    uint32_t InitWithFile(const char* path, cMutex* lock);
    ~cXMLBundle() override;
    uint32_t ClassCode() const override { return kClassXMLBundle; }
    const char* ClassName() const override { return "cXMLBundle"; }

    uint32_t Load(const char* path);
#ifdef LLK_LRXC_VARIANT
    // Loads the file, replacing the document only on success: 0; 12 no path; 5 missing; 23
    // unreadable or not XML; 2 no memory.
    uint32_t LoadPath(const char* path);
    uint32_t LoadPath(const char* path, size_t length);
    // A bundle loaded from the path (autoreleased), or none; the WithError forms give the code.
    static cXMLBundle* NewFromPath(const char* path, cMutex* lock);
    static cXMLBundle* NewFromPathWithError(const char* path, uint32_t* code, cMutex* lock);
    static cXMLBundle* NewFromPathWithError(const char* path, size_t length, uint32_t* code, cMutex* lock);

    // The elements of one name at a slash path, in document order. The range holds the bundle's
    // lock from creation to its end: keep it short and end it on the thread that made it.
    class cElements
    {
    public:
        cElements(cXMLBundle* bundle, const char* path);
        ~cElements();
        cElements(const cElements&) = delete;
        cElements& operator=(const cElements&) = delete;

        void Next();
        bool AtEnd() const { return mCurrent == nullptr; }
        bool operator==(const cElements& other) const { return mCurrent == other.mCurrent; }
        bool operator!=(const cElements& other) const { return mCurrent != other.mCurrent; }
        const char* Attribute(const char* name) const;
        // 0; 5 without element or attribute; 12 for an empty text or one other than "0", "1",
        // "true" and "false".
        uint32_t GetBoolAttribute(bool* value, const char* name) const;
        const char* Text() const;
        // Decimal as strtoul reads it (leading blanks, trailing text ignored): 0; 5 without
        // text; 12 without a number or above 0xFFFFFFFF.
        uint32_t GetUnsigned(uint32_t* value) const;

    private:
        cMutex* mLock;
        TiXmlElement* mCurrent = nullptr;
        std::string mName;
    };
#endif
    // Replaces the file through a temporary file (the file's last component must not
    // be a symbolic link or other non-regular file).
    uint32_t Save(const char* path);
    uint32_t Clear();

    bool GetBool(const char* path, bool* value);
    bool GetInt32(const char* path, int32_t* value);
#ifdef LLK_LRXC_VARIANT
    // 0 with the value; 5 without an element at the path; 12 without text or for a text that
    // the strict unsigned reading refuses.
    uint32_t GetUInt32(const char* path, uint32_t* value);
#else
    bool GetUInt32(const char* path, uint32_t* value);
#endif
    bool GetInt64(const char* path, int64_t* value);
    bool GetUInt64(const char* path, uint64_t* value);
    bool GetFloat(const char* path, float* value);
    bool GetDouble(const char* path, double* value);
    bool GetString(const char* path, cString** value);

    bool GetAttributeBool(const char* path, const char* name, bool* value);
    bool GetAttributeInt32(const char* path, const char* name, int32_t* value);
    bool GetAttributeUInt32(const char* path, const char* name, uint32_t* value);
    bool GetAttributeInt64(const char* path, const char* name, int64_t* value);
    bool GetAttributeUInt64(const char* path, const char* name, uint64_t* value);
    bool GetAttributeFloat(const char* path, const char* name, float* value);
    bool GetAttributeDouble(const char* path, const char* name, double* value);
    bool GetAttributeString(const char* path, const char* name, cString** value);

    // Whether the path names an element and, with a name, whether it has that attribute.
    bool HasKey(const char* path, const char* name);

    // Element texts: the element's children are replaced by one text node.
    bool SetText(const char* path, const char* text);
    bool SetString(const char* path, const cString* text);
    bool SetBool(const char* path, bool value);
    bool SetInt32(const char* path, int32_t value);
    bool SetUInt32(const char* path, uint32_t value);
    bool SetInt64(const char* path, int64_t value);
    bool SetUInt64(const char* path, uint64_t value);
    bool SetFloat(const char* path, float value);
    bool SetDouble(const char* path, double value);

    bool SetAttributeText(const char* path, const char* name, const char* text);
    bool SetAttributeString(const char* path, const char* name, const cString* text);
    bool SetAttributeBool(const char* path, const char* name, bool value);
    bool SetAttributeInt32(const char* path, const char* name, int32_t value);
    bool SetAttributeUInt32(const char* path, const char* name, uint32_t value);
    bool SetAttributeInt64(const char* path, const char* name, int64_t value);
    bool SetAttributeUInt64(const char* path, const char* name, uint64_t value);
    bool SetAttributeFloat(const char* path, const char* name, float value);
    bool SetAttributeDouble(const char* path, const char* name, double value);

    // With a name removes that attribute; without, the element and all below it.
    // False when the element (or the attribute) is missing.
    bool Remove(const char* path, const char* name);

protected:
    cXMLBundle() = default;

private:
    friend struct tFactory;

    TiXmlElement* Find(const char* path) const;
    TiXmlElement* Make(const char* path);
    const char* Text(const char* path) const;
    const char* Attribute(const char* path, const char* name) const;
    template <typename T, typename Parse> bool GetValue(const char* text, T* value, Parse parse);
    bool Store(const char* path, const char* name, const char* text);

    TiXmlDocument* mDocument = nullptr;
    cMutex* mLock = nullptr; // protects: mDocument and the tree below it, when given
};

} // namespace llk
