/*
 * Converts between fixed-size register images and UTF-8 strings. Decoding finds the end of the
 * text and turns UTF-16 units back into UTF-8 through AppendUtf8. Encoding copies UTF-8 directly,
 * while the other encodings go through code points from DecodeUtf8. The length is checked before
 * an image is built, so a text that does not fit throws and is never cut short.
 */
#include "GenCP/StringRegister.h"

#include "GenCP/BootstrapRegisters.h"
#include "GenCP/FieldAccess.h"
#include "KPX/TransportLayer/Base/Exception.h"

#include <algorithm>
#include <cstring>

namespace KPX {
namespace TransportLayer {
namespace Base {
namespace GenCP {

namespace {

namespace Registers = BootstrapRegisters;

// Appends one code point in the shortest UTF-8 form. U+5353 takes the three-byte branch and gives
// E5 8D 93.
void AppendUtf8(std::string& out, uint32_t code)
{
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// The code points of a UTF-8 text; a byte that does not start a well-formed
// sequence (overlong forms, surrogates and values above U+10FFFF included) is
// skipped and decoding goes on with the next byte.
std::vector<uint32_t> DecodeUtf8(const std::string& text)
{
    std::vector<uint32_t> codes;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const size_t size = text.size();
    size_t i = 0;
    while (i < size) {
        const uint8_t lead = bytes[i];
        size_t extra;
        uint32_t code;
        // The smallest code point that needs this sequence length; a smaller result is an overlong
        // form.
        uint32_t minimum;
        if (lead < 0x80) {
            codes.push_back(lead);
            ++i;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            extra = 1, code = lead & 0x1F, minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2, code = lead & 0x0F, minimum = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3, code = lead & 0x07, minimum = 0x10000;
        } else {
            ++i;
            continue;
        }
        // All continuation bytes must lie inside the text. Since i < size, the subtraction cannot
        // wrap; a two-byte lead in the last position gives 1 > 1 and is rejected.
        bool valid = size - i > extra;
        for (size_t k = 1; valid && k <= extra; ++k) {
            const uint8_t next = bytes[i + k];
            if ((next & 0xC0) != 0x80) {
                valid = false;
            } else {
                code = (code << 6) | (next & 0x3F);
            }
        }
        // C0 80, for instance, decodes to 0, which is below the minimum of 0x80 and therefore
        // refused.
        if (valid && code >= minimum && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF)) {
            codes.push_back(code);
            i += extra + 1;
        } else {
            // Advancing by one byte, not by the whole sequence, keeps a valid character that
            // follows a broken lead byte.
            ++i;
        }
    }
    return codes;
}

[[noreturn]] void ThrowTooLong()
{
    throw KPX::TransportLayer::Base::Exception("String too long for the register.", GC_ERR_ERROR);
}

} // namespace

std::string DecodeStringRegister(const uint8_t* data, uint64_t size, uint32_t encoding, bool swap)
{
    std::string text;
    if (encoding == Registers::kEncodingUTF16) {
        // The bound leaves out an odd last byte and handles sizes 0 and 1 without reading: with
        // size 5 the units at 0 and 2 are read.
        for (uint64_t i = 0; i + 1 < size; i += 2) {
            const uint16_t unit = LoadField<uint16_t>(data + i, swap);
            if (unit == 0) {
                break;
            }
            if (unit >= 0xD800 && unit <= 0xDFFF) {
                continue;
            }
            AppendUtf8(text, unit);
        }
        return text;
    }
    // Without a 0 byte the text fills the whole field, so the length must come from `size`.
    const void* end = std::memchr(data, 0, size);
    const uint64_t length = end ? static_cast<const uint8_t*>(end) - data : size;
    if (encoding == Registers::kEncodingUTF8) {
        return std::string(reinterpret_cast<const char*>(data), length);
    }
    // Any encoding value other than UTF-16 and UTF-8 is treated as ASCII.
    for (uint64_t i = 0; i < length; ++i) {
        if (data[i] < 0x80) {
            text += static_cast<char>(data[i]);
        }
    }
    return text;
}

std::vector<uint8_t> EncodeStringRegister(const std::string& text, uint64_t length, uint32_t encoding,
                                          bool swap)
{
    if (encoding == Registers::kEncodingUTF8) {
        // A text of exactly `length` bytes fits, because no terminator is stored.
        if (text.size() > length) {
            ThrowTooLong();
        }
        std::vector<uint8_t> image(length, 0);
        std::copy(text.begin(), text.end(), image.begin());
        return image;
    }
    const std::vector<uint32_t> codes = DecodeUtf8(text);
    if (encoding == Registers::kEncodingUTF16) {
        // The division rounds down: a length of 5 admits two characters and leaves the last byte
        // zero.
        if (codes.size() > length / 2) {
            ThrowTooLong();
        }
        std::vector<uint8_t> image(length, 0);
        for (size_t i = 0; i < codes.size(); ++i) {
            // One unit per character: no room for a surrogate pair.
            const uint16_t unit = codes[i] > 0xFFFF ? 0xFFFD : static_cast<uint16_t>(codes[i]);
            StoreField<uint16_t>(image.data() + 2 * i, unit, swap);
        }
        return image;
    }
    std::string ascii;
    for (uint32_t code : codes) {
        if (code < 0x80) {
            ascii += static_cast<char>(code);
        }
    }
    // The length is checked after the non-ASCII characters are gone, so 64 letters plus one
    // accented character still fit into 64 bytes.
    if (ascii.size() > length) {
        ThrowTooLong();
    }
    std::vector<uint8_t> image(length, 0);
    std::copy(ascii.begin(), ascii.end(), image.begin());
    return image;
}

} // namespace GenCP
} // namespace Base
} // namespace TransportLayer
} // namespace KPX
