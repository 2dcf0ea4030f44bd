/* A program built against an installed SDK's libLrxC.so: it prints the
 * version the library reports. (LrxC.h and LorixC.h declare the same
 * functions: one program uses one of the two C libraries.) */
#include <LrxC.h>

#include <stdio.h>

int main(void)
{
    LrxVersionInfo version = {0, 0, 0};
    if (LrxVersionQuery(&version, sizeof version) != LrxErrorSuccess) {
        fprintf(stderr, "LrxVersionQuery failed\n");
        return 1;
    }
    printf("libLrxC.so %u.%u.%u\n", version.major, version.minor, version.patch);
    return 0;
}
