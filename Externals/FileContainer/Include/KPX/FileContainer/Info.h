// A name/value pair attached to a file.
#pragma once

#include "KPX/System/Object.h"

#include <string>

namespace KPX {
namespace FileContainer {

// A value type; one object is used by one thread at a time.
class Info : public virtual KPX::System::Object
{
public:
    // The name is trimmed; "Invalid name passed." when it is not a portable name.
    explicit Info(const std::string& name);
    Info(const std::string& name, const std::string& value);
    Info(const Info& other);
    Info& operator=(const Info& other);
    ~Info() override;

    std::string GetName() const;
    std::string GetValue() const;
    // Trims, then checks as the constructor does; the name is unchanged on failure.
    void SetName(const std::string& name);
    // Any text, kept as given.
    void SetValue(const std::string& value);

    // KPX::System::Environment::IsPortableName of the text, without trimming.
    static bool IsNameValid(const std::string& name);

private:
    std::string m_name;
    std::string m_value;
};

} // namespace FileContainer
} // namespace KPX
