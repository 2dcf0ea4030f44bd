// A version number of any length: parsed from text, compared and printed.
#pragma once

#include "KPX/System/Object.h"

#include <cstdint>
#include <string>
#include <vector>

namespace KPX {
namespace Tools {

// A value without locks. Components most significant first; missing
// components count as 0 when comparing; no components means invalid.
class Version : public virtual KPX::System::Object
{
public:
    Version();
    explicit Version(std::uint64_t major);
    Version(std::uint64_t major, std::uint64_t minor);
    Version(std::uint64_t major, std::uint64_t minor, std::uint64_t subminor);
    Version(std::uint64_t major, std::uint64_t minor, std::uint64_t subminor, std::uint64_t build);
    // "No components passed." for a null array with count > 0.
    Version(const std::uint64_t* components, std::uint64_t count);
    // Pieces between separators are decimal, or hexadecimal when not all digits
    // are decimal. "Invalid version string passed." for any other piece, a
    // piece beyond 64 bits, or fewer than minCount or more than maxCount pieces.
    Version(const std::string& text, char separator, std::uint64_t minCount, std::uint64_t maxCount);
    Version(const Version& other);
    Version& operator=(const Version& other);
    ~Version() override;

    // 0 when there is no such component.
    std::uint64_t GetComponent(std::uint64_t index) const;
    // Padded with zeros to at least minCount entries; never shortened.
    std::vector<std::uint64_t> GetComponents(std::uint64_t minCount) const;
    bool IsValid() const;
    // -1, 0 or 1.
    std::int32_t Compare(const Version& other) const;

    bool operator==(const Version& other) const;
    bool operator!=(const Version& other) const;
    bool operator<(const Version& other) const;
    bool operator<=(const Version& other) const;
    bool operator>(const Version& other) const;
    bool operator>=(const Version& other) const;

    std::string ToString(char separator, std::uint64_t minCount) const;

private:
    std::vector<std::uint64_t> m_components;
};

} // namespace Tools
} // namespace KPX
