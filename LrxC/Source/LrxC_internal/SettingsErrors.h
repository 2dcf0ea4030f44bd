// The exceptions of the settings document writer and reader besides lrx::LrxError (format
// errors, code 103): writer calls in a wrong order, and files that cannot be opened, parsed or
// written.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace lrx::FeaturePersistence {

class InvalidCallSequenceError : public std::runtime_error
{
public:
    explicit InvalidCallSequenceError(const std::string& message) : std::runtime_error(message) {}
};

class FileError : public std::runtime_error
{
public:
    explicit FileError(const std::string& message) : std::runtime_error(message) {}
};

// The code of a format error of a settings document.
constexpr int32_t kSettingsFormatError = 103;

} // namespace lrx::FeaturePersistence
