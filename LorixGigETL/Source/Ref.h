// Owning references to kit objects (llk::pObject and its subclasses).
#pragma once

#include <llk/Object.h>

namespace llk::gige {

// Holds one reference and releases it on destruction.
template <class T> class Ref
{
public:
    Ref() = default;
    // Adopts a reference the caller owns.
    static Ref Adopt(T* object)
    {
        Ref r;
        r.p_ = object;
        return r;
    }
    // Takes a new reference of a borrowed (for example autoreleased) object.
    static Ref Share(T* object) { return Adopt(llk::Retained(object)); }
    Ref(const Ref& o) : p_(llk::Retained(o.p_)) {}
    Ref(Ref&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
    Ref& operator=(Ref o) noexcept
    {
        T* t = p_;
        p_ = o.p_;
        o.p_ = t;
        return *this;
    }
    ~Ref() { llk::ReleaseField(p_); }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    T& operator*() const { return *p_; }
    explicit operator bool() const { return p_ != nullptr; }
    // Gives up ownership without releasing.
    T* Detach()
    {
        T* t = p_;
        p_ = nullptr;
        return t;
    }

private:
    T* p_ = nullptr;
};

} // namespace llk::gige
