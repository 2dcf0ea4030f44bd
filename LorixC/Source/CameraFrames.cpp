// The camera actor's frame and capture methods. Until the frame path exists, frame requests
// answer 8 (not implemented) and new-buffer events are ignored.
#include "CameraActor.h"

#include "llk/Request.h"

namespace lrx {

bool cCameraActor::OnFrameRequest(llk::cRequest* request)
{
    request->SetResult(8);
    return true;
}

void cCameraActor::OnNewBuffer(const void*, uint64_t) {}

void cCameraActor::StopFrames() {}

} // namespace lrx
