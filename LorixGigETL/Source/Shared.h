// Reference-counted base of the producer's shared objects (descriptors,
// mailboxes, unions, requests): the count starts at 1 with the creator.
// Retain and Release are thread-safe.
#pragma once

#include <atomic>
#include <cstdint>

namespace llk::gige {

class cShared
{
public:
    cShared() = default;
    cShared(const cShared&) = delete;
    cShared& operator=(const cShared&) = delete;

    void Retain() { count_.fetch_add(1, std::memory_order_relaxed); }
    void Release()
    {
        if (count_.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }
    uint32_t RetainCount() const { return count_.load(std::memory_order_acquire); }

protected:
    virtual ~cShared() = default;

private:
    std::atomic<uint32_t> count_{1};
};

// Owning reference: releases on destruction.
template <class T>
class Ref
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
    // Takes a new reference of a borrowed object.
    static Ref Share(T* object)
    {
        if (object)
            object->Retain();
        return Adopt(object);
    }
    Ref(const Ref& o) : p_(o.p_)
    {
        if (p_)
            p_->Retain();
    }
    Ref(Ref&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
    Ref& operator=(Ref o) noexcept
    {
        T* t = p_;
        p_ = o.p_;
        o.p_ = t;
        return *this;
    }
    ~Ref()
    {
        if (p_)
            p_->Release();
    }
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
