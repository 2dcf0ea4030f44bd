// Conversions between UTF-8 texts and string register images.
#include "GenCP/StringRegister.h"

#include "TestSupport.h"

namespace GenCPTest {
namespace {

namespace GenCP = KPX::TransportLayer::Base::GenCP;
using GenCP::DecodeStringRegister;
using GenCP::EncodeStringRegister;

// Builds a register image by filling up with zeros, which also terminate any text shorter than the
// register.
std::vector<uint8_t> Image(std::vector<uint8_t> start, size_t size = 64)
{
    start.resize(size, 0);
    return start;
}

// One register image and the UTF-8 text expected from it; swap means that the UTF-16 units are
// stored high byte first.
struct DecodeCase
{
    const char* name;
    uint32_t encoding;
    bool swap;
    std::vector<uint8_t> image;
    std::string text;
};

TEST(GenCPStringRegister, DecodesTheThreeEncodings)
{
    // The images for UTF-16 are in low-byte-first order unless swapped: E4 00 is U+00E4 and
    // becomes C3 A4, AC 20 is U+20AC and becomes E2 82 AC. The units D83D and DE00 form a
    // surrogate pair, and both are dropped, leaving the letters around them.
    const std::vector<DecodeCase> cases = {
        {"ASCII", Registers::kEncodingASCII, false, Image({'A', 'B', 'C'}), "ABC"},
        {"UTF-8", Registers::kEncodingUTF8, false, Image({'A', 'B', 'C'}), "ABC"},
        {"UTF-16", Registers::kEncodingUTF16, false, Image({'A', 0, 'B', 0, 'C', 0}), "ABC"},
        {"UTF-16 swapped", Registers::kEncodingUTF16, true, Image({0, 'A', 0, 'B', 0, 'C'}), "ABC"},
        {"ASCII skips bytes above 0x7F", Registers::kEncodingASCII, false, Image({'A', 0xC3, 0xA4, 'B'}),
         "AB"},
        {"UTF-8 as it stands", Registers::kEncodingUTF8, false, Image({'A', 0xC3, 0xA4}), "A\xC3\xA4"},
        {"UTF-16 beyond ASCII", Registers::kEncodingUTF16, false, Image({0xE4, 0x00, 0xAC, 0x20}),
         "\xC3\xA4\xE2\x82\xAC"},
        {"UTF-16 skips surrogates", Registers::kEncodingUTF16, false,
         Image({'A', 0, 0x3D, 0xD8, 0x00, 0xDE, 'B', 0}), "AB"},
        {"stops at the first zero", Registers::kEncodingUTF8, false, Image({'A', 0, 'B'}), "A"},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DecodeStringRegister(c.image.data(), c.image.size(), c.encoding, c.swap), c.text);
    }
}

TEST(GenCPStringRegister, FullRegisterWithoutTerminator)
{
    // With no zero in the register, only the size passed in can end the decoding.
    const std::vector<uint8_t> full(64, 'x');
    EXPECT_EQ(DecodeStringRegister(full.data(), full.size(), Registers::kEncodingASCII, false),
              std::string(64, 'x'));
    EXPECT_EQ(DecodeStringRegister(full.data(), full.size(), Registers::kEncodingUTF8, false),
              std::string(64, 'x'));
    // Two 'x' bytes make the unit 0x7878, which takes three bytes in UTF-8, so 32 units give 96
    // bytes.
    EXPECT_EQ(DecodeStringRegister(full.data(), full.size(), Registers::kEncodingUTF16, false).size(),
              32 * 3u);
    const std::vector<uint8_t> units = [] {
        std::vector<uint8_t> v;
        for (int i = 0; i < 32; ++i) {
            v.push_back('y');
            v.push_back(0);
        }
        return v;
    }();
    EXPECT_EQ(DecodeStringRegister(units.data(), units.size(), Registers::kEncodingUTF16, false),
              std::string(32, 'y'));
}

// The text to encode and the leading bytes expected; Image supplies the zeros up to 64 bytes.
struct EncodeCase
{
    const char* name;
    uint32_t encoding;
    bool swap;
    std::string text;
    std::vector<uint8_t> start;
};

TEST(GenCPStringRegister, EncodesTheThreeEncodings)
{
    // Characters that ASCII lacks and malformed UTF-8 are left out, while a character above U+FFFF
    // becomes U+FFFD in UTF-16, stored as FD FF. Some literals are split before "B" because the
    // hex escape would otherwise take it as another digit.
    const std::vector<EncodeCase> cases = {
        {"ASCII", Registers::kEncodingASCII, false, "AB", {'A', 'B'}},
        {"ASCII skips what it cannot hold",
         Registers::kEncodingASCII,
         false,
         "A\xC3\xA4"
         "B",
         {'A', 'B'}},
        {"ASCII skips invalid UTF-8",
         Registers::kEncodingASCII,
         false,
         "A\xFF\xC3"
         "B",
         {'A', 'B'}},
        {"UTF-8", Registers::kEncodingUTF8, false, "A\xC3\xA4", {'A', 0xC3, 0xA4}},
        {"UTF-16", Registers::kEncodingUTF16, false, "A\xE2\x82\xAC", {'A', 0, 0xAC, 0x20}},
        {"UTF-16 swapped", Registers::kEncodingUTF16, true, "A", {0, 'A'}},
        {"UTF-16 above U+FFFF", Registers::kEncodingUTF16, false, "\xF0\x9F\x98\x80", {0xFD, 0xFF}},
        {"UTF-16 skips an overlong form",
         Registers::kEncodingUTF16,
         false,
         "\xC0\xAF"
         "A",
         {'A', 0}},
    };
    for (const EncodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(EncodeStringRegister(c.text, 64, c.encoding, c.swap), Image(c.start));
    }
}

TEST(GenCPStringRegister, LengthLimitIsInBytesOrInUnits)
{
    // A text may fill the register completely; no room for a terminating zero is demanded.
    EXPECT_EQ(EncodeStringRegister(std::string(64, 'a'), 64, Registers::kEncodingUTF8, false),
              std::vector<uint8_t>(64, 'a'));
    ExpectFailure([] { EncodeStringRegister(std::string(65, 'a'), 64, Registers::kEncodingUTF8, false); },
                  "String too long for the register.", -1001);
    ExpectFailure([] { EncodeStringRegister(std::string(65, 'a'), 64, Registers::kEncodingASCII, false); },
                  "String too long for the register.", -1001);
    // 32 two-byte characters are 64 bytes of UTF-8 but need 32 units.
    std::string umlauts;
    for (int i = 0; i < 32; ++i) {
        umlauts += "\xC3\xA4";
    }
    EXPECT_EQ(EncodeStringRegister(umlauts, 64, Registers::kEncodingUTF16, false).size(), 64u);
    // The added letter is the 33rd unit and would need 66 bytes.
    ExpectFailure([&] { EncodeStringRegister(umlauts + "a", 64, Registers::kEncodingUTF16, false); },
                  "String too long for the register.", -1001);
}

} // namespace
} // namespace GenCPTest
