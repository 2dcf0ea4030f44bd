#include "ModuleMakers.h"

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
    m.system = [](int32_t* code) { return NotBuilt(code); };
    m.interface = [](pModule*, const char*, uint32_t, llk::cXMLBundle*, int32_t* code) {
        return NotBuilt(code);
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
