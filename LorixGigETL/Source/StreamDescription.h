// The register description of the data stream module: the GenApi document
// served at address 0x138 of the stream port. Read-only, built at compile time.
#pragma once

#include <cstddef>

namespace gige {

constexpr unsigned long long kStreamDescriptionAddress = 0x138;

// The document text (without a terminating zero in its length).
const char* StreamDescription();
size_t StreamDescriptionLength();

} // namespace gige
