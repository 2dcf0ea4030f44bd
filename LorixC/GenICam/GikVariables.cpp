/*
 * Keeps formula values by name in an llk::cObjectMap that New creates and the destructor releases;
 * Set and Find go straight to that map.
 */
#include "GikVariables.h"

#include "GikValue.h"

#include <llk/ObjectMap.h>

namespace gik {

cVariables* cVariables::New(uint32_t capacity)
{
    cVariables* variables = new cVariables;
    uint32_t result = kNoMemory;
    if (variables != nullptr) {
        variables->mMap = Retained(llk::cObjectMap::New(capacity, llk::eMapMode::Key, 0.5f));
        result = variables->mMap != nullptr ? kOK : kNoMemory;
    }
    return FinishNew(variables, result);
}

cVariables::~cVariables()
{
    ReleaseSlot(mMap);
}

uint32_t cVariables::Set(const char* name, cValue* value)
{
    // Null counts as out of memory, so the result of a cValue factory can be passed in unchecked.
    if (value == nullptr)
        return kNoMemory;
    return mMap->SetByName(name, value);
}

cValue* cVariables::Find(const char* name) const
{
    return static_cast<cValue*>(mMap->FindByName(name));
}

} // namespace gik
