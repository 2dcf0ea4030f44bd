#include "llk/ModuleHold.h"

#include <atomic>
#include <dlfcn.h>
#include <link.h>

namespace llk {
namespace {

std::atomic<void*> gHeld{nullptr};

} // namespace

bool HoldModule()
{
    if (gHeld.load() != nullptr)
        return true;
    Dl_info info;
    link_map* module = nullptr;
    if (dladdr1(reinterpret_cast<const void*>(&HoldModule), &info, reinterpret_cast<void**>(&module),
                RTLD_DL_LINKMAP) == 0 ||
        module == nullptr || module->l_name == nullptr)
        return false;
    // Linked into the program itself, which is never unloaded: nothing to hold.
    if (module->l_name[0] == '\0')
        return true;
    // By the name the loader knows the module by, whatever the application opened it as;
    // RTLD_NOLOAD only adds a reference, nothing is loaded or run.
    void* self = dlopen(module->l_name, RTLD_LAZY | RTLD_NOLOAD);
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
