// llk::pObject, the reference-counted base of every object of the kit, the node engine and the
// C API core, and tFactory, the one place where New functions construct objects.
//
// Ownership: New functions return objects autoreleased into the calling thread's current pool
// (llk/AutoreleasePool.h); a caller that keeps one beyond the pool's life retains it. Copy
// functions (and cString::NewCopy, cString::Substring) return an object whose one reference the
// caller owns. A holder that keeps an object retains it and releases it when letting it go.
//
// Thread safety: Retain, Release, RetainCount and Autorelease may be called from any thread;
// every count is guarded by the kit's one recursive object lock. Destruction runs on the
// releasing thread, outside the lock.
#pragma once

#include "llk/Result.h"

#include <cstddef>
#include <cstdint>
#include <new>

namespace llk {

class cString;

class pObject
{
    friend struct tFactory;

public:
    // Parameterless set-up run by New; 0 on success. Classes whose set-up needs arguments
    // return kNotSupported here and set up through their own step.
    virtual uint32_t Init();
    virtual ~pObject();
    virtual uint32_t ClassCode() const;
    virtual const char* ClassName() const;
    // A new string "<ClassName: 0xADDRESS>" (upper-case hexadecimal), autoreleased; null when
    // memory runs out.
    virtual cString* Describe() const;

    // Raises the count by one; returns the object.
    pObject* Retain();
    // Lowers the count by one; at a count of 1 the object is destroyed instead.
    void Release();
    uint32_t RetainCount() const;
    // Hands one reference to the calling thread's current autorelease pool; returns the object.
    // Without a pool the process is ended ("Object autoreleased without a pool!").
    pObject* Autorelease();

    // Takes (true) or gives back (false) the object lock, for reading or changing several
    // counts as one step; does nothing while the lock does not exist.
    static void LockObjects(bool lock);

    // Untyped word for the object's owner; never read by the kit.
    void* Context() const { return mContext; }
    void SetContext(void* context) { mContext = context; }

    // Zero-filled memory; null when memory runs out (New then returns null).
    static void* operator new(std::size_t size) noexcept;
    static void operator delete(void* block) noexcept;

protected:
    pObject() = default;

private:
    pObject(const pObject&) = delete;
    pObject& operator=(const pObject&) = delete;

    int64_t mCount = 1;
    void* mContext = nullptr;
};

// Retains and casts back in one step: `mMember = llk::Retained(object);`. Null is passed on.
template <class T> inline T* Retained(T* object)
{
    if (object)
        object->Retain();
    return object;
}

// Releases a held object and clears the holder's field: `llk::ReleaseField(mMember);`.
template <class T> inline void ReleaseField(T*& field)
{
    T* object = field;
    field = nullptr;
    if (object)
        object->Release();
}

// Construction of kit objects. A class with protected constructors befriends tFactory.
//   Make<T>(setup):      construct, run setup(T*) -> result code, destroy on failure (null),
//                        otherwise autorelease and return.
//   MakeOwned<T>(setup): the same without autorelease (the caller owns the one reference).
struct tFactory
{
    template <class T, class Setup> static T* MakeOwned(Setup&& setup)
    {
        T* object = new T();
        if (!object)
            return nullptr;
        if (setup(object) != kOK) {
            delete object;
            return nullptr;
        }
        return object;
    }

    template <class T, class Setup> static T* Make(Setup&& setup)
    {
        T* object = MakeOwned<T>(static_cast<Setup&&>(setup));
        if (object)
            object->Autorelease();
        return object;
    }

    // New of a class set up by its own Init.
    template <class T> static T* Make()
    {
        return Make<T>([](T* object) { return object->Init(); });
    }
};

} // namespace llk
