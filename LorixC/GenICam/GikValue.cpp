/*
 * Implements a tagged value that holds a number, a text or nothing. The setters all go through
 * SetNumber, which drops a text before the number is stored, and Parse does the reverse, so a
 * value never holds both. The readers convert from the stored type to the requested one, clamping
 * where the target is too narrow, and give a neutral result when mHasNumber is false. The New
 * functions build on the same setters and on Parse, and pass their outcome to FinishNew.
 */
#include "GikValue.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <llk/String.h>

namespace gik {

namespace {

// Callers test the pointer before the setter, so a failed allocation arrives here as ok = false
// and is reported as kNoMemory.
cValue* Make(cValue* value, bool ok)
{
    return FinishNew(value, ok ? kOK : kNoMemory);
}

} // namespace

cValue* cValue::New()
{
    return FinishNew(new cValue, kOK);
}

cValue* cValue::NewBool(bool flag)
{
    cValue* value = new cValue;
    return Make(value, value != nullptr && value->SetBool(flag));
}

cValue* cValue::NewInt64(int64_t number)
{
    cValue* value = new cValue;
    return Make(value, value != nullptr && value->SetInt64(number));
}

cValue* cValue::NewUInt64(uint64_t number)
{
    cValue* value = new cValue;
    return Make(value, value != nullptr && value->SetUInt64(number));
}

cValue* cValue::NewFloat(double number)
{
    cValue* value = new cValue;
    return Make(value, value != nullptr && value->SetFloat(number));
}

cValue* cValue::NewWithString(llk::cString* text)
{
    if (text == nullptr)
        return nullptr;
    cValue* value = new cValue;
    if (value != nullptr) {
        // mHasNumber stays false, so numeric reads of the new value give 0 even when the text
        // looks like a number.
        value->mText = Retained(text);
        value->mType = kString;
    }
    return FinishNew(value, kOK);
}

cValue* cValue::NewFromText(const char* text, bool numbersWanted)
{
    cValue* value = new cValue;
    return FinishNew(value, value != nullptr ? Parse(value, text, numbersWanted) : kNoMemory);
}

cValue* cValue::Copy() const
{
    cValue* copy = new cValue;
    if (copy == nullptr)
        return nullptr;
    copy->mType = mType;
    copy->mHasNumber = mHasNumber;
    copy->mNumber = mNumber;
    if (mText != nullptr) {
        // The text is duplicated and not shared, so the copy does not depend on the original's
        // string object.
        llk::cString* text = llk::cString::New(mText->Text(), false);
        if (text == nullptr) {
            // The copy has not been through FinishNew, so this function still owns it and has to
            // release it itself.
            copy->Release();
            return nullptr;
        }
        copy->mText = Retained(text);
    }
    return copy;
}

cValue::~cValue()
{
    ReleaseSlot(mText);
}

// Sets everything but the number itself; the caller must store the union member that belongs to
// type right afterwards, or the readers would interpret old bits.
void cValue::SetNumber(int32_t type)
{
    ReleaseSlot(mText);
    mHasNumber = true;
    mType = type;
}

bool cValue::SetBool(bool flag)
{
    SetNumber(kBool);
    // The bool covers only part of the union, so the rest is cleared first and no bytes of an
    // earlier number remain.
    mNumber.u = 0;
    mNumber.b = flag;
    return true;
}

bool cValue::SetInt64(int64_t number)
{
    SetNumber(kInt64);
    mNumber.i = number;
    return true;
}

bool cValue::SetUInt64(uint64_t number)
{
    SetNumber(kUInt64);
    mNumber.u = number;
    return true;
}

bool cValue::SetFloat(double number)
{
    SetNumber(kFloat);
    mNumber.d = number;
    return true;
}

bool cValue::GetBool() const
{
    // An empty value has type kInt64, so the type alone does not tell whether there is a number.
    if (!mHasNumber)
        return false;
    switch (mType) {
    case kBool:
        return mNumber.b;
    case kFloat:
        return mNumber.d != 0.0; // a NaN is true
    case kByte:
        return (mNumber.u & 0xFF) != 0;
    default:
        return mNumber.u != 0;
    }
}

int64_t cValue::GetInt64() const
{
    if (!mHasNumber)
        return 0;
    switch (mType) {
    case kBool:
        return mNumber.b ? 1 : 0;
    case kByte:
        return static_cast<int64_t>(mNumber.u & 0xFF);
    case kInt64:
        return mNumber.i;
    case kUInt64:
        // The comparison is made unsigned, before the cast; 2^63 and above would otherwise turn
        // negative.
        return mNumber.u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())
                   ? std::numeric_limits<int64_t>::max()
                   : static_cast<int64_t>(mNumber.u);
    case kFloat: {
        double d = mNumber.d;
        // NaN has to be handled first: it fails both comparisons below and would reach the cast,
        // which is undefined for it.
        if (std::isnan(d))
            return 0;
        // The largest int64 has no exact double, so the test is against 2^63, the first double
        // that no longer fits. The lower bound -2^63 does fit and is left to the cast, which
        // truncates towards zero: -2.9 gives -2.
        if (d >= kTwo63)
            return std::numeric_limits<int64_t>::max();
        if (d < -kTwo63)
            return std::numeric_limits<int64_t>::min();
        return static_cast<int64_t>(d);
    }
    default:
        return 0;
    }
}

uint64_t cValue::GetUInt64() const
{
    if (!mHasNumber)
        return 0;
    switch (mType) {
    case kBool:
        return mNumber.b ? 1 : 0;
    case kByte:
        return mNumber.u & 0xFF;
    case kInt64:
        // Negative numbers read as 0, so a caller that must tell them apart has to ask Sign first.
        return mNumber.i < 0 ? 0 : static_cast<uint64_t>(mNumber.i);
    case kUInt64:
        return mNumber.u;
    case kFloat: {
        double d = mNumber.d;
        if (std::isnan(d) || d <= -1.0)
            return 0;
        if (d >= kTwo64)
            return std::numeric_limits<uint64_t>::max();
        return d < 0.0 ? 0 : static_cast<uint64_t>(d);
    }
    default:
        return 0;
    }
}

double cValue::GetFloat() const
{
    if (!mHasNumber)
        return 0.0;
    switch (mType) {
    case kBool:
        return mNumber.b ? 1.0 : 0.0;
    case kByte:
        return static_cast<double>(mNumber.u & 0xFF);
    case kInt64:
        return static_cast<double>(mNumber.i);
    case kUInt64:
        // Integers beyond 2^53 may be rounded, as a double has 53 significant bits.
        return static_cast<double>(mNumber.u);
    case kFloat:
        return mNumber.d;
    default:
        return 0.0;
    }
}

int cValue::Sign() const
{
    if (!mHasNumber)
        return 0;
    switch (mType) {
    case kUInt64:
        return 1;
    case kInt64:
        return mNumber.i < 0 ? -1 : 1;
    case kFloat:
        return mNumber.d < 0.0 ? -1 : 1;
    default:
        return 0;
    }
}

bool cValue::GetString(const char** text) const
{
    if (mText == nullptr)
        return false;
    // A null pointer is allowed, which turns the call into a plain test for text. The characters
    // belong to mText, so they must not be used after the value drops its text.
    if (text != nullptr)
        *text = mText->Text();
    return true;
}

bool cValue::Equals(const cValue* a, const cValue* b)
{
    if (a == nullptr || b == nullptr)
        return false;
    // If either side has no number, both need a text. A number therefore never equals a text, not
    // even 5 and "5", and two empty values are not equal.
    if (!a->mHasNumber || !b->mHasNumber) {
        if (a->mText == nullptr || b->mText == nullptr)
            return false;
        return std::strcmp(a->mText->Text(), b->mText->Text()) == 0;
    }
    // The tolerance is absolute: 0.1 + 0.2 and 0.3 differ by about 5.6e-17 and count as equal. A
    // NaN equals nothing, itself included.
    if (a->mType == kFloat || b->mType == kFloat)
        return std::fabs(a->GetFloat() - b->GetFloat()) <= 1.11e-16;
    // Comparing as signed keeps -1 apart from an unsigned 0; GetUInt64 would read both as 0.
    if (a->mType == kInt64 || b->mType == kInt64)
        return a->GetInt64() == b->GetInt64();
    return a->GetUInt64() == b->GetUInt64();
}

uint32_t cValue::Parse(cValue* value, const char* text, bool numbersWanted)
{
    if (value == nullptr)
        return kNoMemory;
    if (text == nullptr)
        text = "";
    // A text that passes a format test but cannot be converted is not an error; it falls through
    // and is kept as a string.
    if (numbersWanted) {
        double d = 0.0;
        if (llk::cString::IsFloat(text) && llk::cString::ParseDouble(text, &d))
            return value->SetFloat(d) ? kOK : kNoMemory;
        int64_t i = 0;
        if (llk::cString::IsInteger(text) && llk::cString::ParseInt64(text, &i))
            return value->SetInt64(i) ? kOK : kNoMemory;
    }
    // The copy is made before the value is touched, so running out of memory leaves the value as
    // it was.
    llk::cString* copy = llk::cString::New(text, false);
    if (copy == nullptr)
        return kNoMemory;
    value->mHasNumber = false;
    value->mNumber.u = 0;
    AssignSlot(value->mText, copy);
    value->mType = kString;
    return kOK;
}

} // namespace gik
