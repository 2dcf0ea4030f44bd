// Conversion of mono images of 16-bit sample words (any used bits, either
// alignment and byte order) into 8- and 16-bit mono and grey colour images.
//
// Every kernel: (destination pixels, source words as bytes, sample count,
// shift code) -> bool. Each word w, read in the kernel's byte order, becomes
// n = (w << shift) & 0xFFFF; 8-bit channels take n >> 8, 16-bit channels n as
// a little-endian word. Grey colour targets repeat the value in their three
// channels and never write the fourth byte; the Rec.709 kernels write what
// their plain twins write (a grey pixel has no weights to honour). Shift codes
// other than 0, 1, 2, 3, 4 and 6 give false and write nothing; otherwise all
// samples are converted (none for a count of 0) and the result is true.
// Reentrant; source and destination must not overlap.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lrx::imgtf {

#define IMGTF_MONO16_KERNEL(name)                                                                            \
    bool name(uint8_t* destination, const uint8_t* source, size_t count, uint32_t shift)

IMGTF_MONO16_KERNEL(ConvertMono16LittleEndianToMono8);
IMGTF_MONO16_KERNEL(ConvertMono16BigEndianToMono8);
IMGTF_MONO16_KERNEL(ConvertMono16LittleEndianToMono8Rec709);
IMGTF_MONO16_KERNEL(ConvertMono16BigEndianToMono8Rec709);
IMGTF_MONO16_KERNEL(ConvertMono16LittleEndianToBgr8);
IMGTF_MONO16_KERNEL(ConvertMono16BigEndianToBgr8);
IMGTF_MONO16_KERNEL(ConvertMono16LittleEndianToRgb8);
IMGTF_MONO16_KERNEL(ConvertMono16BigEndianToRgb8);
IMGTF_MONO16_KERNEL(ConvertMono16LittleEndianToBgra8);
IMGTF_MONO16_KERNEL(ConvertMono16BigEndianToBgra8);
IMGTF_MONO16_KERNEL(ConvertMono16LittleEndianToRgba8);
IMGTF_MONO16_KERNEL(ConvertMono16BigEndianToRgba8);
IMGTF_MONO16_KERNEL(ConvertMono16LittleEndianToMono16);
IMGTF_MONO16_KERNEL(ConvertMono16BigEndianToMono16);
IMGTF_MONO16_KERNEL(ConvertMono16LittleEndianToMono16Rec709);
IMGTF_MONO16_KERNEL(ConvertMono16BigEndianToMono16Rec709);
IMGTF_MONO16_KERNEL(ConvertMono16LittleEndianToBgr16);
IMGTF_MONO16_KERNEL(ConvertMono16BigEndianToBgr16);

#undef IMGTF_MONO16_KERNEL

} // namespace lrx::imgtf
