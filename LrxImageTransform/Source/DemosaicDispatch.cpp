/*
 * Routes a demosaicing or mono conversion request to pixel code chosen by destination code. Small
 * switch functions map a code to a kernel pointer, or to null when the mode does not serve it, and
 * the dispatchers turn that null into LrxErrorNotImplemented. Buffers, sizes and other arguments
 * are checked before a kernel is called, so a refused call leaves the destination alone. Sources
 * in 16-bit words bring a WordLayout, from which the sample shift is worked out before the kernel
 * is looked up. Boolean kernel results become error codes here.
 */
#include "DemosaicDispatch.h"

#include "BayerLayout.h"
#include "ColorContext.h"
#include "Demosaic16Bit2x2.h"
#include "Demosaic16BitBigEndian2x2.h"
#include "Demosaic3x3.h"
#include "Demosaic8Bit2x2.h"
#include "DestinationCode.h"
#include "MonoDepthConversion.h"
#include "YuvDemosaicModes.h"

namespace lrx::imgtf {

namespace {

using PlainKernel = void (*)(uint8_t*, const uint8_t*, uint32_t, uint32_t, uint32_t);
using CheckedKernel = bool (*)(uint8_t*, const uint8_t*, uint32_t, uint32_t, uint32_t);
using YuvModeKernel = bool (*)(const ColorContext&, uint8_t*, const uint8_t*, uint32_t, uint32_t, uint32_t);
using Raw16Selector = bool (*)(uint8_t*, const uint8_t*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);
using MonoWordsKernel = bool (*)(uint8_t*, const uint8_t*, size_t, uint32_t);

// The dispatchers' check of buffers and sizes, without the Bayer word.
bool ValidGeometry(const void* dst, const void* src, uint32_t width, uint32_t height)
{
    // The fixed 0 keeps the caller's Bayer word out of this check, so a dispatcher can pick its
    // own result for a bad word.
    return CheckDemosaicCall(dst, src, width, height, 0) == LrxErrorSuccess;
}

// Of the four 8-bit switches, this is the one with a case for kDestYuv422. The kernels return
// nothing, so a null pointer is the sole way an unserved code shows up in RunPlainKernel.
PlainKernel Raw8Kernel2x2(uint32_t code)
{
    switch (code) {
    case kDestMono8:
        return DebayerRaw8ToMono8_2x2;
    case kDestBgr8:
        return DebayerRaw8ToBgr8_2x2;
    case kDestBgra8:
        return DebayerRaw8ToBgra8_2x2;
    case kDestRgb8:
        return DebayerRaw8ToRgb8_2x2;
    case kDestRgba8:
        return DebayerRaw8ToRgba8_2x2;
    case kDestMono8Rec709:
        return DebayerRaw8ToMono8Rec709_2x2;
    case kDestYuv422:
        return DebayerRaw8ToYuv422_2x2;
    case kDestMono16:
        return DebayerRaw8ToMono16_2x2;
    case kDestMono16Rec709:
        return DebayerRaw8ToMono16Rec709_2x2;
    default:
        return nullptr;
    }
}

// These kernels return bool, so they do not fit RunPlainKernel; DebayerRaw8_3x3 calls them and
// translates false itself. kDestYuv422 and the deep colour codes end in null.
CheckedKernel Raw8Kernel3x3(uint32_t code)
{
    switch (code) {
    case kDestMono8:
        return DebayerRaw8ToMono8_3x3;
    case kDestBgr8:
        return DebayerRaw8ToBgr8_3x3;
    case kDestBgra8:
        return DebayerRaw8ToBgra8_3x3;
    case kDestRgb8:
        return DebayerRaw8ToRgb8_3x3;
    case kDestRgba8:
        return DebayerRaw8ToRgba8_3x3;
    case kDestMono8Rec709:
        return DebayerRaw8ToMono8Rec709_3x3;
    case kDestMono16:
        return DebayerRaw8ToMono16_3x3;
    case kDestMono16Rec709:
        return DebayerRaw8ToMono16Rec709_3x3;
    default:
        return nullptr;
    }
}

// Serves codes 0 to 5, 7 and 8, the same set as LcaaVModeKernel. The two switches are separate, so
// a code added for both modes needs a case in each.
YuvModeKernel Yuv422ModeKernel(uint32_t code)
{
    switch (code) {
    case kDestMono8:
        return DebayerYuv422Raw8ToMono8;
    case kDestBgr8:
        return DebayerYuv422Raw8ToBgr8;
    case kDestBgra8:
        return DebayerYuv422Raw8ToBgra8;
    case kDestRgb8:
        return DebayerYuv422Raw8ToRgb8;
    case kDestRgba8:
        return DebayerYuv422Raw8ToRgba8;
    case kDestMono8Rec709:
        return DebayerYuv422Raw8ToMono8Rec709;
    case kDestMono16:
        return DebayerYuv422Raw8ToMono16;
    case kDestMono16Rec709:
        return DebayerYuv422Raw8ToMono16Rec709;
    default:
        return nullptr;
    }
}

// The signature, with the colour context first, matches that of the YUV422 mode, which lets
// RunYuvMode drive both. Code 6 has no case, so a YUV 4:2:2 target ends as LrxErrorNotImplemented
// in this mode.
YuvModeKernel LcaaVModeKernel(uint32_t code)
{
    switch (code) {
    case kDestMono8:
        return DebayerLcaaVRaw8ToMono8;
    case kDestBgr8:
        return DebayerLcaaVRaw8ToBgr8;
    case kDestBgra8:
        return DebayerLcaaVRaw8ToBgra8;
    case kDestRgb8:
        return DebayerLcaaVRaw8ToRgb8;
    case kDestRgba8:
        return DebayerLcaaVRaw8ToRgba8;
    case kDestMono8Rec709:
        return DebayerLcaaVRaw8ToMono8Rec709;
    case kDestMono16:
        return DebayerLcaaVRaw8ToMono16;
    case kDestMono16Rec709:
        return DebayerLcaaVRaw8ToMono16Rec709;
    default:
        return nullptr;
    }
}

// Byte order and depth are fixed by the choice of kernel, so the plain signature without
// endianness or shift is enough. kDestBgr16 has no case here, while Raw16RouteOf does have one.
PlainKernel BigEndian16Kernel(uint32_t code)
{
    switch (code) {
    case kDestMono8:
        return DebayerRaw16BigEndianToMono8_2x2;
    case kDestBgr8:
        return DebayerRaw16BigEndianToBgr8_2x2;
    case kDestBgra8:
        return DebayerRaw16BigEndianToBgra8_2x2;
    case kDestRgb8:
        return DebayerRaw16BigEndianToRgb8_2x2;
    case kDestRgba8:
        return DebayerRaw16BigEndianToRgba8_2x2;
    case kDestMono8Rec709:
        return DebayerRaw16BigEndianToMono8Rec709_2x2;
    case kDestMono16:
        return DebayerRaw16BigEndianToMono16_2x2;
    case kDestMono16Rec709:
        return DebayerRaw16BigEndianToMono16Rec709_2x2;
    case kDestRgb16:
        return DebayerRaw16BigEndianToRgb16_2x2;
    case kDestBgra16:
        return DebayerRaw16BigEndianToBgra16_2x2;
    case kDestRgba16:
        return DebayerRaw16BigEndianToRgba16_2x2;
    default:
        return nullptr;
    }
}

// Pairs a selector with the source depth it demands. The selector receives byte order and shift
// but not the used bits, so DebayerRaw16_2x2 must compare the depth before calling it.
struct Raw16Route
{
    Raw16Selector selector;
    uint32_t requiredBitsUsed; // 0: any
};

// The 8-bit targets take any source depth, while every deeper target names its own, so no route
// turns one deep format into another. Words with 12 used bits, for example, can go to kDestBgr8 or
// kDestBgr12, but kDestBgr16 demands 16 and is refused.
Raw16Route Raw16RouteOf(uint32_t code)
{
    switch (code) {
    case kDestMono8:
        return {DebayerRaw16ToMono8_2x2, 0};
    case kDestMono8Rec709:
        return {DebayerRaw16ToMono8Rec709_2x2, 0};
    case kDestBgr8:
        return {DebayerRaw16ToBgr8_2x2, 0};
    case kDestBgra8:
        return {DebayerRaw16ToBgra8_2x2, 0};
    case kDestRgb8:
        return {DebayerRaw16ToRgb8_2x2, 0};
    case kDestRgba8:
        return {DebayerRaw16ToRgba8_2x2, 0};
    case kDestMono16:
        return {DebayerRaw16ToMono16_2x2, 16};
    case kDestMono16Rec709:
        return {DebayerRaw16ToMono16Rec709_2x2, 16};
    case kDestBgr16:
        return {DebayerRaw16ToBgr16_2x2, 16};
    case kDestRgb16:
        return {DebayerRaw16ToRgb16_2x2, 16};
    case kDestMono10:
    case kDestMono10Rec709:
        return {DebayerRaw16ToMono10_2x2, 10};
    case kDestMono12:
    case kDestMono12Rec709:
        return {DebayerRaw16ToMono12_2x2, 12};
    case kDestBgr10:
        return {DebayerRaw16ToBgr10_2x2, 10};
    case kDestBgr12:
        return {DebayerRaw16ToBgr12_2x2, 12};
    case kDestBgr14:
        return {DebayerRaw16ToBgr14_2x2, 14};
    case kDestBgra10:
        return {DebayerRaw16ToBgra10_2x2, 10};
    case kDestBgra12:
        return {DebayerRaw16ToBgra12_2x2, 12};
    case kDestBgra14:
        return {DebayerRaw16ToBgra14_2x2, 14};
    case kDestBgra16:
        return {DebayerRaw16ToBgra16_2x2, 16};
    case kDestRgb10:
        return {DebayerRaw16ToRgb10_2x2, 10};
    case kDestRgb12:
        return {DebayerRaw16ToRgb12_2x2, 12};
    case kDestRgb14:
        return {DebayerRaw16ToRgb14_2x2, 14};
    case kDestRgba10:
        return {DebayerRaw16ToRgba10_2x2, 10};
    case kDestRgba12:
        return {DebayerRaw16ToRgba12_2x2, 12};
    case kDestRgba14:
        return {DebayerRaw16ToRgba14_2x2, 14};
    case kDestRgba16:
        return {DebayerRaw16ToRgba16_2x2, 16};
    default:
        return {nullptr, 0};
    }
}

// Both pointers are set or both are null. ConvertMonoAnyDepth tests just one of them and relies on
// this.
struct MonoWordsPair
{
    MonoWordsKernel bigEndian;
    MonoWordsKernel littleEndian;
};

// The byte order is settled by the caller, after the lookup, so each code needs a kernel for both
// orders. A case with one order missing would break the rule of MonoWordsPair and could lead to a
// call through null.
MonoWordsPair MonoWordsKernels(uint32_t code)
{
    switch (code) {
    case kDestMono8:
        return {ConvertMono16BigEndianToMono8, ConvertMono16LittleEndianToMono8};
    case kDestMono8Rec709:
        return {ConvertMono16BigEndianToMono8Rec709, ConvertMono16LittleEndianToMono8Rec709};
    case kDestBgr8:
        return {ConvertMono16BigEndianToBgr8, ConvertMono16LittleEndianToBgr8};
    case kDestRgb8:
        return {ConvertMono16BigEndianToRgb8, ConvertMono16LittleEndianToRgb8};
    case kDestBgra8:
        return {ConvertMono16BigEndianToBgra8, ConvertMono16LittleEndianToBgra8};
    case kDestRgba8:
        return {ConvertMono16BigEndianToRgba8, ConvertMono16LittleEndianToRgba8};
    case kDestMono16:
        return {ConvertMono16BigEndianToMono16, ConvertMono16LittleEndianToMono16};
    case kDestMono16Rec709:
        return {ConvertMono16BigEndianToMono16Rec709, ConvertMono16LittleEndianToMono16Rec709};
    case kDestBgr16:
        return {ConvertMono16BigEndianToBgr16, ConvertMono16LittleEndianToBgr16};
    default:
        return {nullptr, nullptr};
    }
}

// Shared frame of the YUV-based modes 3 and 4.
LrxErrorType RunYuvMode(YuvModeKernel kernel, uint8_t* dst, const uint8_t* src, uint32_t width,
                        uint32_t height, uint32_t pattern)
{
    // Buffers, sizes and the Bayer word must already have been checked by the caller; only the
    // unserved code is caught here.
    if (kernel == nullptr) {
        return LrxErrorNotImplemented;
    }
    // Running out of memory is reported: the destination was not written.
    return kernel(LibraryColorContext(), dst, src, width, height, KernelPatternFromBayerWord(pattern))
               ? LrxErrorSuccess
               : LrxErrorResources;
}

// Shared frame of the dispatchers whose kernels cannot fail.
LrxErrorType RunPlainKernel(PlainKernel kernel, uint8_t* dst, const uint8_t* src, uint32_t width,
                            uint32_t height, uint32_t bayerPattern)
{
    // Arguments are tested before the kernel pointer, so a call with both a bad size and an
    // unserved code gets LrxErrorInvalidParameter. The lookup has run by then, but it only reads
    // the code.
    if (!ValidGeometry(dst, src, width, height) || bayerPattern > 3) {
        return LrxErrorInvalidParameter;
    }
    if (kernel == nullptr) {
        return LrxErrorNotImplemented;
    }
    // The kernel has no result to inspect, so everything that can be refused must be refused above
    // this call.
    kernel(dst, src, width, height, KernelPatternFromBayerWord(bayerPattern));
    return LrxErrorSuccess;
}

} // namespace

WordLayout WordLayoutOf(const LrxPixelInfo& info, bool bayer)
{
    // The values follow the declaration order of WordLayout. All its fields are uint32_t, so
    // reordering them there would swap values here without a compile error.
    return {0, info.Alignment, info.BitsUsed, info.Endianness, bayer ? info.BayerPattern : 0};
}

LrxErrorType ShiftOfWordLayout(const WordLayout& layout, uint32_t* shift)
{
    if (layout.Alignment == 0) {
        *shift = 0;
        return LrxErrorSuccess;
    }
    // The value sits at the low end of the word: 12 used bits give a shift of 16 - 12 = 4, and 16
    // used bits give 0, the same as alignment 0. The subtraction is unsigned, so 18 used bits wrap
    // to 4294967294 instead of going negative.
    if (layout.Alignment == 1) {
        // Used bits above 16 give a value no kernel knows (the kernels refuse it).
        *shift = 16 - layout.BitsUsed;
        return LrxErrorSuccess;
    }
    // The shift is left unwritten here, so callers must look at the result before using it.
    return LrxErrorNotImplemented;
}

LrxErrorType DebayerRaw8_2x2(uint8_t* dst, const uint8_t* src, uint32_t width, uint32_t height, uint32_t code,
                             uint32_t bayerPattern)
{
    return RunPlainKernel(Raw8Kernel2x2(code), dst, src, width, height, bayerPattern);
}

LrxErrorType DebayerRaw8_3x3(uint8_t* dst, const uint8_t* src, uint32_t width, uint32_t height, uint32_t code,
                             uint32_t bayerPattern)
{
    if (!ValidGeometry(dst, src, width, height) || bayerPattern > 3) {
        return LrxErrorInvalidParameter;
    }
    // The lookup comes after the argument checks, which gives the same order of refusals as
    // RunPlainKernel.
    const CheckedKernel kernel = Raw8Kernel3x3(code);
    if (kernel == nullptr) {
        return LrxErrorNotImplemented;
    }
    // False becomes LrxErrorUnexpectedFault here, not LrxErrorResources, which the YUV-based modes
    // use for a failed run.
    return kernel(dst, src, width, height, KernelPatternFromBayerWord(bayerPattern))
               ? LrxErrorSuccess
               : LrxErrorUnexpectedFault;
}

LrxErrorType DebayerRaw8_Lcaa(uint8_t* dst, const uint8_t* src, uint32_t width, uint32_t height,
                              uint32_t code, uint32_t bayerPattern)
{
    if (!ValidGeometry(dst, src, width, height) || bayerPattern > 3) {
        return LrxErrorInvalidParameter;
    }
    // This mode has no switch of its own. FindUyvyTarget supplies the converter together with its
    // bytes per pixel, and the two must stay a matching pair when handed to the chain.
    UyvyTarget target{};
    if (!FindUyvyTarget(code, &target)) {
        return LrxErrorNotImplemented;
    }
    // The chain takes its variable steps as function pointers: the 4-tap reduction from 4:4:4 to
    // 4:2:2 and the converter to the target format.
    return RunYuvDemosaicChain(LibraryColorContext(), dst, src, width, height,
                               KernelPatternFromBayerWord(bayerPattern), Yuv444ToYuv422_4Tap, target.convert,
                               target.bytesPerPixel)
               ? LrxErrorSuccess
               : LrxErrorResources;
}

LrxErrorType DebayerRaw8_LcaaV(uint8_t* dst, const uint8_t* src, uint32_t width, uint32_t height,
                               uint32_t code, uint32_t bayerPattern)
{
    if (!ValidGeometry(dst, src, width, height) || bayerPattern > 3) {
        return LrxErrorInvalidParameter;
    }
    // RunYuvMode trusts its arguments, so the test above must stay ahead of this call.
    return RunYuvMode(LcaaVModeKernel(code), dst, src, width, height, bayerPattern);
}

LrxErrorType DebayerRaw8_Yuv422(uint8_t* dst, const uint8_t* src, uint32_t width, uint32_t height,
                                uint32_t code, uint32_t bayerPattern)
{
    if (!ValidGeometry(dst, src, width, height)) {
        return LrxErrorInvalidParameter;
    }
    // Kept apart from the geometry test because the result differs. A call with both an odd width
    // and a Bayer word of 4 still gets LrxErrorInvalidParameter, since the sizes are looked at
    // first.
    if (bayerPattern > 3) {
        return LrxErrorNotImplemented;
    }
    return RunYuvMode(Yuv422ModeKernel(code), dst, src, width, height, bayerPattern);
}

LrxErrorType DebayerRaw16BigEndian_2x2(uint8_t* dst, const uint8_t* src, uint32_t width, uint32_t height,
                                       uint32_t code, uint32_t bayerPattern)
{
    // No WordLayout is involved: the caller must already know that the words are big-endian with
    // all 16 bits used.
    return RunPlainKernel(BigEndian16Kernel(code), dst, src, width, height, bayerPattern);
}

LrxErrorType DebayerRaw16_2x2(uint8_t* dst, const uint8_t* src, uint32_t width, uint32_t height,
                              uint32_t code, const WordLayout& layout)
{
    if (!ValidGeometry(dst, src, width, height)) {
        return LrxErrorInvalidParameter;
    }
    uint32_t shift = 0;
    // The alignment is judged before the destination code, and the error is passed on unchanged.
    if (const LrxErrorType rc = ShiftOfWordLayout(layout, &shift); rc != LrxErrorSuccess) {
        return rc;
    }
    const Raw16Route route = Raw16RouteOf(code);
    if (route.selector == nullptr) {
        return LrxErrorNotImplemented;
    }
    // Alignment does not excuse a wrong depth. A 12-bit sample at the top of its word has shift 0,
    // just like a full 16-bit one, so the shift alone could not tell them apart; this comparison
    // does.
    if (route.requiredBitsUsed != 0 && layout.BitsUsed != route.requiredBitsUsed) {
        return LrxErrorNotImplemented;
    }
    // Byte order and shift go through unchecked, and the selector returns false for a combination
    // it cannot decode.
    return route.selector(dst, src, width, height, KernelPatternFromBayerWord(layout.BayerPattern),
                          layout.Endianness, shift)
               ? LrxErrorSuccess
               : LrxErrorUnexpectedFault;
}

LrxErrorType ConvertMonoAnyDepth(uint8_t* dst, const uint8_t* src, size_t pixelCount, uint32_t code,
                                 const WordLayout& layout)
{
    // Mono samples are converted by count, without rows or a Bayer pattern, so the even width and
    // height that demosaicing needs do not apply.
    if (dst == nullptr || src == nullptr || pixelCount == 0) {
        return LrxErrorInvalidParameter;
    }
    uint32_t shift = 0;
    if (const LrxErrorType rc = ShiftOfWordLayout(layout, &shift); rc != LrxErrorSuccess) {
        return rc;
    }
    // This must come before the kernel is picked, because the choice below treats everything
    // except 1 as little-endian.
    if (layout.Endianness > 1) {
        return LrxErrorUnexpectedFault;
    }
    const MonoWordsPair kernels = MonoWordsKernels(code);
    // Testing one pointer is enough, as MonoWordsKernels fills both or neither.
    if (kernels.bigEndian == nullptr) {
        return LrxErrorNotImplemented;
    }
    const MonoWordsKernel kernel = layout.Endianness == 1 ? kernels.bigEndian : kernels.littleEndian;
    // The kernel has the last word on the shift; a value wrapped by too many used bits is refused
    // there.
    return kernel(dst, src, pixelCount, shift) ? LrxErrorSuccess : LrxErrorUnexpectedFault;
}

} // namespace lrx::imgtf
