#include "ModuleMakers.h"

#include "InterfaceModule.h"
#include "SystemModule.h"

namespace gige {

namespace {

// A module class not part of this build.
pModule* NotBuilt(int32_t* code)
{
    *code = GC_ERR_NOT_IMPLEMENTED;
    return nullptr;
}

ModuleMakers MakeDefaults()
{
    ModuleMakers m;
    m.system = [](int32_t* code) -> pModule* {
        cSystem* system = cSystem::New();
        if (!system) {
            *code = GC_ERR_ERROR;
            return nullptr;
        }
        if (int32_t r = system->Start()) {
            system->Stop();
            *code = r;
            return nullptr;
        }
        return llk::Retained(system);
    };
    m.interface = [](pModule*, const char* id, uint32_t modeWord, llk::cXMLBundle* settings,
                     int32_t* code) -> pModule* {
        int32_t failure = 0;
        cInterface* iface = cInterface::New(id, modeWord, settings, &failure);
        if (!iface) {
            *code = failure == 5 ? GC_ERR_INVALID_ID : GC_ERR_ERROR;
            return nullptr;
        }
        if (iface->Start() != 0) {
            iface->Stop();
            *code = GC_ERR_INVALID_ID;
            return nullptr;
        }
        return llk::Retained(iface);
    };
    m.device = [](pModule*, const char*, int32_t*, int32_t* code) { return NotBuilt(code); };
    m.stream = [](pModule*, const char*, llk::cXMLBundle*, uint32_t, int32_t* code) {
        return NotBuilt(code);
    };
    m.buffer = [](pModule*, void*, size_t, void*, bool, int32_t* code) { return NotBuilt(code); };
    return m;
}

} // namespace

ModuleMakers& Makers()
{
    static ModuleMakers makers = MakeDefaults();
    return makers;
}

} // namespace gige
