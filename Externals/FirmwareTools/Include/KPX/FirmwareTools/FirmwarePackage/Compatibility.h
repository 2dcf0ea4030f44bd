// One compatibility expression of a firmware set.
#pragma once

#include "KPX/System/Object.h"

#include <boost/regex.hpp>

#include <string>

namespace KPX {
namespace FirmwareTools {
namespace FirmwarePackage {

// A value type: copies share the compiled expression. No lock; concurrent use
// only for reading. Failures throw KPX::System::Exception.
class Compatibility : public virtual KPX::System::Object
{
public:
    // The name starts absent.
    explicit Compatibility(const boost::regex& expression);
    Compatibility(const Compatibility& other);
    Compatibility& operator=(const Compatibility& other);
    ~Compatibility() override;

    boost::regex GetExpression() const;

    bool HasName() const;
    // "No name available."
    std::string GetName() const;
    // "Invalid name passed." for an empty text.
    void SetName(const std::string& name);
    void ResetName();
    static bool IsNameValid(const std::string& name);

private:
    std::string m_name;
    boost::regex m_expression;
};

} // namespace FirmwarePackage
} // namespace FirmwareTools
} // namespace KPX
