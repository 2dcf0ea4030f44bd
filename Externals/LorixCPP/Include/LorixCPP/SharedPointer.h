// The API's own counted pointer. Copies share one counter whose count is
// guarded by a Mutex; the copy that releases the last reference destroys the
// object as the type it was created with. A casted pointer shares the counter
// of its source. Each shared_ptr object is bound to one thread at a time; the
// counter is thread-safe.
#pragma once

#include "LorixCPP/Mutex.h"

#include <stdexcept>

namespace KPX {
namespace LrxAPI {

class ref_count_base
{
public:
    virtual ~ref_count_base() {}
    virtual void inc() = 0;
    // Returns true when this release was the last one (the object is gone and the
    // counter may be deleted); throws std::logic_error when the count is already 0.
    virtual bool dec() = 0;
    virtual long use_count() const = 0;
};

template <class T>
class ref_count : public virtual ref_count_base
{
public:
    explicit ref_count(T* pObject) : m_pObject(pObject), m_nCount(1), m_Mutex(false) {}
    ~ref_count() override {}
    ref_count(const ref_count&) = delete;
    ref_count& operator=(const ref_count&) = delete;

    void inc() override
    {
        m_Mutex.Lock();
        ++m_nCount;
        m_Mutex.Unlock();
    }
    bool dec() override
    {
        m_Mutex.Lock();
        if (m_nCount == 0) {
            m_Mutex.Unlock();
            throw std::logic_error("shared pointer, used incorectly");
        }
        if (m_nCount > 1) {
            --m_nCount;
            m_Mutex.Unlock();
            return false;
        }
        m_nCount = 0;
        T* pObject = m_pObject;
        m_pObject = 0;
        m_Mutex.Unlock();
        // Outside the lock: the object's destructor may release other pointers.
        delete pObject;
        return true;
    }
    long use_count() const override
    {
        m_Mutex.Lock();
        const long n = m_nCount;
        m_Mutex.Unlock();
        return n;
    }

private:
    T* m_pObject;
    long m_nCount;
    mutable Mutex m_Mutex;
};

template <class T>
class shared_ptr
{
    template <class T2>
    friend class shared_ptr;
    template <class T2, class T3>
    friend shared_ptr<T2> dynamic_pointer_cast(const shared_ptr<T3>&);
    template <class T2, class T3>
    friend shared_ptr<T2> static_pointer_cast(const shared_ptr<T3>&);

public:
    typedef T element_type;

    shared_ptr() : m_pRefCount(0), m_pObject(0) {}
    template <class T2>
    explicit shared_ptr(T2* pObject) : m_pRefCount(0), m_pObject(0)
    {
        if (pObject) {
            try {
                m_pRefCount = new ref_count<T2>(pObject);
            } catch (...) {
                delete pObject;
                throw;
            }
            m_pObject = pObject;
        }
    }
    shared_ptr(const shared_ptr& other) : m_pRefCount(0), m_pObject(0) { Share(other.m_pRefCount, other.m_pObject); }
    template <class T2>
    shared_ptr(const shared_ptr<T2>& other) : m_pRefCount(0), m_pObject(0)
    {
        Share(other.m_pRefCount, other.m_pObject);
    }
    virtual ~shared_ptr() { release(); }

    shared_ptr& operator=(const shared_ptr& other)
    {
        shared_ptr(other).swap(*this);
        return *this;
    }
    template <class T2>
    shared_ptr& operator=(const shared_ptr<T2>& other)
    {
        shared_ptr(other).swap(*this);
        return *this;
    }

    void reset() { shared_ptr().swap(*this); }
    template <class T2>
    void reset(T2* pObject)
    {
        shared_ptr(pObject).swap(*this);
    }

    T* get() const { return m_pObject; }
    T& operator*() const { return *m_pObject; }
    T* operator->() const { return m_pObject; }
    long use_count() const { return m_pRefCount ? m_pRefCount->use_count() : 0; }
    bool unique() const { return use_count() == 1; }
    explicit operator bool() const { return m_pObject != 0; }
    bool operator!() const { return m_pObject == 0; }

    void swap(shared_ptr& other)
    {
        ref_count_base* pRefCount = m_pRefCount;
        T* pObject = m_pObject;
        m_pRefCount = other.m_pRefCount;
        m_pObject = other.m_pObject;
        other.m_pRefCount = pRefCount;
        other.m_pObject = pObject;
    }

private:
    void Share(ref_count_base* pRefCount, T* pObject)
    {
        if (pRefCount && pObject) {
            pRefCount->inc();
            m_pRefCount = pRefCount;
            m_pObject = pObject;
        }
    }
    void release()
    {
        ref_count_base* pRefCount = m_pRefCount;
        m_pRefCount = 0;
        m_pObject = 0;
        if (pRefCount && pRefCount->dec())
            delete pRefCount;
    }

    ref_count_base* m_pRefCount;
    T* m_pObject;
};

template <class T, class T2>
bool operator==(const shared_ptr<T>& a, const shared_ptr<T2>& b)
{
    return a.get() == b.get();
}
template <class T, class T2>
bool operator!=(const shared_ptr<T>& a, const shared_ptr<T2>& b)
{
    return a.get() != b.get();
}
template <class T, class T2>
bool operator<(const shared_ptr<T>& a, const shared_ptr<T2>& b)
{
    return a.get() < b.get();
}

// Both casts share the source's counter; a failed dynamic cast gives an empty pointer.
template <class T, class T2>
shared_ptr<T> dynamic_pointer_cast(const shared_ptr<T2>& source)
{
    shared_ptr<T> result;
    result.Share(source.m_pRefCount, dynamic_cast<T*>(source.m_pObject));
    return result;
}
template <class T, class T2>
shared_ptr<T> static_pointer_cast(const shared_ptr<T2>& source)
{
    shared_ptr<T> result;
    result.Share(source.m_pRefCount, static_cast<T*>(source.m_pObject));
    return result;
}

} // namespace LrxAPI
} // namespace KPX
