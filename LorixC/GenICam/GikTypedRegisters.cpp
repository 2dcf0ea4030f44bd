/*
 * Converts between the raw bytes of a register and typed values, and reads the XML settings that
 * steer the conversion. A read checks access, reuses the cached value when MayUseCache allows it,
 * and otherwise reads the bytes, decodes them and refills the cache. A write runs the other way:
 * it encodes the value, writes the bytes, and only then updates the cache and propagates the
 * change, so a failed write leaves both alone. The masked register is built on the integer one and
 * changes its bits by reading the whole register, merging and writing it back. Load must have
 * succeeded before the other calls, since buffer sizes and shifts rely on the lengths it checks.
 */
#include "GikTypedRegisters.h"
#include "GikValueNode.h"

#include "GikDepthGuard.h"
#include "GikNotification.h"
#include "GikRuntime.h"
#include "GikValue.h"
#include "GikXml.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <llk/Result.h>
#include <llk/String.h>
#include <memory>
#include <new>
#include <string_view>
#include <tinyxml.h>

namespace gik {

namespace {

// The widest register that fits a uint64_t; it also sizes the byte buffers in GetValue and
// SetValue, so Load has to refuse anything longer.
constexpr uint32_t kMaxIntLength = 8;

// The value as a signed number; false when it has none that fits (a huge unsigned or double,
// NaN).
bool ToSigned(const cValue* value, int64_t* number)
{
    // GetInt64 would clamp such a number to the int64 maximum, and the range check of an 8-byte
    // register would then accept it.
    if (value->Type() == cValue::kUInt64 &&
        value->GetUInt64() > uint64_t(std::numeric_limits<int64_t>::max()))
        return false;
    // The comparison is negated so that a NaN, for which both tests are false, is refused too. A
    // fraction is accepted and cut off by GetInt64: 3.7 becomes 3.
    if (value->Type() == cValue::kFloat) {
        double d = value->GetFloat();
        if (!(d > -9223372036854775809.0 && d < 9223372036854775808.0))
            return false;
    }
    *number = value->GetInt64();
    return true;
}

// The value as an unsigned number; false for a negative one (it would be written as 0).
bool ToUnsigned(const cValue* value, uint64_t* number)
{
    // Sign gives 0 for a bool or a byte, so those pass. A double of -0.5 is refused here although
    // it would truncate to 0.
    if (value->Sign() < 0)
        return false;
    // NaN counts as positive in Sign, so this negated test is what stops it.
    if (value->Type() == cValue::kFloat && !(value->GetFloat() < 18446744073709551616.0))
        return false;
    *number = value->GetUInt64();
    return true;
}

// The match is exact and case-sensitive; a null text matches no word.
bool IsText(const char* text, const char* word)
{
    return text != nullptr && std::string_view(text) == word;
}

} // namespace

// Takes the most significant byte first and shifts it up as the others follow. The bytes 12 34
// (hex) give 0x1234 in big-endian order and 0x3412 in little-endian order, where the walk starts
// at the last byte.
uint64_t BytesToNumber(const uint8_t* bytes, uint32_t length, bool littleEndian)
{
    uint64_t number = 0;
    for (uint32_t i = 0; i < length; ++i) {
        uint32_t at = littleEndian ? length - 1 - i : i;
        number = (number << 8) | bytes[at];
    }
    return number;
}

// The inverse of BytesToNumber: step i takes the byte at bit 8 * i, and the byte order only
// decides where it lands. Length may not exceed 8, or the shift would reach the width of the
// number. Bits above the given length are dropped, so callers check the range first.
void NumberToBytes(uint64_t number, uint8_t* bytes, uint32_t length, bool littleEndian)
{
    for (uint32_t i = 0; i < length; ++i) {
        uint32_t at = littleEndian ? i : length - 1 - i;
        bytes[at] = uint8_t(number >> (8 * i));
    }
}

uint32_t ReadBitNumber(const TiXmlElement* element, uint32_t bits, bool littleEndian, uint32_t* number)
{
    const char* text = XmlElementText(element);
    // The bound has to be checked before the conversion below, which would wrap around for a
    // number of bits or more.
    if (text == nullptr || !llk::cString::ParseUInt32(text, number) || *number >= bits)
        return kBadConstant;
    // In a 16-bit big-endian register, bit 0 of the description becomes shift 15 and bit 15
    // becomes shift 0, so callers can use the result directly as a shift count.
    if (!littleEndian)
        *number = bits - 1 - *number;
    return kOK;
}

// Any other text, such as "BigEndian" or a differently cased "littleendian", selects big-endian
// order.
bool ReadLittleEndian(const TiXmlElement* element)
{
    const TiXmlElement* endianess = element->FirstChildElement("Endianess");
    return endianess == nullptr || IsText(XmlElementText(endianess), "LittleEndian");
}

uint64_t LowMask(uint32_t bits)
{
    // Shifting a 64-bit number by 64 is undefined, so the full width needs its own case. For 12
    // bits the result is 0xFFF.
    return bits >= 64 ? ~uint64_t(0) : (uint64_t(1) << bits) - 1;
}

int64_t SignExtend(uint64_t number, uint32_t bits)
{
    if (bits == 0 || bits >= 64)
        return int64_t(number);
    // Stray bits above the field would spoil the subtraction below, so they are cleared first.
    number &= LowMask(bits);
    const uint64_t top = uint64_t(1) << (bits - 1);
    // Flipping the top bit and subtracting it again maps the upper half to negative numbers. With
    // 8 bits, 0xFF becomes 0x7F and then -1, while 0x7F becomes 0xFF and then 127 again.
    return int64_t((number ^ top) - top);
}

cIntRegNode* cIntRegNode::New(cRuntime* runtime, TiXmlElement* element)
{
    cIntRegNode* node = new cIntRegNode;
    return FinishNew(node, node->Load(runtime, element));
}

cIntRegNode::~cIntRegNode()
{
    ReleaseSlot(mMinimum);
    ReleaseSlot(mMaximum);
}

// The part of loading that cMaskedIntRegNode shares; it calls this directly and then adds its bit
// positions.
uint32_t cIntRegNode::LoadIntReg(cRuntime* runtime, TiXmlElement* element)
{
    uint32_t result = pRegisterNode::Load(runtime, element);
    if (result != kOK)
        return result;
    // Zero is refused as well because GetRange shifts by 8 * mLength - 1.
    if (mLength < 1 || mLength > kMaxIntLength)
        return kBadConstant;
    TiXmlElement* sign = element->FirstChildElement("Sign");
    // A Sign element with any text other than "Unsigned" makes the register signed.
    mSigned = sign != nullptr && !IsText(XmlElementText(sign), "Unsigned");
    return kOK;
}

uint32_t cIntRegNode::Load(cRuntime* runtime, TiXmlElement* element)
{
    return LoadIntReg(runtime, element);
}

// The limits follow from mSigned and mLength alone, so those two must not change once this has
// run. The caller gets the node's own objects and must not modify them, as SetValue checks against
// the same ones.
uint32_t cIntRegNode::GetRange(cRuntime* runtime, cValue** minimum, cValue** maximum)
{
    cDepthGuard guard;
    if (guard.Exceeded())
        return kNoResult;
    // Both limits are rebuilt together, so a run that failed halfway for lack of memory is
    // repeated from the start.
    if (mMinimum == nullptr || mMaximum == nullptr) {
        ReleaseSlot(mMinimum);
        ReleaseSlot(mMaximum);
        const uint32_t bits = 8 * mLength;
        if (mSigned) {
            // One signed byte gives SignExtend(0x80, 8) = -128 here and LowMask(7) = 127 below.
            mMinimum = Retained(cValue::NewInt64(SignExtend(uint64_t(1) << (bits - 1), bits)));
            mMaximum = Retained(cValue::NewInt64(int64_t(LowMask(bits - 1))));
        } else {
            mMinimum = Retained(cValue::NewUInt64(0));
            mMaximum = Retained(cValue::NewUInt64(LowMask(bits)));
        }
        if (mMinimum == nullptr || mMaximum == nullptr)
            return kNoMemory;
    }
    *minimum = mMinimum;
    *maximum = mMaximum;
    return kOK;
}

uint32_t cIntRegNode::CacheNumber(uint64_t bits)
{
    cValue* cached = CacheSlot();
    if (cached == nullptr)
        return kNoMemory;
    // An unsigned register of up to 7 bytes always fits an int64, so only the 8-byte one needs the
    // unsigned kind.
    bool stored = mSigned                    ? cached->SetInt64(SignExtend(bits, 8 * mLength))
                  : mLength == kMaxIntLength ? cached->SetUInt64(bits)
                                             : cached->SetInt64(int64_t(bits));
    return stored ? kOK : kNoMemory;
}

uint32_t cIntRegNode::GetValue(cRuntime* runtime, cValue** value, pNode* requester)
{
    cDepthGuard guard;
    if (guard.Exceeded())
        return kNoResult;
    *value = nullptr;
    // Checked before the cache, so a register that is not readable now does not hand out an older
    // cached value.
    if (!IsReadable(runtime))
        return kNotAccessible;
    if (!MayUseCache(runtime)) {
        uint8_t bytes[kMaxIntLength] = {};
        uint32_t result = Read(runtime, mLength, bytes, nullptr);
        if (result == kOK)
            result = CacheNumber(BytesToNumber(bytes, mLength, mLittleEndian));
        if (result != kOK)
            return result;
    }
    *value = mCached;
    return kOK;
}

uint32_t cIntRegNode::SetValue(cRuntime* runtime, cValue* value, pNode* requester)
{
    cDepthGuard guard;
    if (guard.Exceeded())
        return kNoResult;
    if (!IsWritable(runtime))
        return kNotAccessible;
    if (value == nullptr)
        return kEmptyLink;
    cValue* minimum = nullptr;
    cValue* maximum = nullptr;
    uint32_t result = GetRange(runtime, &minimum, &maximum);
    if (result != kOK)
        return result;
    uint64_t bits = 0;
    // The limits are compared in the register's own signedness; a negative minimum read through
    // GetUInt64 would come out as 0.
    if (mSigned) {
        int64_t v = 0;
        if (!ToSigned(value, &v) || v < minimum->GetInt64() || v > maximum->GetInt64())
            return kOutOfRange;
        bits = uint64_t(v);
    } else {
        if (!ToUnsigned(value, &bits) || bits > maximum->GetUInt64())
            return kOutOfRange;
    }
    uint8_t bytes[kMaxIntLength] = {};
    NumberToBytes(bits, bytes, mLength, mLittleEndian);
    if ((result = Write(runtime, mLength, bytes, nullptr)) != kOK)
        return result;
    // The cache is filled from the encoded bits and not from the caller's value, so it has the
    // same number kind as after a read. A double of 3.7 is cached as the integer 3.
    if ((result = CacheNumber(bits)) != kOK)
        return result;
    runtime->Propagate(cNotification::kChange, value, requester, this);
    // A write-around register gives up its cached value only after the change has been propagated.
    if (IsWriteAround())
        DropCache();
    return kOK;
}

cMaskedIntRegNode* cMaskedIntRegNode::New(cRuntime* runtime, TiXmlElement* element)
{
    cMaskedIntRegNode* node = new cMaskedIntRegNode;
    return FinishNew(node, node->Load(runtime, element));
}

cMaskedIntRegNode::~cMaskedIntRegNode()
{
    ReleaseSlot(mField);
}

uint32_t cMaskedIntRegNode::Load(cRuntime* runtime, TiXmlElement* element)
{
    uint32_t result = LoadIntReg(runtime, element);
    if (result != kOK)
        return result;
    // The sign belongs to the field; the register part is handled as unsigned.
    mFieldSigned = mSigned;
    // With the sign left on, a 1-byte register holding 0x80 would be cached as -128, which
    // GetUInt64 reads as 0, and the field bits would be lost.
    mSigned = false;
    const uint32_t bits = 8 * mLength;
    // Bit takes precedence: when it is present, LSB and MSB are not looked at.
    if (TiXmlElement* bit = element->FirstChildElement("Bit")) {
        mSingleBit = true;
        result = ReadBitNumber(bit, bits, mLittleEndian, &mLsb);
        mMsb = mLsb;
        mWidth = 1;
        return result;
    }
    TiXmlElement* lsb = element->FirstChildElement("LSB");
    TiXmlElement* msb = element->FirstChildElement("MSB");
    if (lsb == nullptr || msb == nullptr)
        return kMalformedDescription;
    if ((result = ReadBitNumber(lsb, bits, mLittleEndian, &mLsb)) != kOK ||
        (result = ReadBitNumber(msb, bits, mLittleEndian, &mMsb)) != kOK)
        return result;
    // The comparison uses the converted positions. In a 16-bit big-endian register, LSB 15 and MSB
    // 8 become 0 and 7, which is a valid field of width 8.
    if (mLsb > mMsb)
        return kMalformedDescription;
    mWidth = mMsb - mLsb + 1;
    return kOK;
}

uint32_t cMaskedIntRegNode::GetLength(cRuntime* runtime)
{
    // Rounds up, so a 12-bit field takes 2 bytes. The transfers in cIntRegNode pass mLength, the
    // length of the whole register.
    return mSingleBit ? 1 : (mWidth + 7) / 8;
}

uint32_t cMaskedIntRegNode::GetValue(cRuntime* runtime, cValue** value, pNode* requester)
{
    cDepthGuard guard;
    if (guard.Exceeded())
        return kNoResult;
    *value = nullptr;
    cValue* registerValue = nullptr;
    uint32_t result = cIntRegNode::GetValue(runtime, &registerValue, requester);
    if (result != kOK)
        return result;
    // The field has its own value object because mCached must keep the whole register, which
    // SetValue needs for merging.
    if (mField == nullptr && (mField = Retained(cValue::New())) == nullptr)
        return kNoMemory;
    const uint64_t r = registerValue->GetUInt64();
    bool stored;
    if (mSingleBit) {
        stored = mField->SetBool(((r >> mLsb) & 1) != 0);
    } else {
        // With mLsb 4 and mWidth 8, a register of 0x0F50 gives f = 0xF5, which is 245 unsigned or
        // -11 signed.
        const uint64_t f = (r >> mLsb) & LowMask(mWidth);
        stored = mFieldSigned ? mField->SetInt64(SignExtend(f, mWidth)) : mField->SetUInt64(f);
    }
    if (!stored)
        return kNoMemory;
    *value = mField;
    return kOK;
}

// Read-modify-write: the neighbouring bits come from the current register value, so a failed read
// ends the call before anything is written.
uint32_t cMaskedIntRegNode::SetValue(cRuntime* runtime, cValue* value, pNode* requester)
{
    cDepthGuard guard;
    if (guard.Exceeded())
        return kNoResult;
    if (value == nullptr)
        return kEmptyLink;
    cValue* registerValue = nullptr;
    uint32_t result = cIntRegNode::GetValue(runtime, &registerValue, requester);
    if (result != kOK)
        return result;
    const uint64_t r = registerValue->GetUInt64();
    const uint64_t mask = LowMask(mWidth) << mLsb;
    // A negative number for a signed field is taken as two's complement bits, so -1 fills the
    // field with ones. GetUInt64 would turn it into 0.
    const uint64_t c = mSingleBit     ? (value->GetBool() ? 1 : 0)
                       : mFieldSigned ? uint64_t(value->GetInt64())
                                      : value->GetUInt64();
    // With r = 0xABCD, mLsb 4, mWidth 8 and c = 0x123, the mask is 0x0FF0. The kept part 0xA00D
    // and the new part 0x0230 combine to 0xA23D; the excess top digit of c is dropped.
    cValue* written = cValue::NewUInt64((r & ~mask) | ((c << mLsb) & mask));
    if (written == nullptr)
        return kNoMemory;
    // The base class is named explicitly because written holds the whole register; a virtual call
    // would come back here and treat it as a field.
    return cIntRegNode::SetValue(runtime, written, requester);
}

cFloatRegNode* cFloatRegNode::New(cRuntime* runtime, TiXmlElement* element)
{
    cFloatRegNode* node = new cFloatRegNode;
    return FinishNew(node, node->Load(runtime, element));
}

cFloatRegNode::~cFloatRegNode()
{
    ReleaseSlot(mMinimum);
    ReleaseSlot(mMaximum);
}

uint32_t cFloatRegNode::Load(cRuntime* runtime, TiXmlElement* element)
{
    uint32_t result = pRegisterNode::Load(runtime, element);
    // The two lengths match float and double, whose bit patterns are copied directly in GetValue
    // and SetValue.
    if (result == kOK && mLength != 4 && mLength != 8)
        result = kBadConstant;
    return result;
}

uint32_t cFloatRegNode::GetRange(cRuntime* runtime, cValue** minimum, cValue** maximum)
{
    cDepthGuard guard;
    if (guard.Exceeded())
        return kNoResult;
    // Each limit is made on its own, so a later call creates only the one that is still absent.
    if (mMinimum == nullptr)
        mMinimum = Retained(cValue::NewFloat(-DBL_MAX));
    if (mMaximum == nullptr)
        mMaximum = Retained(cValue::NewFloat(DBL_MAX));
    if (mMinimum == nullptr || mMaximum == nullptr)
        return kNoMemory;
    *minimum = mMinimum;
    *maximum = mMaximum;
    return kOK;
}

uint32_t cFloatRegNode::GetValue(cRuntime* runtime, cValue** value, pNode* requester)
{
    cDepthGuard guard;
    if (guard.Exceeded())
        return kNoResult;
    *value = nullptr;
    if (!IsReadable(runtime))
        return kNotAccessible;
    if (!MayUseCache(runtime)) {
        uint8_t bytes[8] = {};
        uint32_t result = Read(runtime, mLength, bytes, nullptr);
        if (result != kOK)
            return result;
        const uint64_t bits = BytesToNumber(bytes, mLength, mLittleEndian);
        double number;
        if (mLength == 4) {
            float single;
            // The pattern is narrowed to 32 bits before copying, so that the right four bytes are
            // taken whatever the host's byte order. The big-endian bytes 3F 80 00 00 give
            // 0x3F800000, which is 1.0.
            const uint32_t word = uint32_t(bits);
            std::memcpy(&single, &word, sizeof single);
            number = single;
        } else {
            std::memcpy(&number, &bits, sizeof number);
        }
        cValue* cached = CacheSlot();
        if (cached == nullptr || !cached->SetFloat(number))
            return kNoMemory;
    }
    *value = mCached;
    return kOK;
}

uint32_t cFloatRegNode::SetValue(cRuntime* runtime, cValue* value, pNode* requester)
{
    cDepthGuard guard;
    if (guard.Exceeded())
        return kNoResult;
    if (!IsWritable(runtime))
        return kNotAccessible;
    if (value == nullptr)
        return kEmptyLink;
    double number = value->GetFloat();
    uint64_t bits;
    if (mLength == 4) {
        const float single = float(number);
        uint32_t word;
        std::memcpy(&word, &single, sizeof word);
        bits = word;
        // The cache must hold what a read would return: 0.1 written to a 4-byte register is cached
        // as about 0.100000001.
        number = single;
    } else {
        std::memcpy(&bits, &number, sizeof bits);
    }
    uint8_t bytes[8] = {};
    NumberToBytes(bits, bytes, mLength, mLittleEndian);
    uint32_t result = Write(runtime, mLength, bytes, nullptr);
    if (result != kOK)
        return result;
    cValue* cached = CacheSlot();
    if (cached == nullptr || !cached->SetFloat(number))
        return kNoMemory;
    runtime->Propagate(cNotification::kChange, value, requester, this);
    if (IsWriteAround())
        DropCache();
    return kOK;
}

cStringRegNode* cStringRegNode::New(cRuntime* runtime, TiXmlElement* element)
{
    cStringRegNode* node = new cStringRegNode;
    return FinishNew(node, node->Load(runtime, element));
}

cStringRegNode::~cStringRegNode()
{
    ReleaseLink(&mLengthLink);
}

uint32_t cStringRegNode::Load(cRuntime* runtime, TiXmlElement* element)
{
    // Without pLength the base class loads a constant length. With it, LoadRegister is used
    // instead and the length comes from the link loaded below.
    if (element->FirstChildElement("pLength") == nullptr)
        return pRegisterNode::Load(runtime, element);
    uint32_t result = LoadRegister(runtime, element);
    if (result != kOK)
        return result;
    bool found = false;
    result = LoadLinkPair(this, runtime, element, &mLengthLink, "Length", "pLength", eConstant::UInt64, &found);
    if (result == kOK && !found)
        result = kMalformedDescription;
    // Set only once the link has loaded, because Finalize and GetLength use the link whenever this
    // flag is true.
    mLinkedLength = result == kOK;
    return result;
}

uint32_t cStringRegNode::Finalize(cRuntime* runtime)
{
    uint32_t result = pRegisterNode::Finalize(runtime);
    // The register depends on its length: a new length invalidates the cached text.
    return result == kOK && mLinkedLength ? ResolveLink(&mLengthLink, runtime, true) : result;
}

uint32_t cStringRegNode::GetLength(cRuntime* runtime)
{
    if (!mLinkedLength)
        return mLength;
    cValue* length = nullptr;
    // With a length of 0, SetValue refuses every text, since even an empty one needs a byte for
    // its terminator.
    if (ReadLink(this, &mLengthLink, runtime, &length) != kOK || length == nullptr)
        return 0;
    const uint64_t bytes = length->GetUInt64();
    // A plain cast would wrap 2^32 + 4 to a believable 4. The clamped maximum is instead refused
    // by the limit in GetValue.
    return bytes > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max() : uint32_t(bytes);
}

uint32_t cStringRegNode::GetValue(cRuntime* runtime, cValue** value, pNode* requester)
{
    cDepthGuard guard;
    if (guard.Exceeded())
        return kNoResult;
    *value = nullptr;
    if (!IsReadable(runtime))
        return kNotAccessible;
    if (!MayUseCache(runtime)) {
        // The length is asked for once, so the buffer and the read agree even if the linked value
        // changes. The buffer has one extra zeroed byte, which ends the text when the register is
        // filled completely, as with "ABCD" in 4 bytes.
        const uint32_t length = GetLength(runtime);
        if (length > kMaxStringRegLength)
            return kNoMemory;
        // The length comes from the description: a failed allocation is an error, not an abort.
        std::unique_ptr<char[]> text(new (std::nothrow) char[size_t(length) + 1]());
        if (text == nullptr)
            return kNoMemory;
        uint32_t result = Read(runtime, length, text.get(), nullptr);
        if (result != kOK)
            return result;
        // Numbers are not wanted here: a register holding "123" has to stay a text. A new value
        // object replaces the cached one, instead of the old object being changed in place.
        cValue* read = cValue::NewFromText(text.get(), false);
        if (read == nullptr)
            return kNoMemory;
        AssignSlot(mCached, read);
    }
    *value = mCached;
    return kOK;
}

uint32_t cStringRegNode::SetValue(cRuntime* runtime, cValue* value, pNode* requester)
{
    cDepthGuard guard;
    if (guard.Exceeded())
        return kNoResult;
    const char* text = nullptr;
    // The text is checked before the access, so a number is refused with kNoSuchOperation even
    // when the register is not writable.
    if (value == nullptr || !value->GetString(&text))
        return kNoSuchOperation;
    if (!IsWritable(runtime))
        return kNotAccessible;
    const size_t length = std::strlen(text);
    // The terminator counts, so an 8-byte register takes at most 7 characters.
    if (length + 1 > GetLength(runtime))
        return llk::kFull;
    uint32_t result = Write(runtime, length + 1, text, nullptr);
    if (result != kOK)
        return result;
    // The cache gets its own copy of the text, independent of the caller's value object.
    cValue* written = cValue::NewFromText(text, false);
    if (written == nullptr)
        return kNoMemory;
    AssignSlot(mCached, written);
    runtime->Propagate(cNotification::kChange, value, requester, this);
    if (IsWriteAround())
        DropCache();
    return kOK;
}

} // namespace gik
