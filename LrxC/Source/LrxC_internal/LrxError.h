// lrx::LrxError: the library's own error exception, a message with an integer result code
// (internal or API code). Thrown inside settings operations and caught at their sender.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace lrx {

class LrxError : public std::runtime_error
{
public:
    LrxError(int32_t code, const std::string& message) : std::runtime_error(message), mCode(code) {}
    int32_t Code() const { return mCode; }

private:
    int32_t mCode;
};

} // namespace lrx
