// The last error of each thread, kept by the transport layer for GCGetLastError.
#pragma once

#include "KPX/System/Object.h"

#include <boost/shared_ptr.hpp>
#include <boost/thread/lock_guard.hpp>
#include <boost/thread/mutex.hpp>

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <set>

namespace KPX {
namespace Tools {

// Thread-safe; a thread reads only what it stored itself. The errors live in
// the handler, keyed by a number unique to each thread for the life of the
// process, not in thread-local storage, so that replacing the handler drops
// every thread's error at once. A thread that ends takes its errors out of
// every live handler through a thread-exit hook of this module; the hook is
// removed when the module is unloaded, so that a thread may still end after
// that (its errors went with the handlers).
//
// E needs a constructor (message, code) and GetMessage and GetErrorCode.
template <class E>
class ErrorHandler : public virtual KPX::System::Object
{
public:
    ErrorHandler() { Registry::Get().Add(this); }

    ~ErrorHandler() override
    {
        if (!s_registryGone)
            Registry::Get().Remove(this);
    }

    // Stores a plain E with the message and the code the error answers, which
    // for a derived exception is the code the failed call returned.
    void SetLastError(const E& error)
    {
        const boost::shared_ptr<const E> copy(new E(error.GetMessage(), error.GetErrorCode()));
        const std::uint64_t thread = ThreadNumber();
        {
            boost::lock_guard<boost::mutex> lock(m_mutex);
            m_errors[thread] = copy;
        }
        Registry::Get().WatchThread(thread);
    }

    // The calling thread's stored error, or an empty pointer.
    boost::shared_ptr<const E> GetLastError() const
    {
        boost::lock_guard<boost::mutex> lock(m_mutex);
        const auto found = m_errors.find(ThreadNumber());
        return found == m_errors.end() ? boost::shared_ptr<const E>() : found->second;
    }

    // Threads with a stored error (diagnostics).
    std::size_t GetNumStored() const
    {
        boost::lock_guard<boost::mutex> lock(m_mutex);
        return m_errors.size();
    }

private:
    // The live handlers of this module and the thread-exit hook that clears
    // an ending thread's entries in them. Lock order: the registry, then a
    // handler.
    class Registry
    {
    public:
        static Registry& Get()
        {
            static Registry registry;
            return registry;
        }

        void Add(ErrorHandler* handler)
        {
            boost::lock_guard<boost::mutex> lock(m_mutex);
            m_handlers.insert(handler);
        }

        void Remove(ErrorHandler* handler)
        {
            boost::lock_guard<boost::mutex> lock(m_mutex);
            m_handlers.erase(handler);
        }

        // Arms the calling thread's hook once.
        void WatchThread(std::uint64_t thread)
        {
            [[gnu::tls_model("initial-exec")]] thread_local bool t_watched = false;
            if (t_watched || !m_keyMade)
                return;
            t_watched = ::pthread_setspecific(m_key, reinterpret_cast<void*>(static_cast<std::uintptr_t>(thread))) == 0;
        }

    private:
        Registry() { m_keyMade = ::pthread_key_create(&m_key, &Registry::OnThreadEnd) == 0; }

        // At unload: a thread that ends later runs no code of this module.
        ~Registry()
        {
            if (m_keyMade)
                ::pthread_key_delete(m_key);
            s_registryGone = true;
        }

        static void OnThreadEnd(void* value)
        {
            if (s_registryGone)
                return;
            Get().Forget(static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(value)));
        }

        void Forget(std::uint64_t thread)
        {
            boost::lock_guard<boost::mutex> lock(m_mutex);
            for (ErrorHandler* handler : m_handlers) {
                boost::lock_guard<boost::mutex> handlerLock(handler->m_mutex);
                handler->m_errors.erase(thread);
            }
        }

        boost::mutex m_mutex;
        // protects (with m_mutex): m_handlers.
        std::set<ErrorHandler*> m_handlers;
        pthread_key_t m_key;
        bool m_keyMade;
    };

    // Never reused, unlike thread ids, and never 0; trivially destructible,
    // so a thread's end runs no code of the producer but the hook above.
    // Static TLS: the producer is loaded with dlopen and closed again, and a
    // closed module's dynamic TLS entry is what the leak checker misreads at
    // exit.
    static std::uint64_t ThreadNumber()
    {
        static std::atomic<std::uint64_t> s_next{1};
        [[gnu::tls_model("initial-exec")]] thread_local std::uint64_t t_number = 0;
        if (t_number == 0)
            t_number = s_next++;
        return t_number;
    }

    // Trivially destructible, so it outlives the registry's own destruction.
    static inline std::atomic<bool> s_registryGone{false};

    mutable boost::mutex m_mutex;
    // protects (with m_mutex): m_errors.
    std::map<std::uint64_t, boost::shared_ptr<const E>> m_errors;
};

} // namespace Tools
} // namespace KPX
