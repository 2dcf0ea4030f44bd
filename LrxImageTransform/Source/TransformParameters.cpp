// Setters of transform parameter records. Each writes the type word and its
// value; the rest of the 40-byte record keeps what the caller put there.
#include "ApiGuard.h"

#include <cstring>

using namespace lrx::imgtf;

extern "C" LrxErrorType LrxSetDebayerMode(uint32_t debayerMode, LrxTransformInfo* transformInfo)
{
    return GuardedCall([&] {
        if (transformInfo == nullptr) {
            return LrxErrorInvalidParameter;
        }
        // The mode is judged when a transform uses it.
        transformInfo->TransformType = LrxTransformTypeDebayerMode;
        transformInfo->Parameter.DebayerMode = debayerMode;
        return LrxErrorSuccess;
    });
}

extern "C" LrxErrorType LrxSetColorCorrectionMatrix3x3(const float* matrix, LrxTransformInfo* transformInfo)
{
    return GuardedCall([&] {
        if (matrix == nullptr || transformInfo == nullptr) {
            return LrxErrorInvalidParameter;
        }
        transformInfo->TransformType = LrxTransformTypeColorCorrectionMatrix;
        std::memcpy(transformInfo->Parameter.Matrix, matrix, sizeof(transformInfo->Parameter.Matrix));
        return LrxErrorSuccess;
    });
}

extern "C" LrxErrorType LrxSetGammaCorrection(float gamma, LrxTransformInfo* transformInfo)
{
    return GuardedCall([&] {
        if (transformInfo == nullptr) {
            return LrxErrorInvalidParameter;
        }
        transformInfo->TransformType = LrxTransformTypeGammaCorrection;
        transformInfo->Parameter.Gamma = gamma;
        return LrxErrorSuccess;
    });
}
