/*
 * Keeps a locked copy of the camera's name field, replaced whole or patched with the overlapping
 * part of a register write.
 */
#include "UserDefinedName.h"

#include <algorithm>
#include <cstring>

namespace gige {

void UserDefinedName::Set(const char* field)
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::memcpy(field_.data(), field, kSize);
}

void UserDefinedName::Written(uint64_t address, const void* bytes, uint64_t size)
{
    if (!bytes || size == 0 || address > UINT64_MAX - size)
        return;
    // Eight bytes written at 0xE4 give first 0xE8 and end 0xEC, so source bytes 4 to 7 replace
    // field bytes 0 to 3.
    const uint64_t first = std::max<uint64_t>(address, kAddress);
    const uint64_t end = std::min<uint64_t>(address + size, kAddress + kSize);
    if (first >= end)
        return;
    std::lock_guard<std::mutex> lock(mutex_);
    std::memcpy(field_.data() + (first - kAddress), static_cast<const uint8_t*>(bytes) + (first - address),
                size_t(end - first));
}

UserDefinedName::Field UserDefinedName::Get() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return field_;
}

} // namespace gige
