/*
 * Carries one message text set at construction; GetMessage and ToString both return a copy of that
 * same text.
 */
#include "KPX/System/Exception.h"

namespace KPX {
namespace System {

Exception::Exception()
    : m_message("Unknown exception.")
{
}

Exception::Exception(const std::string& message)
    : m_message(message)
{
}

Exception::~Exception() = default;

std::string Exception::GetMessage() const
{
    return m_message;
}

std::string Exception::ToString() const
{
    return m_message;
}

} // namespace System
} // namespace KPX
