// Process-wide data of a class: created once on first use from any thread,
// released in reverse order of registration when the library is unloaded. A
// forked child leaves every data its parent made or was making as it is (its
// release, even its use, may wait for the parent's threads, which the child
// does not have) and makes its own at its first use there.
//
// Pattern of an owning class:
//   class Foo { public: class Data { ... }; static boost::shared_ptr<Data> _GetStaticData(); };
//   boost::shared_ptr<Foo::Data> Foo::_GetStaticData()
//   {
//       static KPX::System::StaticData::DataContainerTemplate<Data>* pPointer = nullptr;
//       return KPX::System::StaticData::GetData(pPointer);
//   }
// Each call goes through the registry lock; keep the pointer for one operation.
#pragma once

#include "KPX/System/Object.h"

#include <boost/shared_ptr.hpp>
#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>

#include <cstdint>
#include <stack>
#include <vector>

namespace KPX {
namespace System {

class _StaticDataInitializer;

class StaticData : public virtual Object
{
public:
    class DataContainer : public virtual Object
    {
    public:
        DataContainer() : m_bValid(false) {}
        virtual void ReleaseData() = 0;
        // In a forked child: the owner's pointer lets go of this container, which stays as it is.
        virtual void Forget() = 0;

    private:
        friend class StaticData;
        friend class _StaticDataInitializer;
        // protects: nothing; read and written under the registry mutex.
        bool m_bValid;
    };

    template <class T>
    class DataContainerTemplate : public virtual DataContainer
    {
    public:
        explicit DataContainerTemplate(DataContainerTemplate<T>*& pointer) : m_ppPointer(&pointer) {}
        ~DataContainerTemplate() override
        {
            *m_ppPointer = nullptr;
            m_data.reset();
        }
        void ReleaseData() override { m_data.reset(); }
        void Forget() override { *m_ppPointer = nullptr; }

    private:
        friend class StaticData;
        DataContainerTemplate<T>** m_ppPointer;
        boost::shared_ptr<T> m_data;
    };

    // The registry; made by the first initializer and never destroyed, so that
    // data still held elsewhere when the last initializer has released the rest
    // (a call in progress on another thread at exit) can ask for it and be told
    // no. It owns no memory once closed.
    class InternalData
    {
    public:
        boost::mutex mutex;
        // protects: containers, making, closed and every container's valid flag and data (all under mutex).
        boost::condition_variable_any condition;
        std::stack<DataContainer*, std::vector<DataContainer*>> containers;
        // Those whose data a thread is making (not yet in containers).
        std::vector<DataContainer*> making;
        bool closed = false;
    };

    // The process-wide T, made with its default constructor on first use.
    // An exception of that constructor passes on and the next call tries again.
    // After the last initializer has released the data it throws
    // KPX::System::Exception ("Static data released.").
    template <class T>
    static boost::shared_ptr<T> GetData(DataContainerTemplate<T>*& pointer);

    static InternalData* m_pInternalData;

private:
    [[noreturn]] static void ThrowReleased();
    // Under the registry's lock: takes the container off the list of those being made; false when
    // it is not there.
    static bool MadeBy(InternalData& registry, DataContainer* container);
};

// Counts the translation units that use the registry (a nifty counter): the
// first creates the registry, the last one shuts it down.
class _StaticDataInitializer
{
public:
    _StaticDataInitializer();
    ~_StaticDataInitializer();
};

extern std::uint64_t g_nNiftyCounter;

// One per translation unit, constructed before and destroyed after that unit's
// other static objects.
static _StaticDataInitializer _StaticDataInitializerInstance;

template <class T>
boost::shared_ptr<T> StaticData::GetData(DataContainerTemplate<T>*& pointer)
{
    InternalData& registry = *m_pInternalData;
    boost::unique_lock<boost::mutex> lock(registry.mutex);
    for (;;) {
        if (registry.closed)
            ThrowReleased();
        if (pointer == nullptr) {
            DataContainerTemplate<T>* container = new DataContainerTemplate<T>(pointer);
            pointer = container;
            registry.making.push_back(container);
            // Built outside the lock, so a Data constructor may ask for other classes' data.
            lock.unlock();
            boost::shared_ptr<T> result;
            try {
                result.reset(new T());
            } catch (...) {
                lock.lock();
                if (MadeBy(registry, container))
                    delete container;
                registry.condition.notify_all();
                throw;
            }
            lock.lock();
            // A forked child that forgot it while this thread made it: the data is the caller's.
            if (!MadeBy(registry, container))
                return result;
            if (registry.closed) {
                // Released meanwhile: the caller keeps what it got, the registry nothing.
                delete container;
                registry.condition.notify_all();
                return result;
            }
            container->m_data = result;
            container->m_bValid = true;
            registry.containers.push(container);
            registry.condition.notify_all();
            return result;
        }
        if (pointer->m_bValid)
            return pointer->m_data;
        // Another thread is building it.
        registry.condition.wait(lock);
    }
}

} // namespace System
} // namespace KPX
