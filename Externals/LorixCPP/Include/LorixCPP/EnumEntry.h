// One entry of an enumeration feature: a copyable value.
#pragma once

#include "LorixCPP/Types.h"

#include <string>

namespace KPX {
namespace LrxAPI {

class LRXCPP_API EnumEntry
{
public:
    // An empty entry; its getters answer LrxErrorNotFound until it is assigned.
    EnumEntry();
    EnumEntry(const char* pName, long long nValue);
    EnumEntry(const EnumEntry& other);
    EnumEntry& operator=(const EnumEntry& other);
    ~EnumEntry();

    // Two calls: with a null buffer nSize receives the length without terminator;
    // then a buffer of nSize + 1 bytes receives the text and its terminator.
    LrxErrorType GetName(char* pName, unsigned int& nSize) const;
    LrxErrorType GetValue(long long& nValue) const;

private:
    std::string m_Name;
    long long m_nValue;
    bool m_bValid;
};

} // namespace LrxAPI
} // namespace KPX
