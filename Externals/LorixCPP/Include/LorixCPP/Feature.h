// One feature of an open camera. Features are made by their camera and held
// through FeaturePtr; the same name gives the same object while the camera stays
// open. Name, display name, category, data type, flags and enumeration entries
// stay readable after the camera is closed; values then answer
// LrxErrorDeviceNotOpen. Thread-safe.
//
// Texts and lists come in two calls sharing one size argument: with a null
// buffer the size receives the text length without terminator (or the element
// count); then the caller passes a buffer of size + 1 bytes (or an array of size
// elements) and the size receives what was filled. A buffer that is too small
// receives what fits and the call answers LrxErrorMoreData.
#pragma once

#include "LorixCPP/EnumEntry.h"
#include "LorixCPP/Types.h"

#include <string>
#include <type_traits>

namespace KPX {
namespace LrxAPI {

class FeatureImpl;

class LRXCPP_API Feature
{
public:
    // Made by the camera only; takes ownership of pImpl.
    explicit Feature(FeatureImpl* pImpl);
    virtual ~Feature();
    Feature(const Feature&) = delete;
    Feature& operator=(const Feature&) = delete;

    LrxErrorType GetName(char* pName, unsigned int& nSize) const;
    LrxErrorType GetDisplayName(char* pDisplayName, unsigned int& nSize) const;
    LrxErrorType GetCategory(char* pCategory, unsigned int& nSize) const;
    LrxErrorType GetDataType(LrxFeatureDataType& eDataType) const;
    LrxErrorType GetFlags(LrxFeatureFlagsType& eFlags) const;
    LrxErrorType IsReadable(bool& bReadable) const;
    LrxErrorType IsWritable(bool& bWritable) const;

    // Integer features, and the value of an enumeration's current entry.
    LrxErrorType GetValue(long long& nValue) const;
    LrxErrorType SetValue(long long nValue);
    template <typename T, typename std::enable_if<std::is_integral<T>::value && !std::is_same<T, bool>::value &&
                                                      !std::is_same<T, long long>::value,
                                                  int>::type = 0>
    LrxErrorType SetValue(T nValue)
    {
        return SetValue(static_cast<long long>(nValue));
    }
    // An enumeration selects its entry by value.
    template <typename T, typename std::enable_if<std::is_enum<T>::value, int>::type = 0>
    LrxErrorType SetValue(T eValue)
    {
        return SetValue(static_cast<long long>(eValue));
    }
    LrxErrorType GetRange(long long& nMinimum, long long& nMaximum) const;
    LrxErrorType GetIncrement(long long& nIncrement) const;

    // Float features. A float feature without an increment reports 0.
    LrxErrorType GetValue(double& dValue) const;
    LrxErrorType SetValue(double dValue);
    LrxErrorType GetRange(double& dMinimum, double& dMaximum) const;
    LrxErrorType GetIncrement(double& dIncrement) const;

    // Boolean features.
    LrxErrorType GetValue(bool& bValue) const;
    LrxErrorType SetValue(bool bValue);

    // String features, and the current entry of enumeration features (two calls).
    LrxErrorType GetValue(char* pValue, unsigned int& nSize) const;
    LrxErrorType SetValue(const char* pValue);
    LrxErrorType GetValue(std::string& value) const;

    // Raw features: with a null buffer nSize receives the length in bytes; then a
    // buffer of nSize bytes receives the bytes and nSizeFilled their count.
    LrxErrorType GetValue(unsigned char* pBuffer, unsigned int& nSize, unsigned int& nSizeFilled) const;
    // An empty block (null or size 0) is refused with LrxErrorInvalidParameter.
    LrxErrorType SetValue(const unsigned char* pBuffer, unsigned int nSize);
    LrxErrorType GetValue(UcharVector& value) const;
    LrxErrorType SetValue(const UcharVector& value);

    // Enumeration features: entry names (two calls; the texts belong to the
    // feature and live as long as it does), entries, and availability of an entry.
    LrxErrorType GetValues(const char** pNames, unsigned int& nSize) const;
    LrxErrorType GetEntries(EnumEntry* pEntries, unsigned int& nSize) const;
    LrxErrorType IsValueAvailable(const char* pEntryName, bool& bAvailable) const;

    // Command features: returns once the command was issued.
    LrxErrorType RunCommand();
    // Whether the command last run has finished on the camera.
    LrxErrorType IsCommandDone(bool& bIsDone) const;

    // One registration per observer; a second answers LrxErrorInvalidCall,
    // unregistering one that is not registered LrxErrorNotFound.
    LrxErrorType RegisterObserver(const IFeatureObserverPtr& pObserver);
    LrxErrorType UnregisterObserver(const IFeatureObserverPtr& pObserver);

    FeatureImpl& Impl() const { return *m_pImpl; }

private:
    FeatureImpl* m_pImpl;
};

} // namespace LrxAPI
} // namespace KPX
