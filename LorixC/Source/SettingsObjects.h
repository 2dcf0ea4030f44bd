// The objects that carry camera settings between camera, worker and file:
//   cBaseFeatureObject            a feature's description and access rights
//   cFeatureObject                plus a value (only the slot of its data type counts)
//   cFeatureSelectorObject        a selector with its combinations
//   cFeatureSelectorCombination   one selector value with one affected feature's value
// The class code tells objects in mixed lists apart (257 feature, 258 selector, 259 combination).
//
// Ownership: New returns autoreleased objects or null; texts are copies owned by the object;
// a combination and a selector retain what they hold.
// Threads: bound to the settings call that made them.
// Codes: 0; -7 null argument; -13 wrong type or no value for the type.
#pragma once

#include "ClassCodes.h"
#include "LorixC.h"
#include "llk/Object.h"

#include <cstdint>
#include <string>

namespace llk {
class cObjectList;
}

namespace lrx {

class cBaseFeatureObject : public llk::pObject
{
    friend struct llk::tFactory;

public:
    static cBaseFeatureObject* New();
    uint32_t ClassCode() const override { return kClassBaseFeatureObject; }
    const char* ClassName() const override { return "cBaseFeatureObject"; }

    // Every field but the access rights from the record.
    void InitFromInfo(const LrxFeatureInfo& info);
    // Every field, the access rights included.
    void CopyBase(const cBaseFeatureObject& other);
    const char* GetTypeName() const;

    const std::string& Name() const { return mName; }
    void SetName(const char* name) { mName = name != nullptr ? name : ""; }
    uint32_t DataType() const { return mDataType; }
    void SetDataType(uint32_t type) { mDataType = type; }
    bool IsStreamable() const { return mStreamable; }
    bool HasAffectedFeatures() const { return mHasAffected; }
    bool Readable() const { return mReadable; }
    bool Writable() const { return mWritable; }
    void SetAccess(bool readable, bool writable)
    {
        mReadable = readable;
        mWritable = writable;
    }
    // "R", "R/W", "W" or "None".
    std::string GetAccessText() const;

protected:
    cBaseFeatureObject() = default;

private:
    std::string mName;
    uint32_t mDataType = 0;
    uint32_t mFlags = 0;
    std::string mCategory;
    std::string mDisplayName;
    uint32_t mPollingTime = 0;
    std::string mUnit;
    std::string mRepresentation;
    uint32_t mVisibility = 0;
    std::string mToolTip;
    std::string mDescription;
    std::string mNameSpace;
    bool mStreamable = false;
    bool mHasAffected = false;
    bool mHasSelected = false;
    bool mReadable = false;
    bool mWritable = false;
};

class cFeatureObject : public cBaseFeatureObject
{
    friend struct llk::tFactory;

public:
    static cFeatureObject* New();
    uint32_t ClassCode() const override { return kClassFeatureObject; }
    // "<FeatureObject name='...' type='...' value='...'>".
    const char* ClassName() const override;

    // The value text of the file format; empty for types without a value.
    std::string GetValueText() const;
    // Parses the text into the slot of the object's type: 0, or -13 for a type without value.
    int32_t SetValueFromText(const char* text);
    // Sets the type from its name (unknown names give 0): 0, or -7 for a null name.
    int32_t SetTypeFromName(const char* name);

    int64_t IntValue() const { return mInt; }
    void SetIntValue(int64_t value) { mInt = value; }
    double FloatValue() const { return mFloat; }
    void SetFloatValue(double value) { mFloat = value; }
    const std::string& EnumValue() const { return mEnum; }
    void SetEnumValue(const char* entry) { mEnum = entry != nullptr ? entry : ""; }
    const std::string& StringValue() const { return mString; }
    void SetStringValue(const char* text) { mString = text != nullptr ? text : ""; }
    bool BoolValue() const { return mBool; }
    void SetBoolValue(bool value) { mBool = value; }

    // Whether the value equals the slot: 0, or -13 unless the object has the matching type.
    int32_t EqualsInteger(int64_t value, bool* equal) const;
    int32_t EqualsFloat(double value, bool* equal) const;
    int32_t EqualsBoolean(bool value, bool* equal) const;
    int32_t EqualsEnumText(const char* value, bool* equal) const;
    int32_t EqualsStringText(const char* value, bool* equal) const;

protected:
    cFeatureObject() = default;

private:
    int64_t mInt = 0;
    double mFloat = 0.0;
    std::string mEnum;
    std::string mString;
    bool mBool = false;
    mutable std::string mDescribed;
};

class cFeatureSelectorObject : public cBaseFeatureObject
{
    friend struct llk::tFactory;

public:
    static cFeatureSelectorObject* New();
    ~cFeatureSelectorObject() override;
    uint32_t ClassCode() const override { return kClassFeatureSelectorObject; }
    // "<SelectorObject name='...' type='...'>".
    const char* ClassName() const override;

    // Combinations (cFeatureSelectorCombination), borrowed; null until set (retained).
    llk::cObjectList* Combinations() const { return mCombinations; }
    void SetCombinations(llk::cObjectList* list);
    // Enumeration entries, or integer values visited.
    uint32_t EntryCount() const { return mEntryCount; }
    void SetEntryCount(uint32_t count) { mEntryCount = count; }
    // Number of affected features, written as SelectedFeatures.
    uint32_t AffectedCount() const { return mAffectedCount; }
    void SetAffectedCount(uint32_t count) { mAffectedCount = count; }

protected:
    cFeatureSelectorObject() = default;

private:
    llk::cObjectList* mCombinations = nullptr;
    uint32_t mEntryCount = 0;
    uint32_t mAffectedCount = 0;
    mutable std::string mDescribed;
};

class cFeatureSelectorCombination : public llk::pObject
{
    friend struct llk::tFactory;

public:
    static cFeatureSelectorCombination* New();
    ~cFeatureSelectorCombination() override;
    uint32_t ClassCode() const override { return kClassFeatureSelectorCombination; }
    const char* ClassName() const override { return "cFeatureSelectorCombination"; }

    // Both borrowed; set retains.
    cFeatureObject* Affected() const { return mAffected; }
    cFeatureObject* SelectorValue() const { return mSelectorValue; }
    void Set(cFeatureObject* affected, cFeatureObject* selectorValue);
    bool IsComplete() const { return mAffected != nullptr && mSelectorValue != nullptr; }
    // "Selector='value', Affected='value'" ("-" for what is missing).
    std::string GetText() const;

protected:
    cFeatureSelectorCombination() = default;

private:
    cFeatureObject* mAffected = nullptr;
    cFeatureObject* mSelectorValue = nullptr;
};

} // namespace lrx
