// Version, build information and processor technology queries.
#include "ApiGuard.h"
#include "ColorContext.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace lrx::imgtf {
namespace {

constexpr uint32_t kVersionWord = 0x0200FF3D;

// Returns string literals, so the pointer stays valid and is never null; GetApiInfoString relies
// on that when it measures the length.
const char* ApiInfoString(uint32_t infoType)
{
    switch (infoType) {
    case 0:
        return "Release X86";
    case 1:
        return "X86";
    case 2:
        return "Release";
    default:
        return "";
    }
}

LrxErrorType GetTechnoInfo(LrxTechnoInfo* technoInfo)
{
    if (technoInfo == nullptr) {
        return LrxErrorInvalidParameter;
    }
    // Clears the whole structure first, so bytes the loop does not reach read as zero.
    std::memset(technoInfo, 0, sizeof(*technoInfo));
    TechnoProbe probe{};
    GetTechnoInfoProbe(&probe);
    // Byte 2i and 2i + 1 report bit b of the first and the second word.
    static constexpr unsigned kBits[] = {0, 1, 2, 3, 4, 8};
    // Six bit positions fill twelve bytes in pairs. For i = 5 the bit is 8, so Flags[10] takes it
    // from the first word and Flags[11] from the second.
    for (size_t i = 0; i < std::size(kBits); ++i) {
        technoInfo->Flags[2 * i] = static_cast<uint8_t>((probe.flags[0] >> kBits[i]) & 1u);
        technoInfo->Flags[2 * i + 1] = static_cast<uint8_t>((probe.flags[1] >> kBits[i]) & 1u);
    }
    return LrxErrorSuccess;
}

LrxErrorType GetApiInfoString(uint32_t infoType, char* info, uint32_t maxInfoLength)
{
    if (info == nullptr) {
        return LrxErrorInvalidParameter;
    }
    const char* text = ApiInfoString(infoType);
    // The terminator counts towards the limit, and text that is too long is cut without an error:
    // "X86" with room for 3 gives n = 3 and stores "X8" plus a zero.
    const size_t n = std::min<size_t>(maxInfoLength, std::strlen(text) + 1);
    // Zero room must leave here, since n - 1 below would wrap round to a huge copy length.
    if (n == 0) {
        return LrxErrorSuccess;
    }
    // The clearing supplies the terminator, as the copy stops one byte short of n. Bytes of the
    // buffer past n keep their contents.
    std::memset(info, 0, n);
    std::memcpy(info, text, n - 1);
    return LrxErrorSuccess;
}

} // namespace
} // namespace lrx::imgtf

using namespace lrx::imgtf;

extern "C" LrxErrorType LrxGetImageTransformVersion(uint32_t* value)
{
    return GuardedCall([&] {
        if (value == nullptr) {
            return LrxErrorInvalidParameter;
        }
        *value = kVersionWord;
        return LrxErrorSuccess;
    });
}

extern "C" LrxErrorType LrxGetTechnoInfo(LrxTechnoInfo* technoInfo)
{
    return GuardedCall([&] { return GetTechnoInfo(technoInfo); });
}

extern "C" LrxErrorType LrxGetApiInfoString(uint32_t infoType, char* info, uint32_t maxInfoLength)
{
    return GuardedCall([&] { return GetApiInfoString(infoType, info, maxInfoLength); });
}
