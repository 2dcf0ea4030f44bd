// Text in GenCP string registers: fixed-size fields in ASCII, UTF-8 or UTF-16
// (one 16-bit unit per character) with no required terminator. Pure functions
// over byte buffers; texts on our side are UTF-8.
#ifndef KPX_TRANSPORTLAYER_BASE_GENCP_STRINGREGISTER_H
#define KPX_TRANSPORTLAYER_BASE_GENCP_STRINGREGISTER_H

#include <cstdint>
#include <string>
#include <vector>

namespace KPX {
namespace TransportLayer {
namespace Base {
namespace GenCP {

// The text of a register image of `size` bytes: up to the first 0 byte (0
// unit for UTF-16) or the whole field. ASCII bytes above 0x7F and UTF-16
// surrogate units are skipped. `swap` swaps each UTF-16 unit.
std::string DecodeStringRegister(const uint8_t* data, uint64_t size, uint32_t encoding, bool swap);

// The register image of `length` bytes for a UTF-8 text: the converted text
// from the start, zero-filled after it. Invalid UTF-8 and characters the
// encoding cannot hold are skipped (ASCII) or stored as U+FFFD (UTF-16,
// above U+FFFF). Throws KPX::TransportLayer::Base::Exception "String too long
// for the register." when the text needs more than `length` bytes (more than
// length / 2 characters in UTF-16).
std::vector<uint8_t> EncodeStringRegister(const std::string& text, uint64_t length, uint32_t encoding,
                                          bool swap);

} // namespace GenCP
} // namespace Base
} // namespace TransportLayer
} // namespace KPX

#endif
