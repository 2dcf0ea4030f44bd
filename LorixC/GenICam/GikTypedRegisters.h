// The typed registers: gik::cIntRegNode, gik::cMaskedIntRegNode, gik::cFloatRegNode and
// gik::cStringRegNode turn a register's bytes (in its byte order) into a typed value and back.
//
// The cached value is shared with every reader: a caller that keeps it across a later read or
// write of the same register sees it change.
#pragma once

#include "GikRegister.h"

namespace gik {

// Bytes of a register (1 to 8, in the given order) as a number, and back.
uint64_t BytesToNumber(const uint8_t* bytes, uint32_t length, bool littleEndian);
void NumberToBytes(uint64_t number, uint8_t* bytes, uint32_t length, bool littleEndian);
// The low bits of a number, sign-extended from bit (bits - 1); bits 1 to 64.
int64_t SignExtend(uint64_t number, uint32_t bits);
// All ones in the low bits (1 to 64).
uint64_t LowMask(uint32_t bits);
// A bit number of a field (Bit, LSB or MSB element) counted in the register's byte order: a
// big-endian register of bits bits numbers them from its most significant one. 104 when it
// does not read or lies beyond the register.
uint32_t ReadBitNumber(const TiXmlElement* element, uint32_t bits, bool littleEndian, uint32_t* number);
// The Endianess child: little-endian when absent or "LittleEndian".
bool ReadLittleEndian(const TiXmlElement* element);

class cIntRegNode : public pRegisterNode
{
public:
    static cIntRegNode* New(cRuntime* runtime, TiXmlElement* element);
    ~cIntRegNode() override;

    uint32_t ClassCode() const override { return 0x1000010A; }
    const char* ClassName() const override { return "cIntRegNode"; }
    // Length 1 to 8 bytes (else 104); Sign "Unsigned" (the default) or signed.
    uint32_t Load(cRuntime* runtime, TiXmlElement* element) override;
    // The register's value: int64, or uint64 for an unsigned register of 8 bytes.
    uint32_t GetValue(cRuntime* runtime, cValue** value, pNode* requester) override;
    // 15 for a value the register cannot hold (a negative value in an unsigned register too).
    uint32_t SetValue(cRuntime* runtime, cValue* value, pNode* requester) override;
    // By sign and length; made once.
    uint32_t GetRange(cRuntime* runtime, cValue** minimum, cValue** maximum) override;
    bool IsSigned() const { return mSigned; }

protected:
    uint32_t LoadIntReg(cRuntime* runtime, TiXmlElement* element);
    // Sets the cached value to the register value in the register's number kind.
    uint32_t CacheNumber(uint64_t bits);

    cValue* mMinimum = nullptr;
    cValue* mMaximum = nullptr;
    bool mSigned = false;
};

class cMaskedIntRegNode : public cIntRegNode
{
public:
    static cMaskedIntRegNode* New(cRuntime* runtime, TiXmlElement* element);
    ~cMaskedIntRegNode() override;

    uint32_t ClassCode() const override { return 0x1000010B; }
    const char* ClassName() const override { return "cMaskedIntRegNode"; }
    // Bit, or LSB and MSB (101 when one is missing), counted from bit 0 of the register value;
    // a big-endian register counts them from its most significant bit. A bit beyond the
    // register or an LSB above the MSB fails (104, 101).
    uint32_t Load(cRuntime* runtime, TiXmlElement* element) override;
    // The field: a bool for a single bit, else int64 (signed, extended from the field's top bit)
    // or uint64. The same value object every time.
    uint32_t GetValue(cRuntime* runtime, cValue** value, pNode* requester) override;
    // Bits beyond the field's width are dropped.
    uint32_t SetValue(cRuntime* runtime, cValue* value, pNode* requester) override;
    uint32_t GetAccessMode() override { return pNode::GetAccessMode() | kFlagRead; }
    // 1 for a single bit, else the field's width in whole bytes.
    uint32_t GetLength(cRuntime* runtime) override;

private:
    cValue* mField = nullptr;
    bool mFieldSigned = false;
    bool mSingleBit = false;
    uint32_t mLsb = 0;
    uint32_t mMsb = 0;
    uint32_t mWidth = 0;
};

class cFloatRegNode : public pRegisterNode
{
public:
    static cFloatRegNode* New(cRuntime* runtime, TiXmlElement* element);
    ~cFloatRegNode() override;

    uint32_t ClassCode() const override { return 0x1000010D; }
    const char* ClassName() const override { return "cFloatRegNode"; }
    // Length 4 or 8 (else 104).
    uint32_t Load(cRuntime* runtime, TiXmlElement* element) override;
    uint32_t GetValue(cRuntime* runtime, cValue** value, pNode* requester) override;
    uint32_t SetValue(cRuntime* runtime, cValue* value, pNode* requester) override;
    uint32_t GetRange(cRuntime* runtime, cValue** minimum, cValue** maximum) override;

private:
    cValue* mMinimum = nullptr;
    cValue* mMaximum = nullptr;
};

class cStringRegNode : public pRegisterNode
{
public:
    static cStringRegNode* New(cRuntime* runtime, TiXmlElement* element);

    ~cStringRegNode() override;
    uint32_t ClassCode() const override { return 0x1000010C; }
    const char* ClassName() const override { return "cStringRegNode"; }
    // The length is a constant (Length) or another node's value (pLength).
    uint32_t Load(cRuntime* runtime, TiXmlElement* element) override;
    uint32_t Finalize(cRuntime* runtime) override;
    // With pLength: the linked value as 32 bits (saturating), 0 when it cannot be read.
    uint32_t GetLength(cRuntime* runtime) override;
    // The text up to the first zero byte or the register's end; 2 for a length above
    // kMaxStringRegLength.
    uint32_t GetValue(cRuntime* runtime, cValue** value, pNode* requester) override;
    // 105 without text; 9 when the text and its terminator do not fit. Writes only the text and
    // its terminator.
    uint32_t SetValue(cRuntime* runtime, cValue* value, pNode* requester) override;

    // A length from a node is outside data: reads of more are refused rather than allocated.
    static constexpr uint32_t kMaxStringRegLength = 1u << 20;

private:
    tNodeLink mLengthLink = {};
    bool mLinkedLength = false;
};

} // namespace gik
