// lrx::tHeld: owns one reference of a kit object for a scope, as the registry's lookups hand
// them out (retained for the caller).
#pragma once

#include "llk/Object.h"

#include <utility>

namespace lrx {

template <class T> class tHeld
{
public:
    tHeld() = default;
    // Takes over the reference the caller was given.
    explicit tHeld(T* object) : mObject(object) {}
    tHeld(tHeld&& other) noexcept : mObject(std::exchange(other.mObject, nullptr)) {}
    tHeld& operator=(tHeld&& other) noexcept
    {
        std::swap(mObject, other.mObject);
        return *this;
    }
    tHeld(const tHeld&) = delete;
    tHeld& operator=(const tHeld&) = delete;
    ~tHeld()
    {
        if (mObject)
            mObject->Release();
    }

    T* get() const { return mObject; }
    // Hands the reference to the caller.
    T* release() { return std::exchange(mObject, nullptr); }
    T* operator->() const { return mObject; }
    explicit operator bool() const { return mObject != nullptr; }

private:
    T* mObject = nullptr;
};

// The registry's retained answer as T, or none (the reference is dropped when it is not a T).
template <class T, class Object> tHeld<T> HeldAs(Object* object)
{
    T* typed = dynamic_cast<T*>(object);
    if (!typed && object)
        object->Release();
    return tHeld<T>(typed);
}

} // namespace lrx
