// Minimal module: two exported C entry points and one internal function.
#include <cstdint>

namespace lorix_sample {
int KitHelper(int value);
}

extern "C" {
__attribute__((visibility("default"))) int32_t GCInitLib() { return lorix_sample::KitHelper(0); }
__attribute__((visibility("default"))) int32_t GCGetInfo() { return 0; }
__attribute__((visibility("default"))) int32_t NotInTheVersionScript() { return 0; }
}
