/* Grabs a few frames from the first camera libLorixC.so lists, through the C
 * API only, and writes each frame as an image file into OUTDIR.
 *
 *   LorixCGrab OUTDIR [FRAMES]
 *
 * The library finds its producers in the working directory and in
 * GENICAM_GENTL64_PATH. */
#include "FrameGrab.h"

#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: %s OUTDIR [FRAMES]\n", argv[0]);
        return 2;
    }
    const int frames = argc > 2 ? atoi(argv[2]) : 5;
    if (frames < 1 || frames > 1000) {
        fprintf(stderr, "FRAMES must be 1 to 1000\n");
        return 2;
    }
    const int written = GrabFromFirstCamera(argv[1], "frame", frames);
    printf("%d frame(s) written\n", written);
    return written == frames ? 0 : 1;
}
