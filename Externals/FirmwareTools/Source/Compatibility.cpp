/*
 * Couples a regular expression, passed to the constructor, with an optional name. An empty string
 * marks the name as absent, so no separate flag has to agree with it.
 */
#include "KPX/FirmwareTools/FirmwarePackage/Compatibility.h"

#include "KPX/System/Exception.h"

namespace KPX {
namespace FirmwareTools {
namespace FirmwarePackage {

Compatibility::Compatibility(const boost::regex& expression)
    : m_expression(expression)
{
}

Compatibility::Compatibility(const Compatibility& other) = default;
Compatibility& Compatibility::operator=(const Compatibility& other) = default;
Compatibility::~Compatibility() = default;

boost::regex Compatibility::GetExpression() const
{
    return m_expression;
}

bool Compatibility::HasName() const
{
    return IsNameValid(m_name);
}

std::string Compatibility::GetName() const
{
    if (!HasName())
        throw KPX::System::Exception("No name available.");
    return m_name;
}

void Compatibility::SetName(const std::string& name)
{
    // Checked before the assignment, so a refused name leaves the old one in place; clearing goes
    // through ResetName.
    if (!IsNameValid(name))
        throw KPX::System::Exception("Invalid name passed.");
    m_name = name;
}

void Compatibility::ResetName()
{
    m_name.clear();
}

bool Compatibility::IsNameValid(const std::string& name)
{
    return !name.empty();
}

} // namespace FirmwarePackage
} // namespace FirmwareTools
} // namespace KPX
