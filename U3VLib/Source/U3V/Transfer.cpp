/*
 * Turns the callback of an asynchronous submission into state that threads can poll, wait for and
 * read. The constructor submits and marks the transfer pending; OnComplete later stores the
 * outcome and wakes the waiters. Both sides meet under one mutex, and the result getters throw
 * until completion is recorded.
 */
#include "U3V/Transfer.h"

#include "KPX/System/SharedMutexGuard.h"
#include "KPX/TransportLayer/Base/Exception.h"

#include <boost/bind/bind.hpp>
#include <new>

namespace KPX {
namespace U3VLib {

using BaseException = KPX::TransportLayer::Base::Exception;

namespace {

boost::shared_ptr<KPX::System::Mutex> NewMutex()
{
    boost::shared_ptr<KPX::System::Mutex> mutex(new (std::nothrow) KPX::System::Mutex());
    if (!mutex) {
        throw BaseException("Could not allocate mutex.", GC_ERR_ERROR);
    }
    return mutex;
}

} // namespace

// Without a handler the mutex stays empty, so the caller gets the parameter error and no
// allocation is tried first.
Transfer::Transfer(const boost::shared_ptr<EndpointHandler>& handler, void* data, int32_t size)
    : m_pMutex(handler ? NewMutex() : boost::shared_ptr<KPX::System::Mutex>()), m_Complete(true),
      m_Result(TransferResult::Failed), m_ActualLength(0)
{
    if (!handler) {
        throw BaseException("No endpoint handler passed.", GC_ERR_INVALID_PARAMETER);
    }
    // Held across the submission: a completion that comes at once waits for
    // it and is recorded after m_Complete was cleared.
    KPX::System::SharedMutexGuard guard(m_pMutex);
    // The callback carries a bare this. If Submit throws, the constructor fails, the destructor
    // does not run and nothing waits for a completion.
    handler->Submit(data, size,
                    EndpointHandler::Callback(boost::bind(&Transfer::OnComplete, this, boost::placeholders::_1,
                                                          boost::placeholders::_2)));
    m_Complete = false;
}

Transfer::~Transfer()
{
    try {
        KPX::System::SharedMutexGuard guard(m_pMutex);
        // Waits in a loop because a wake-up alone does not prove completion, and OnComplete still
        // needs this object.
        while (!m_Complete) {
            m_Condition.Wait(*m_pMutex);
        }
    } catch (...) {
    }
}

boost::shared_ptr<KPX::System::Mutex> Transfer::GetMutex() const
{
    return m_pMutex;
}

void Transfer::OnComplete(TransferResult result, int32_t actualLength)
{
    KPX::System::SharedMutexGuard guard(m_pMutex);
    m_Result = result;
    m_ActualLength = actualLength;
    m_Complete = true;
    // Notifying under the lock keeps a woken destructor from going on until the guard here is
    // released.
    m_Condition.NotifyAll();
}

bool Transfer::IsComplete() const
{
    KPX::System::SharedMutexGuard guard(m_pMutex);
    return m_Complete;
}

bool Transfer::WaitUntil(const boost::posix_time::ptime& deadline)
{
    KPX::System::SharedMutexGuard guard(m_pMutex);
    // Checked under the lock OnComplete takes, so the only notification cannot fall between this
    // check and the wait.
    if (m_Complete) {
        return true;
    }
    return m_Condition.TimedWait(*m_pMutex, deadline);
}

void Transfer::Wait()
{
    KPX::System::SharedMutexGuard guard(m_pMutex);
    if (!m_Complete) {
        m_Condition.Wait(*m_pMutex);
    }
}

TransferResult Transfer::GetResult() const
{
    KPX::System::SharedMutexGuard guard(m_pMutex);
    // Before completion the fields hold Failed and 0, which would look like a real outcome.
    if (!m_Complete) {
        throw BaseException("The transfer is not complete yet.", GC_ERR_ERROR);
    }
    return m_Result;
}

int32_t Transfer::GetActualLength() const
{
    KPX::System::SharedMutexGuard guard(m_pMutex);
    if (!m_Complete) {
        throw BaseException("The transfer is not complete yet.", GC_ERR_ERROR);
    }
    return m_ActualLength;
}

} // namespace U3VLib
} // namespace KPX
