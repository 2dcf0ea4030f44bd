/* A program built against an installed SDK: it links libLorixC.so and
 * libLrxImageTransform.so and prints the versions both report. */
#include <LorixC.h>

#include <stdio.h>

int TransformVersion(unsigned* word);

int main(void)
{
    LrxVersionInfo version = {0, 0, 0};
    if (LrxVersionQuery(&version, sizeof version) != LrxErrorSuccess) {
        fprintf(stderr, "LrxVersionQuery failed\n");
        return 1;
    }
    unsigned word = 0;
    if (!TransformVersion(&word)) {
        fprintf(stderr, "LrxGetImageTransformVersion failed\n");
        return 1;
    }
    printf("libLorixC.so %u.%u.%u, libLrxImageTransform.so 0x%08X\n", version.major, version.minor,
           version.patch, word);
    return 0;
}
