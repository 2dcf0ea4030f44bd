// Plain GVCP exchanges of the test's own, one command at a time from a socket
// of its own, to check what the producer reads against the camera itself.
// Call in the namespace that reaches the camera.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace gige::test {

// Reads size bytes of the camera's memory with READMEM commands (whole words
// only: the fake camera must not be asked beyond its memory). Camera address
// in host order; false when an answer does not come.
bool ReadMemoryDirectly(uint32_t camera, uint32_t address, uint8_t* out, size_t size);
// Reads one register with a READREG command; false when no answer comes.
bool ReadRegisterDirectly(uint32_t camera, uint32_t address, uint32_t* value);
// Writes registers one WRITEREG command each, in order, from one socket (so
// that a control privilege the first write takes covers the others); false at
// the first that is not acknowledged with success.
bool WriteRegistersDirectly(uint32_t camera, const std::vector<std::pair<uint32_t, uint32_t>>& writes);

} // namespace gige::test
