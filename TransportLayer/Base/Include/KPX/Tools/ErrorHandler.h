// The last error of each thread, kept by the transport layer for GCGetLastError.
#pragma once

#include "KPX/System/Object.h"

#include <boost/shared_ptr.hpp>
#include <boost/thread/lock_guard.hpp>
#include <boost/thread/mutex.hpp>

#include <atomic>
#include <cstdint>
#include <map>

namespace KPX {
namespace Tools {

// Thread-safe; a thread reads only what it stored itself. The errors live in
// the handler, keyed by a number unique to each thread for the life of the
// process, not in thread-local storage: no thread-exit hook into the producer
// is left behind, so a thread may end after the producer was unloaded, and
// replacing the handler drops every thread's error at once. Entries of ended
// threads go with the handler.
//
// E needs a constructor (message, code) and GetMessage and GetErrorCode.
template <class E>
class ErrorHandler : public virtual KPX::System::Object
{
public:
    // Stores a plain E with the message and the code the error answers, which
    // for a derived exception is the code the failed call returned.
    void SetLastError(const E& error)
    {
        const boost::shared_ptr<const E> copy(new E(error.GetMessage(), error.GetErrorCode()));
        boost::lock_guard<boost::mutex> lock(m_mutex);
        m_errors[ThreadNumber()] = copy;
    }

    // The calling thread's stored error, or an empty pointer.
    boost::shared_ptr<const E> GetLastError() const
    {
        boost::lock_guard<boost::mutex> lock(m_mutex);
        const auto found = m_errors.find(ThreadNumber());
        return found == m_errors.end() ? boost::shared_ptr<const E>() : found->second;
    }

private:
    // Never reused, unlike thread ids; trivially destructible, so a thread's
    // end runs no code of the producer. Static TLS: the producer is loaded with dlopen and closed
    // again, and a closed module's dynamic TLS entry is what the leak checker misreads at exit.
    static std::uint64_t ThreadNumber()
    {
        static std::atomic<std::uint64_t> s_next{1};
        [[gnu::tls_model("initial-exec")]] thread_local std::uint64_t t_number = 0;
        if (t_number == 0)
            t_number = s_next++;
        return t_number;
    }

    mutable boost::mutex m_mutex;
    // protects (with m_mutex): m_errors.
    std::map<std::uint64_t, boost::shared_ptr<const E>> m_errors;
};

} // namespace Tools
} // namespace KPX
