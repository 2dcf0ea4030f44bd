/*
 * Holds camera features as objects with a description, a typed value and, for selectors, a list of
 * combinations. The data type of a feature picks the slot that the text conversions and
 * comparisons work on, so the type has to be set before a value is parsed or compared. Conversion
 * between values and text is left to the settings helpers, which keeps the file format out of
 * these classes. Selectors and combinations hold references to other objects and give them up when
 * replaced or destroyed.
 */
#include "SettingsObjects.h"

#include "SettingsFormat.h"
#include "llk/ObjectList.h"

#include <cstring>

namespace lrx {

namespace {

// Building or assigning a std::string from a null pointer is undefined, so a missing text in the
// record becomes an empty one.
const char* Text(const char* text)
{
    return text != nullptr ? text : "";
}

} // namespace

cBaseFeatureObject* cBaseFeatureObject::New()
{
    return llk::tFactory::Make<cBaseFeatureObject>();
}

// The access rights are not part of this copy and keep their earlier values; SetAccess supplies
// them separately. The texts are copied, so the record need not outlive the call.
void cBaseFeatureObject::InitFromInfo(const LrxFeatureInfo& info)
{
    mName = Text(info.name);
    mDataType = info.dataType;
    mFlags = info.flags;
    mCategory = Text(info.category);
    mDisplayName = Text(info.displayName);
    mPollingTime = info.pollingTime;
    mUnit = Text(info.unit);
    mRepresentation = Text(info.representation);
    mVisibility = info.visibility;
    mToolTip = Text(info.tooltip);
    mDescription = Text(info.description);
    mNameSpace = Text(info.nameSpace);
    mStreamable = info.streamable != 0;
    mHasAffected = info.affectsOthers != 0;
    mHasSelected = info.selectsOthers != 0;
}

// A field added to the class has to be added here too, or copies silently keep their old value for
// it. Values and combinations belong to the derived classes and are not touched.
void cBaseFeatureObject::CopyBase(const cBaseFeatureObject& other)
{
    mName = other.mName;
    mDataType = other.mDataType;
    mFlags = other.mFlags;
    mCategory = other.mCategory;
    mDisplayName = other.mDisplayName;
    mPollingTime = other.mPollingTime;
    mUnit = other.mUnit;
    mRepresentation = other.mRepresentation;
    mVisibility = other.mVisibility;
    mToolTip = other.mToolTip;
    mDescription = other.mDescription;
    mNameSpace = other.mNameSpace;
    mStreamable = other.mStreamable;
    mHasAffected = other.mHasAffected;
    mHasSelected = other.mHasSelected;
    mReadable = other.mReadable;
    mWritable = other.mWritable;
}

const char* cBaseFeatureObject::GetTypeName() const
{
    return settings::TypeName(mDataType);
}

std::string cBaseFeatureObject::GetAccessText() const
{
    return settings::AccessText(mReadable, mWritable);
}

cFeatureObject* cFeatureObject::New()
{
    return llk::tFactory::Make<cFeatureObject>();
}

const char* cFeatureObject::ClassName() const
{
    // The text is kept in a mutable member so that the returned pointer outlives the call. It
    // holds until the next ClassName call on this object or the object's end, and the rebuild
    // means that even this const method writes to the object.
    mDescribed = "<FeatureObject name='" + (Name().empty() ? std::string("-") : Name()) + "' type='" +
                 GetTypeName() + "' value='" + GetValueText() + "'>";
    return mDescribed.c_str();
}

std::string cFeatureObject::GetValueText() const
{
    switch (DataType()) {
    case LrxFeatureDataInt:
        return settings::IntegerText(mInt);
    case LrxFeatureDataFloat:
        return settings::FloatText(mFloat);
    case LrxFeatureDataEnum:
        return mEnum;
    case LrxFeatureDataString:
        return mString;
    case LrxFeatureDataBool:
        return settings::BoolText(mBool);
    default:
        return std::string();
    }
}

// Only the slot of the current type is written; the others keep what they had. A return of 0 tells
// that the type has a slot, not that the text was well formed. A null text empties an enumeration
// or string value.
int32_t cFeatureObject::SetValueFromText(const char* text)
{
    switch (DataType()) {
    case LrxFeatureDataInt:
        mInt = settings::ParseIntegerText(text);
        return 0;
    case LrxFeatureDataFloat:
        mFloat = settings::ParseFloatText(text);
        return 0;
    case LrxFeatureDataEnum:
        SetEnumValue(text);
        return 0;
    case LrxFeatureDataString:
        SetStringValue(text);
        return 0;
    case LrxFeatureDataBool:
        mBool = settings::ParseBoolText(text);
        return 0;
    default:
        return LrxErrorOther;
    }
}

int32_t cFeatureObject::SetTypeFromName(const char* name)
{
    if (name == nullptr)
        return LrxErrorInvalidParameter;
    SetDataType(settings::TypeFromName(name));
    return 0;
}

namespace {

// The comparison runs only once the type matches and there is a place for the result. On an error
// *equal stays as it was, so callers have to look at the return code first.
template <typename Compare> int32_t EqualsOf(uint32_t have, uint32_t want, bool* equal, Compare compare)
{
    if (have != want || equal == nullptr)
        return LrxErrorOther;
    *equal = compare();
    return 0;
}

} // namespace

int32_t cFeatureObject::EqualsInteger(int64_t value, bool* equal) const
{
    return EqualsOf(DataType(), LrxFeatureDataInt, equal, [&] { return value == mInt; });
}

int32_t cFeatureObject::EqualsFloat(double value, bool* equal) const
{
    // Exact: stored values keep every bit the camera reported.
    return EqualsOf(DataType(), LrxFeatureDataFloat, equal, [&] { return value == mFloat; });
}

int32_t cFeatureObject::EqualsBoolean(bool value, bool* equal) const
{
    return EqualsOf(DataType(), LrxFeatureDataBool, equal, [&] { return value == mBool; });
}

int32_t cFeatureObject::EqualsEnumText(const char* value, bool* equal) const
{
    // A null text counts as unequal, with a return of 0, and is not an error; it does not match an
    // empty entry either.
    return EqualsOf(DataType(), LrxFeatureDataEnum, equal,
                    [&] { return value != nullptr && mEnum == value; });
}

int32_t cFeatureObject::EqualsStringText(const char* value, bool* equal) const
{
    return EqualsOf(DataType(), LrxFeatureDataString, equal,
                    [&] { return value != nullptr && mString == value; });
}

cFeatureSelectorObject* cFeatureSelectorObject::New()
{
    return llk::tFactory::Make<cFeatureSelectorObject>();
}

cFeatureSelectorObject::~cFeatureSelectorObject()
{
    llk::ReleaseField(mCombinations);
}

const char* cFeatureSelectorObject::ClassName() const
{
    mDescribed = "<SelectorObject name='" + (Name().empty() ? std::string("-") : Name()) + "' type='" +
                 GetTypeName() + "'>";
    return mDescribed.c_str();
}

void cFeatureSelectorObject::SetCombinations(llk::cObjectList* list)
{
    // The new list is retained before the old one is released, so setting the list already held
    // cannot destroy it in between.
    llk::cObjectList* old = mCombinations;
    mCombinations = llk::Retained(list);
    if (old != nullptr)
        old->Release();
}

cFeatureSelectorCombination* cFeatureSelectorCombination::New()
{
    return llk::tFactory::Make<cFeatureSelectorCombination>();
}

cFeatureSelectorCombination::~cFeatureSelectorCombination()
{
    llk::ReleaseField(mAffected);
    llk::ReleaseField(mSelectorValue);
}

void cFeatureSelectorCombination::Set(cFeatureObject* affected, cFeatureObject* selectorValue)
{
    // Both new objects are retained before either old one goes, which also covers the same objects
    // being passed again or swapped between the two roles.
    llk::Retained(affected);
    llk::Retained(selectorValue);
    llk::ReleaseField(mAffected);
    llk::ReleaseField(mSelectorValue);
    mAffected = affected;
    mSelectorValue = selectorValue;
}

std::string cFeatureSelectorCombination::GetText() const
{
    // An enumeration selector "GainSelector" with the value "All" and no affected feature gives
    // "GainSelector='All', -". An object without a name is shown as "-" too, and its value is left
    // out.
    auto part = [](const cFeatureObject* object) {
        if (object == nullptr || object->Name().empty())
            return std::string("-");
        return object->Name() + "='" + object->GetValueText() + "'";
    };
    return part(mSelectorValue) + ", " + part(mAffected);
}

} // namespace lrx
