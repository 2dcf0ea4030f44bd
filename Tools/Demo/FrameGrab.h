/* The demo's grab through libLorixC.so, shared by the GigE and the USB grab
 * programs. */
#ifndef LORIX_DEMO_FRAME_GRAB_H
#define LORIX_DEMO_FRAME_GRAB_H

#ifdef __cplusplus
extern "C" {
#endif

/* Starts the library, opens the first camera it lists (waiting at most about
 * ten seconds for one), grabs up to `frames` frames and writes them into
 * outDir as "<prefix>-NNN.pgm" (or ".raw"), then shuts the library down.
 * Returns the number of frames written; each failed call is reported on
 * stderr. */
int GrabFromFirstCamera(const char* outDir, const char* prefix, int frames);

#ifdef __cplusplus
}
#endif

#endif
