// The colour-correction path of LrxImageTransform: every pixel is corrected
// with a 3x3 matrix once its red, green and blue are known, before it is
// stored (or, for a grey target, before its luminance is taken).
//
// Reentrant and lock-free; allocates nothing.
#pragma once

#include "LrxImageTransform.h"

namespace lrx::imgtf {

// Converts `source` into `destination` with the nine floats of a colour
// correction parameter (row-major; rows make red, green, blue). The caller has
// checked both records (non-null, Data non-null, equal geometry, Size 56).
//
// Sources: Bayer 8-bit (to Mono8, Mono8 Rec.709, BGR8, RGB8), Bayer in 16-bit
// words (mono and colour targets whose depth matches the used bits, Mono8 for
// any depth, BGR16 at the source's own range), Bayer 12Packed (BGR8, BGR16),
// and RGB8, BGR8, RGBA8, BGRA8 (to BGR8, BGRA8, RGB8, RGBA8). 16-bit words are
// read in the byte order and alignment the source record names. Bayer images
// are always demosaiced with the 2x2 window.
//
// Returns LrxErrorSuccess; LrxErrorInvalidParameter for an unsupported pair,
// a non-finite matrix entry, a Bayer image with zero or odd width or height or
// a pattern above 3, a BGR16 target narrower than 4 pixels or a source with
// used bits outside 8..16 where they set the scale; LrxErrorNotImplemented for
// a destination the resolver refuses so, for used bits that do not match the
// target depth, and for an alignment or byte order other than 0 and 1.
// Nothing is written unless the result is LrxErrorSuccess.
LrxErrorType ApplyColorCorrectionMatrix(const LrxImage& source, LrxImage& destination, const float matrix[9]);

} // namespace lrx::imgtf
