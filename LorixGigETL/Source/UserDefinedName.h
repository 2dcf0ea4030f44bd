// The user-defined name of an open camera (bootstrap register 0x00E8, 16
// bytes), kept where the producer sees it change: the device module writes
// what it sends to the camera, the interface agent what each discovery
// answer carries. The display name is made from it, so that a query costs
// the camera nothing. Thread-safe; shared by both through a shared_ptr.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>

namespace gige {

class UserDefinedName
{
public:
    static constexpr uint32_t kAddress = 0x00E8;
    static constexpr size_t kSize = 16;
    using Field = std::array<char, kSize>;

    explicit UserDefinedName(const char* field) { Set(field); }

    // The 16 bytes of the field, terminated or not.
    void Set(const char* field);
    // Bytes written to the camera from `address` on; the part that falls into
    // the field replaces it.
    void Written(uint64_t address, const void* bytes, uint64_t size);
    Field Get() const;

private:
    mutable std::mutex mutex_; // protects: field_
    Field field_{};
};

using SharedUserDefinedName = std::shared_ptr<UserDefinedName>;

} // namespace gige
