/*
 * Holds one name and value pair attached to a file. Both constructors and SetName trim the name
 * and require Environment::IsPortableName to accept the result, while values are taken unchanged,
 * empty text and outer blanks included.
 */
#include "KPX/FileContainer/Info.h"

#include "KPX/System/Environment.h"
#include "KPX/System/Exception.h"

#include <boost/algorithm/string/trim.hpp>

namespace KPX {
namespace FileContainer {

namespace {

std::string CheckedInfoName(const std::string& name)
{
    std::string trimmed = boost::algorithm::trim_copy(name);
    if (!Info::IsNameValid(trimmed))
        throw KPX::System::Exception("Invalid name passed.");
    return trimmed;
}

} // namespace

Info::Info(const std::string& name)
    : m_name(CheckedInfoName(name))
{
}

Info::Info(const std::string& name, const std::string& value)
    : m_name(CheckedInfoName(name))
    , m_value(value)
{
}

Info::Info(const Info& other) = default;
Info& Info::operator=(const Info& other) = default;
Info::~Info() = default;

std::string Info::GetName() const
{
    return m_name;
}

std::string Info::GetValue() const
{
    return m_value;
}

void Info::SetName(const std::string& name)
{
    // A refused name throws before the assignment, so the former name stays.
    m_name = CheckedInfoName(name);
}

void Info::SetValue(const std::string& value)
{
    m_value = value;
}

// Does not trim: a caller that tests a name with outer blanks tests those blanks too.
bool Info::IsNameValid(const std::string& name)
{
    return KPX::System::Environment::IsPortableName(name);
}

} // namespace FileContainer
} // namespace KPX
