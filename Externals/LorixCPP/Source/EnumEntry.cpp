/*
 * Pairs an enum entry's name with its number. An entry built by default or from a null name is
 * invalid, and both getters answer LrxErrorNotFound for it.
 */
#include "LorixCPP/EnumEntry.h"

#include "TwoCall.h"

namespace KPX {
namespace LrxAPI {

EnumEntry::EnumEntry() : m_nValue(0), m_bValid(false) {}

// Only null makes an entry invalid: an empty name still counts as valid.
EnumEntry::EnumEntry(const char* pName, long long nValue)
    : m_Name(pName ? pName : ""), m_nValue(nValue), m_bValid(pName != nullptr)
{
}

EnumEntry::EnumEntry(const EnumEntry& other) = default;
EnumEntry& EnumEntry::operator=(const EnumEntry& other) = default;
EnumEntry::~EnumEntry() = default;

LrxErrorType EnumEntry::GetName(char* pName, unsigned int& nSize) const
{
    if (!m_bValid)
        return LrxErrorNotFound;
    return CopyText(m_Name, pName, nSize);
}

LrxErrorType EnumEntry::GetValue(long long& nValue) const
{
    if (!m_bValid)
        return LrxErrorNotFound;
    nValue = m_nValue;
    return LrxErrorSuccess;
}

} // namespace LrxAPI
} // namespace KPX
