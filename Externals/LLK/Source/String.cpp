/*
 * Implements a counted, null-terminated text that either owns its buffer or borrows a caller's
 * characters, together with parsing and printing of numbers. The editing methods first call
 * MakePrivate, which replaces borrowed characters with an owned copy, and get room through Grow
 * and Reserve. Append, Prepend and Insert all end in Splice, and a changed text drops its cached
 * hash there. The parsers write their result only when the whole text is acceptable, so a caller's
 * default survives a failure. Nothing here locks, so edits need serialising by the caller.
 */
#include "llk/String.h"

#include "llk/Crc32.h"
#include "llk/Memory.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace llk {
namespace {

// Capacities beyond this cannot be allocated with their terminator bytes anyway.
constexpr uint64_t kMaxCapacity = std::numeric_limits<std::size_t>::max() / 2;

// Lets the editing and comparing methods treat a null text as an empty one.
inline std::size_t TextLength(const char* text)
{
    return text ? std::strlen(text) : 0;
}

} // namespace

cString* cString::New(const char* text, bool borrow)
{
    if (!text)
        return nullptr;
    return tFactory::Make<cString>([&](cString* s) { return s->InitWithText(text, borrow); });
}

#ifdef LLK_LRXC_VARIANT
cString* cString::NewWithMaxLength(const char* text, uint64_t maximum)
{
    if (!text)
        return nullptr;
    // strnlen looks at no more than maximum characters, so the text needs no terminator within
    // that range.
    const uint64_t length = strnlen(text, static_cast<size_t>(std::min<uint64_t>(maximum, SIZE_MAX)));
    cString* string = NewWithCapacity(length);
    if (!string)
        return nullptr;
    std::memcpy(string->Buffer(), text, static_cast<size_t>(length));
    string->Buffer()[length] = '\0';
    // NewWithCapacity knows nothing of the copied characters, so the length has to be counted
    // here.
    string->UpdateLength();
    return string;
}

bool cString::EqualsText(const cString* other) const
{
    // Comparing the lengths first keeps memcmp from reading past the shorter text.
    return other && other->mLength == mLength && std::memcmp(other->mChars, mChars, mLength) == 0;
}
#endif

cString* cString::NewWithCapacity(uint64_t capacity)
{
    return tFactory::Make<cString>([&](cString* s) { return s->InitWithCapacity(capacity); });
}

cString* cString::NewCopy(const cString* other)
{
    if (!other)
        return nullptr;
    // The copy always owns its characters: a borrowed text may go away with its creator.
    return tFactory::MakeOwned<cString>([&](cString* s) { return s->InitWithText(other->Text(), false); });
}

// Both ends are inclusive: 1 and 3 on "hello" give 3 - 1 + 1 = 3 characters, "ell". An empty
// result cannot be asked for, and a range reaching past the end gives null instead of being cut
// short.
cString* cString::Substring(uint64_t first, uint64_t last) const
{
    if (first >= mLength || last >= mLength || last < first)
        return nullptr;
    const uint64_t count = last - first + 1;
    return tFactory::MakeOwned<cString>([&](cString* s) {
        const uint32_t result = s->InitWithCapacity(count);
        if (result == kOK) {
            std::memcpy(s->mChars, mChars + first, count);
            s->mChars[count] = '\0';
            s->mLength = count;
            s->mCapacity = count;
        }
        return result;
    });
}

uint32_t cString::Init()
{
    // The block is larger than the capacity of 64, so a terminator still fits behind a full text.
    mChars = static_cast<char*>(Allocate(66, true));
    if (!mChars)
        return kNoMemory;
    mCapacity = 64;
    return kOK;
}

uint32_t cString::InitWithText(const char* text, bool borrow)
{
    if (!text)
        return kNoMemory;
    const std::size_t length = std::strlen(text);
    if (borrow) {
        // No copy is made, so the caller's text must outlive this string or its first edit.
        // Dropping const relies on every writer calling MakePrivate before it touches the
        // characters.
        mChars = const_cast<char*>(text);
        mBorrowed = true;
    } else {
        mChars = static_cast<char*>(Allocate(length + 1, true));
        if (!mChars)
            return kNoMemory;
        // Only the characters are copied, not the terminator; this relies on the true passed to
        // Allocate giving zeroed memory.
        std::memcpy(mChars, text, length);
    }
    mLength = length;
    mCapacity = length;
    return kOK;
}

uint32_t cString::InitWithCapacity(uint64_t capacity)
{
    // The bound also keeps capacity + 2 below from wrapping to a tiny allocation.
    if (capacity > kMaxCapacity)
        return kNoMemory;
    mChars = static_cast<char*>(Allocate(capacity + 2, true));
    if (!mChars)
        return kNoMemory;
    mCapacity = capacity;
    return kOK;
}

cString::~cString()
{
    // Borrowed characters belong to their creator and must not be freed here.
    if (!mBorrowed)
        Free(mChars, 0);
    mChars = nullptr;
}

bool cString::MakePrivate()
{
    if (!mBorrowed)
        return true;
    // Copy no more than the recorded length, in case the creator's text changed meanwhile.
    std::size_t length = std::strlen(mChars);
    if (length > mLength)
        length = mLength;
    // Sized by the recorded capacity, not the possibly shorter length, so that mCapacity still
    // describes the new block.
    char* own = static_cast<char*>(Allocate(mCapacity + 1, true));
    if (!own)
        return false;
    std::memcpy(own, mChars, length);
    mChars = own;
    mLength = length;
    mBorrowed = false;
    return true;
}

// Null when a borrowed text cannot be copied. Whoever writes through the pointer must stay within
// the capacity, keep a terminator and call UpdateLength afterwards, since the length and the
// cached hash do not follow such writes.
char* cString::Buffer()
{
    return MakePrivate() ? mChars : nullptr;
}

// The position is both the start and the result: searching "a.b.c" for a point from 2 sets it to
// 3. It stays unchanged when nothing is found. To look for the next hit the caller must first add
// 1, or the same one is found again.
bool cString::FindChar(uint64_t* position, char character) const
{
    if (!position || *position >= mLength)
        return false;
    const void* hit = std::memchr(mChars + *position, character, mLength - *position);
    if (!hit)
        return false;
    *position = static_cast<uint64_t>(static_cast<const char*>(hit) - mChars);
    return true;
}

int cString::Compare(const char* text) const
{
    return std::strcmp(mChars, text ? text : "");
}

int cString::CompareString(const cString* other) const
{
    return std::strcmp(mChars, other ? other->mChars : "");
}

// Answers 0 when the string starts with the text, and also for an empty or null text. A string
// shorter than the text gives -1 whatever its characters, so the result is a match test and not a
// sort order.
int cString::CompareStart(const char* text) const
{
    const std::size_t length = TextLength(text);
    if (mLength < length)
        return -1;
    return length ? std::strncmp(mChars, text, length) : 0;
}

int cString::CompareEnd(const char* text) const
{
    const std::size_t length = TextLength(text);
    if (mLength < length)
        return -1;
    // For "file.txt" and ".txt" the comparison starts at 8 - 4 = 4. The length check above keeps
    // this subtraction from wrapping.
    return length ? std::strncmp(mChars + mLength - length, text, length) : 0;
}

uint32_t cString::Hash() const
{
    // Readers on several threads may fill the cache at once; they store the same value.
    uint32_t hash = mHash.load(std::memory_order_relaxed);
    // 0 doubles as the mark for "not computed yet", which is why edits store 0. A text whose
    // checksum really is 0 is merely computed again on each call.
    if (hash == 0 && mLength != 0) {
        hash = Crc32(mChars, mLength);
        mHash.store(hash, std::memory_order_relaxed);
    }
    return hash;
}

// Grows to exactly the length asked for, with no slack, so a run of appends reallocates each time
// the capacity is exceeded.
bool cString::Grow(uint64_t length)
{
    if (mCapacity < length && !Reserve(length))
        return false;
    return mCapacity >= length;
}

bool cString::Reserve(uint64_t capacity)
{
    if (capacity == mCapacity)
        return true;
    // Shrinking is allowed, but only down to the present length; a smaller capacity is refused
    // rather than cutting the text.
    if (capacity < mLength || capacity > kMaxCapacity)
        return false;
    if (!MakePrivate())
        return false;
    char* chars = static_cast<char*>(Reallocate(mChars, capacity + 1, 0));
    if (!chars)
        return false;
    mChars = chars;
    mCapacity = capacity;
    mChars[mLength] = '\0';
    return true;
}

bool cString::Assign(const char* text)
{
    const std::size_t length = TextLength(text);
    if (!MakePrivate())
        return false;
    if (length == 0) {
        mLength = 0;
        mChars[0] = '\0';
        mHash = 0;
        return true;
    }
    // The text may lie inside this buffer; remember where before the buffer can move.
    const bool inside = text >= mChars && text <= mChars + mCapacity;
    const std::size_t offset = inside ? static_cast<std::size_t>(text - mChars) : 0;
    if (!Grow(length))
        return false;
    // Source and target may overlap, hence memmove. Assigning from the "d" inside "abcdef" gives
    // offset 3 and leaves "def".
    std::memmove(mChars, inside ? mChars + offset : text, length);
    mChars[length] = '\0';
    mLength = length;
    mHash = 0;
    return true;
}

// Callers must pass a position no greater than mLength, as it is not checked here. A failure
// leaves the text as it was.
bool cString::Splice(uint64_t position, const char* text, std::size_t textLength)
{
    // Compared by subtraction because the sum of both lengths could wrap.
    if (textLength > kMaxCapacity - mLength)
        return false;
    if (!MakePrivate())
        return false;
    // A text taken from this very buffer is copied aside before the buffer moves or shifts.
    char* aside = nullptr;
    if (text >= mChars && text <= mChars + mCapacity) {
        aside = static_cast<char*>(Allocate(textLength, false));
        if (!aside)
            return false;
        std::memcpy(aside, text, textLength);
        text = aside;
    }
    const uint64_t length = mLength + textLength;
    if (!Grow(length)) {
        Free(aside, 0);
        return false;
    }
    // Opens the gap before filling it: putting "XY" at 1 in "abc" moves "bc" from 1 to 3, then
    // writes at 1, giving "aXYbc". The terminator is not moved but written anew below.
    std::memmove(mChars + position + textLength, mChars + position, mLength - position);
    std::memcpy(mChars + position, text, textLength);
    mChars[length] = '\0';
    mLength = length;
    mHash = 0;
    Free(aside, 0);
    return true;
}

bool cString::Append(const char* text)
{
    const std::size_t length = TextLength(text);
    return length == 0 || Splice(mLength, text, length);
}

bool cString::Prepend(const char* text)
{
    const std::size_t length = TextLength(text);
    return length == 0 || Splice(0, text, length);
}

bool cString::Insert(uint64_t position, const char* text)
{
    const std::size_t length = TextLength(text);
    // Checked before the position, so inserting nothing succeeds at any position.
    if (length == 0)
        return true;
    if (position > mLength)
        return false;
    return Splice(position, text, length);
}

bool cString::Erase(uint64_t position, uint64_t count)
{
    // Written so that no sum of outside values can wrap.
    if (count == 0 || position >= mLength || count > mLength - position)
        return false;
    if (!MakePrivate())
        return false;
    // The + 1 takes the terminator along: erasing 2 at 1 from "abcde" moves 5 - 1 - 2 + 1 = 3
    // bytes, "de" and its end, leaving "ade".
    std::memmove(mChars + position, mChars + position + count, mLength - position - count + 1);
    mLength -= count;
    mHash = 0;
    return true;
}

bool cString::Overwrite(uint64_t position, const char* text)
{
    const std::size_t length = TextLength(text);
    // Overwriting never lengthens the string, so the text must fit between the position and the
    // end. An empty text is refused here, whereas Append and Insert accept it.
    if (length == 0 || position >= mLength || length > mLength - position)
        return false;
    if (!MakePrivate())
        return false;
    std::memmove(mChars + position, text, length);
    mHash = 0;
    return true;
}

bool cString::Clear()
{
    if (!MakePrivate())
        return false;
    mLength = 0;
    mChars[0] = '\0';
    mHash = 0;
    return true;
}

bool cString::Format(const char* format, ...)
{
    if (!format || !MakePrivate())
        return false;
    va_list arguments;
    va_start(arguments, format);
    const int full = std::vsnprintf(mChars, static_cast<std::size_t>(mCapacity), format, arguments);
    va_end(arguments);
    return full > 0;
}

// Counts up to the first zero byte, so the buffer must hold a terminator. The hash is dropped
// because it may belong to the earlier characters.
void cString::UpdateLength()
{
    mLength = std::strlen(mChars);
    mHash = 0;
}

bool cString::IsInteger(const char* text)
{
    if (!text)
        return false;
    const std::size_t length = std::strlen(text);
    // "0x" with no digit after it falls through to the decimal loop, which refuses the x.
    if (length > 2 && text[0] == '0' && text[1] == 'x') {
        for (std::size_t i = 2; i < length; ++i)
            if (!std::isxdigit(static_cast<unsigned char>(text[i])))
                return false;
        return true;
    }
    int signs = 0;
    for (std::size_t i = 0; i < length; ++i) {
        const char c = text[i];
        if (c == '+' || c == '-')
            ++signs;
        else if (c < '0' || c > '9')
            return false;
    }
    return signs <= 1;
}

bool cString::IsFloat(const char* text)
{
    if (!text || !*text)
        return false;
    int points = 0, exponents = 0, signs = 0;
    for (const char* p = text; *p; ++p) {
        const char c = *p;
        if (c == '.')
            ++points;
        else if (c == 'e' || c == 'E')
            ++exponents;
        else if (c == '+' || c == '-')
            ++signs;
        else if (c < '0' || c > '9')
            return false;
    }
    // The point is required, which keeps integers apart: "1.5e3" passes, while "15" and "1e3" do
    // not.
    return points == 1 && exponents <= 1 && signs <= 1;
}

namespace {

const char* SkipSpace(const char* p)
{
    // The cast matters where char is signed: isspace is undefined for negative values other than
    // EOF.
    while (std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    return p;
}

int DigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    // Larger than either base, so the digit loop in ScanInteger stops at any other character, the
    // terminator included.
    return 99;
}

// One integer with the whole text consumed (white space around it allowed). Decimal forms carry
// an optional sign; "0x" forms none. The magnitude must not exceed `limit` (`negativeLimit` for
// a negative decimal; 0 refuses a minus sign).
bool ScanInteger(const char* text, uint64_t limit, uint64_t negativeLimit, uint64_t hexLimit,
                 uint64_t* magnitude, bool* negative)
{
    if (!text)
        return false;
    const char* p = SkipSpace(text);
    unsigned base = 10;
    uint64_t bound = limit;
    *negative = false;
    // A bare "0x" is not taken as hexadecimal; it reads as decimal 0 with an x left over and is
    // refused at the end.
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && p[2] != '\0') {
        base = 16;
        bound = hexLimit;
        p += 2;
    } else if (*p == '+' || *p == '-') {
        *negative = *p == '-';
        if (*negative) {
            // This refuses "-0" as well, since the sign alone decides.
            if (negativeLimit == 0)
                return false;
            bound = negativeLimit;
        }
        ++p;
    }
    uint64_t value = 0;
    const char* digits = p;
    for (int digit; (digit = DigitValue(*p)) < static_cast<int>(base); ++p) {
        // Tests before multiplying, so value never wraps. With a bound of 2147483647 and value
        // 214748364, digit 7 gives (2147483647 - 7) / 10 = 214748364 and passes, while digit 8
        // gives 214748363 and is refused.
        if (value > (bound - static_cast<uint64_t>(digit)) / base)
            return false;
        value = value * base + static_cast<uint64_t>(digit);
    }
    // Refuses a text without digits, such as a lone sign, and one with anything but white space
    // behind the number.
    if (p == digits || *SkipSpace(p) != '\0')
        return false;
    *magnitude = value;
    return true;
}

template <class Real, class Convert> bool ScanReal(const char* text, Real* value, Convert convert)
{
    if (!text || !value)
        return false;
    char* end = nullptr;
    // The conversion sets errno on a range error but does not clear it on success, so an old
    // ERANGE would be mistaken for a new one.
    errno = 0;
    const Real result = convert(text, &end);
    if (end == text || *SkipSpace(end) != '\0')
        return false;
    // ERANGE is also reported for results too small to represent; those are accepted as converted,
    // and only an overflow to infinity is refused. A text spelling out "inf" sets no error and
    // passes.
    if (errno == ERANGE && std::isinf(result))
        return false;
    *value = result;
    return true;
}

} // namespace

bool cString::ParseInt64(const char* text, int64_t* value)
{
    uint64_t magnitude;
    bool negative;
    // The negative bound is one higher because the lowest int64_t has magnitude
    // 9223372036854775808; the cast comes before the + 1 to avoid signed overflow. Hexadecimal may
    // use all 64 bits as a pattern, so "0xFFFFFFFFFFFFFFFF" reads as -1.
    if (!value || !ScanInteger(text, INT64_MAX, uint64_t(INT64_MAX) + 1, UINT64_MAX, &magnitude, &negative))
        return false;
    *value = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
    return true;
}

#ifdef LLK_LRXC_VARIANT
namespace {
// LrxC's strict unsigned reading: base from the text (0x hexadecimal, leading 0 octal), no sign,
// no white space, nothing left over; the empty text is 0. Beyond 64 bits reads as the maximum.
bool ScanStrictUnsigned(const char* text, uint64_t* value)
{
    // strtoull would skip leading white space and turn "-1" into a huge value, so both are refused
    // beforehand.
    if (!text || !value || text[0] == '-' || std::isspace(static_cast<unsigned char>(text[0])))
        return false;
    errno = 0;
    char* end = nullptr;
    const unsigned long long read = std::strtoull(text, &end, 0);
    if (*end != '\0')
        return false;
    *value = errno == ERANGE ? UINT64_MAX : read;
    return true;
}
} // namespace

bool cString::ParseUInt64(const char* text, uint64_t* value)
{
    return ScanStrictUnsigned(text, value);
}

bool cString::ParseUInt32(const char* text, uint32_t* value)
{
    uint64_t wide;
    // A number beyond 64 bits arrives as UINT64_MAX and so fails this range check too.
    if (!value || !ScanStrictUnsigned(text, &wide) || wide > UINT32_MAX)
        return false;
    *value = static_cast<uint32_t>(wide);
    return true;
}
#else
bool cString::ParseUInt64(const char* text, uint64_t* value)
{
    uint64_t magnitude;
    bool negative;
    // The negative limit of 0 refuses "-5" instead of wrapping it.
    if (!value || !ScanInteger(text, UINT64_MAX, 0, UINT64_MAX, &magnitude, &negative))
        return false;
    *value = magnitude;
    return true;
}
#endif

bool cString::ParseInt32(const char* text, int32_t* value)
{
    uint64_t magnitude;
    bool negative;
    // As in ParseInt64, hexadecimal is a bit pattern: "0xFFFFFFFF" gives -1, while the same number
    // in decimal, 4294967295, is refused.
    if (!value || !ScanInteger(text, INT32_MAX, uint64_t(INT32_MAX) + 1, UINT32_MAX, &magnitude, &negative))
        return false;
    *value = negative ? static_cast<int32_t>(static_cast<uint32_t>(0 - magnitude))
                      : static_cast<int32_t>(static_cast<uint32_t>(magnitude));
    return true;
}

#ifndef LLK_LRXC_VARIANT
bool cString::ParseUInt32(const char* text, uint32_t* value)
{
    uint64_t magnitude;
    bool negative;
    if (!value || !ScanInteger(text, UINT32_MAX, 0, UINT32_MAX, &magnitude, &negative))
        return false;
    *value = static_cast<uint32_t>(magnitude);
    return true;
}
#endif

bool cString::ParseDouble(const char* text, double* value)
{
    return ScanReal(text, value, [](const char* t, char** end) { return std::strtod(t, end); });
}

bool cString::ParseFloat(const char* text, float* value)
{
    // strtof rather than a narrowed strtod, so that "1e39", which fits a double but not a float,
    // is caught as an overflow.
    return ScanReal(text, value, [](const char* t, char** end) { return std::strtof(t, end); });
}

namespace {
template <class... Values>
std::size_t Print(char* buffer, std::size_t size, const char* format, Values... values)
{
    // snprintf returns the full length even when it had to cut the output, so a result of size or
    // more means truncation. With a null buffer the size becomes 0 and the call only measures; the
    // caller must add 1 for the terminator.
    const int length = std::snprintf(buffer, buffer ? size : 0, format, values...);
    return length < 0 ? 0 : static_cast<std::size_t>(length);
}
} // namespace

std::size_t cString::FormatDouble(char* buffer, std::size_t size, double value)
{
    // Prints six decimals whatever the value: 1.5 becomes "1.500000", and 0.0000001 becomes
    // "0.000000", so small values do not survive a round trip.
    return Print(buffer, size, "%lf", value);
}

std::size_t cString::FormatFloat(char* buffer, std::size_t size, float value)
{
    return Print(buffer, size, "%f", static_cast<double>(value));
}

std::size_t cString::FormatInt64(char* buffer, std::size_t size, int64_t value)
{
    return Print(buffer, size, "%lld", static_cast<long long>(value));
}

std::size_t cString::FormatUInt64(char* buffer, std::size_t size, uint64_t value)
{
    return Print(buffer, size, "%llu", static_cast<unsigned long long>(value));
}

std::size_t cString::FormatInt32(char* buffer, std::size_t size, int32_t value)
{
    return Print(buffer, size, "%d", value);
}

std::size_t cString::FormatUInt32(char* buffer, std::size_t size, uint32_t value)
{
    return Print(buffer, size, "%u", value);
}

} // namespace llk
