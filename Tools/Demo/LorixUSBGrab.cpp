// Grabs a few frames from a simulated USB3 Vision camera through
// libLorixC.so and LorixUSBTL.cti, and writes them into OUTDIR as
// usb-frame-NNN image files. The camera is plugged into a umockdev testbed
// of this process, so the program runs under umockdev-wrapper (or with
// libumockdev-preload.so.0 preloaded).
//
//   LorixUSBGrab OUTDIR [FRAMES]
//
// The library finds LorixUSBTL.cti in the working directory.
#include "FrameGrab.h"
#include "MockUsbBus.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUTDIR [FRAMES]\n", argv[0]);
        return 2;
    }
    const int frames = argc > 2 ? std::atoi(argv[2]) : 5;
    if (frames < 1 || frames > 1000) {
        std::fprintf(stderr, "FRAMES must be 1 to 1000\n");
        return 2;
    }
    // The bus outlives the library, whose libusb objects it serves.
    u3vsim::MockUsbBus bus;
    if (!bus.IsActive()) {
        std::fprintf(stderr, "the simulated USB bus needs umockdev: run under umockdev-wrapper\n");
        return 1;
    }
    // A picture a person can look at: VGA, the camera's moving byte ramp.
    u3vsim::CameraConfig camera;
    camera.width = 640;
    camera.height = 480;
    bus.Plug(camera);
    const int written = GrabFromFirstCamera(argv[1], "usb-frame", frames);
    std::printf("%d frame(s) written\n", written);
    return written == frames ? 0 : 1;
}
