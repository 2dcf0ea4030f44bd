// The exception of the base library: a message text only.
#pragma once

#include "KPX/System/Object.h"

#include <string>

namespace KPX {
namespace System {

// Thrown by value, caught by reference. Deliberately not a std::exception:
// a handler for std::exception does not catch it. Derived classes add a code
// and override ToString; GetMessage stays the bare text.
class Exception : public virtual Object
{
public:
    // Carries "Unknown exception.".
    Exception();
    explicit Exception(const std::string& message);
    ~Exception() override;

    std::string GetMessage() const;
    virtual std::string ToString() const;

private:
    std::string m_message;
};

} // namespace System
} // namespace KPX
