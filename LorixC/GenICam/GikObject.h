// Root of the node engine's objects and the helpers every engine New function shares.
//
// gik::pObject adds nothing to llk::pObject: it keeps class code 0, class name "pObject" and an
// Init that returns 0. Engine objects come from New functions that return an autoreleased object
// (owned by the calling thread's current pool) or null; a New whose set-up fails destroys the
// half-built object first.
#pragma once

#include "GikCodes.h"

#include <cstdint>
#include <llk/AutoreleasePool.h>
#include <llk/Object.h>

namespace gik {

class pObject : public llk::pObject
{
};

// Ends a New function: null stays null; a failed set-up destroys the object; otherwise the
// object is handed to the calling thread's pool and returned.
template <class T> T* FinishNew(T* object, uint32_t setupResult)
{
    if (object == nullptr)
        return nullptr;
    if (setupResult != kOK) {
        object->Release();
        return nullptr;
    }
    object->Autorelease();
    return object;
}

// Retains and returns the object (null stays null).
using llk::Retained;

// Releases what the slot holds and clears it.
template <class T> void ReleaseSlot(T*& slot)
{
    if (slot != nullptr) {
        T* old = slot;
        slot = nullptr;
        old->Release();
    }
}

// Stores a retained object in a slot, releasing the previous one.
template <class T> void AssignSlot(T*& slot, T* object)
{
    if (object != nullptr)
        object->Retain();
    ReleaseSlot(slot);
    slot = object;
}

} // namespace gik
