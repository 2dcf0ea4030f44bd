// llk::cString, the kit's text object: a NUL-terminated byte string with a recorded length and
// capacity and a cached CRC-32, either owning its characters or borrowing a creator's text (the
// first change, or a request for the writable Buffer, makes a borrowed string private).
//
// Ownership: New and NewWithCapacity return autoreleased strings; NewCopy and Substring return a
// string whose one reference the caller owns. Thread safety: no locks; a string shared between
// threads is only read (Hash included).
#pragma once

#include "llk/Object.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace llk {

class cString : public pObject
{
    friend struct tFactory;

public:
    // borrow false: the string copies the text; true: it refers to the caller's text, which
    // must outlive the string or its first change. Null for a null text or no memory.
    static cString* New(const char* text, bool borrow = false);
    // Empty string of capacity n (buffer of n + 2 bytes).
    static cString* NewWithCapacity(uint64_t capacity);
    // A string holding the other's characters and owning them, even when the other borrows.
    // Caller-owned (not autoreleased); null for a null other or no memory.
    static cString* NewCopy(const cString* other);
    // Characters first..last (inclusive) as a new owned string; caller-owned. Null when
    // first >= length, last >= length or last < first.
    cString* Substring(uint64_t first, uint64_t last) const;
#ifdef LLK_LRXC_VARIANT
    // The text's first min(strlen, maximum) characters (autoreleased); null for a null text.
    static cString* NewWithMaxLength(const char* text, uint64_t maximum);
    // Same length and the same bytes as the other string.
    bool EqualsText(const cString* other) const;
    bool NotEqualsText(const cString* other) const { return !EqualsText(other); }
#endif

    uint32_t Init() override; // empty, capacity 64
    uint32_t InitWithText(const char* text, bool borrow);
    uint32_t InitWithCapacity(uint64_t capacity);
    ~cString() override;
    uint32_t ClassCode() const override { return kClassString; }
    const char* ClassName() const override { return "cString"; }

    const char* Text() const { return mChars; }
    // The characters for writing; a borrowed string is made private first (null when that
    // fails). After writing, call UpdateLength.
    char* Buffer();
    uint64_t Length() const { return mLength; }
    uint64_t Capacity() const { return mCapacity; }
    bool IsBorrowed() const { return mBorrowed; }

    // Searches from *position up to the length; on a hit stores the index and returns true.
    bool FindChar(uint64_t* position, char character) const;
    // strcmp against a text (null counts as empty) or another string's characters.
    int Compare(const char* text) const;
    int CompareString(const cString* other) const;
    // -1 when the string is shorter than the text; else the comparison of the string's first
    // (last) strlen(text) characters with the text.
    int CompareStart(const char* text) const;
    int CompareEnd(const char* text) const;
    // Cached CRC-32 (llk::Crc32) of the characters; 0 for the empty string.
    uint32_t Hash() const;

    // Changes: false (string unchanged) when memory runs out or an argument is out of range.
    bool Assign(const char* text);
    bool Append(const char* text);
    bool Prepend(const char* text);
    bool Insert(uint64_t position, const char* text);
    bool Erase(uint64_t position, uint64_t count);
    bool Overwrite(uint64_t position, const char* text);
    bool Clear();
    // Capacity becomes n; refused below the length.
    bool Reserve(uint64_t capacity);
    // printf into the existing buffer, at most Capacity() bytes with the terminator (the buffer
    // never grows). True when the full output would not be empty. Length and hash stay as they
    // were until UpdateLength.
    bool Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void UpdateLength();

    // Form tests of plain texts.
    static bool IsInteger(const char* text);
    static bool IsFloat(const char* text);

    // Number parsers: white space around the number is allowed, anything else must be part of
    // it, and the value must fit the type. Integers take decimal or, after "0x", hexadecimal
    // (read as the type's bit pattern); unsigned parsers refuse a minus sign. The result is
    // written only on success.
    static bool ParseInt64(const char* text, int64_t* value);
    static bool ParseUInt64(const char* text, uint64_t* value);
    static bool ParseInt32(const char* text, int32_t* value);
    static bool ParseUInt32(const char* text, uint32_t* value);
    static bool ParseDouble(const char* text, double* value);
    static bool ParseFloat(const char* text, float* value);

    // Number printers ("%lf", "%f", "%lld", "%llu", "%d", "%u") into a buffer of `size` bytes,
    // terminator included (the output is cut); each returns the length of the full form.
    static std::size_t FormatDouble(char* buffer, std::size_t size, double value);
    static std::size_t FormatFloat(char* buffer, std::size_t size, float value);
    static std::size_t FormatInt64(char* buffer, std::size_t size, int64_t value);
    static std::size_t FormatUInt64(char* buffer, std::size_t size, uint64_t value);
    static std::size_t FormatInt32(char* buffer, std::size_t size, int32_t value);
    static std::size_t FormatUInt32(char* buffer, std::size_t size, uint32_t value);

protected:
    cString() = default;

private:
    bool MakePrivate();
    bool Grow(uint64_t length);
    bool Splice(uint64_t position, const char* text, std::size_t textLength);

    char* mChars = nullptr;
    uint64_t mLength = 0;
    uint64_t mCapacity = 0;
    mutable std::atomic<uint32_t> mHash{0};
    bool mBorrowed = false;
};

} // namespace llk
