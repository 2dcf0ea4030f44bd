// Plain GVCP exchanges of the test's own, one command at a time from a socket
// of its own, to check what the producer reads against the camera itself.
// Call in the namespace that reaches the camera.
#pragma once

#include <cstddef>
#include <cstdint>

namespace gige::test {

// Reads size bytes of the camera's memory with READMEM commands (whole words
// only: the fake camera must not be asked beyond its memory). Camera address
// in host order; false when an answer does not come.
bool ReadMemoryDirectly(uint32_t camera, uint32_t address, uint8_t* out, size_t size);
// Reads one register with a READREG command; false when no answer comes.
bool ReadRegisterDirectly(uint32_t camera, uint32_t address, uint32_t* value);

} // namespace gige::test
