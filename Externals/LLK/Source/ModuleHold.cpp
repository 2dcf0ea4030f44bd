#include "llk/ModuleHold.h"

#include <atomic>
#include <dlfcn.h>

namespace llk {
namespace {

std::atomic<void*> gHeld{nullptr};

} // namespace

bool HoldModule()
{
    if (gHeld.load() != nullptr)
        return true;
    // The module is found by the name the loader knows it by, whatever the application opened it
    // as; RTLD_NOLOAD only adds a reference, nothing is loaded or run.
    Dl_info info;
    if (dladdr(reinterpret_cast<const void*>(&HoldModule), &info) == 0 || info.dli_fname == nullptr)
        return false;
    void* self = dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
    gHeld.store(self);
    return self != nullptr;
}

void* LetGoOfModule()
{
    return gHeld.exchange(nullptr);
}

void DropModuleHold()
{
    if (void* self = LetGoOfModule())
        dlclose(self);
}

} // namespace llk
