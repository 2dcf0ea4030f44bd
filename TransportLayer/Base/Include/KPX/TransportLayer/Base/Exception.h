// The producer's exception: a message and a GenTL error code.
#pragma once

#include "KPX/System/Exception.h"

#include <GenTL.h>

#include <string>

namespace KPX {
namespace TransportLayer {
namespace Base {

// Thrown by value, caught by reference. KPX::System::Exception is a virtual
// base: a class derived from this one must name it in its own constructor's
// initialiser list (KPX::System::Exception(message)), or the message is lost.
class Exception : public virtual KPX::System::Exception
{
public:
    Exception(const std::string& message, GC_ERROR errorCode);
    // Copies the message and the code member only.
    Exception(const Exception& other);
    ~Exception() override;

    // A derived class may answer another code than the member.
    virtual GC_ERROR GetErrorCode() const;
    // "<message> - Error: <name> (<code>)".
    std::string ToString() const override;

    // "Buffer too small" for -1016 and so on; "Unknown" outside the table.
    static const char* GetErrorName(GC_ERROR errorCode);

private:
    GC_ERROR m_errorCode;
};

} // namespace Base
} // namespace TransportLayer
} // namespace KPX
