/*
 * Controls who may use the transport layer, through access objects that enter on construction and
 * leave on destruction. Many readers can be inside at once, but only one writer. A new writer
 * stops further readers without waiting for those already inside, so it must call WaitForReaders
 * before it changes anything they use. The mutex guards the counter and flags and is not held
 * between calls.
 */
#include "KPX/TransportLayer/Base/BasicTransportLayer.h"

#include <boost/thread/lock_types.hpp>

namespace KPX {
namespace TransportLayer {
namespace Base {

namespace {

typedef boost::unique_lock<boost::mutex> Lock;

// Locking m_self yields an empty pointer once the state has no owner left. The exception thrown
// here then reaches the caller as an empty access pointer.
void RefuseNull(const boost::shared_ptr<BasicTransportLayer::State>& state)
{
    if (!state)
        throw Exception("No state passed.", GC_ERR_INVALID_PARAMETER);
}

} // namespace

class BasicTransportLayer::State::ReadAccessInternal : public virtual ReadAccess
{
public:
    explicit ReadAccessInternal(const boost::shared_ptr<State>& state) : m_state(state)
    {
        RefuseNull(state);
        Lock lock(state->m_mutex);
        if (state->m_readersBlocked) {
            while (state->m_readersBlocked)
                state->m_unblocked.wait(lock);
            // Readers are woken one at a time; pass the turn on.
            state->m_unblocked.notify_one();
        }
        // Tested after the wait because the writer may have changed it meanwhile, and after the
        // turn is passed on so that a refused reader still wakes the next. Throwing before the
        // increment keeps the count right, since no destructor runs for a failed constructor.
        if (!state->m_initialized)
            throw Exception("Transport layer not initialized.", GC_ERR_NOT_INITIALIZED);
        ++state->m_readers;
    }

    ~ReadAccessInternal() override
    {
        Lock lock(m_state->m_mutex);
        if (m_state->m_readers > 0)
            --m_state->m_readers;
        if (m_state->m_readers == 0)
            m_state->m_readersGone.notify_all();
    }

private:
    const boost::shared_ptr<State> m_state;
};

class BasicTransportLayer::State::WriteAccessInternal : public virtual WriteAccess
{
public:
    explicit WriteAccessInternal(const boost::shared_ptr<State>& state) : m_state(state)
    {
        RefuseNull(state);
        Lock lock(state->m_mutex);
        while (state->m_writerPresent)
            state->m_writerLeft.wait(lock);
        state->m_writerPresent = true;
        state->m_readersBlocked = true;
    }

    ~WriteAccessInternal() override
    {
        Lock lock(m_state->m_mutex);
        m_state->m_writerPresent = false;
        m_state->m_writerLeft.notify_one();
        // If the writer has already let readers in through SetReadersBlocked, they were signalled
        // then and nothing is left to do.
        if (m_state->m_readersBlocked) {
            m_state->m_readersBlocked = false;
            m_state->m_unblocked.notify_one();
        }
    }

    void SetReadersBlocked(bool blocked) override
    {
        Lock lock(m_state->m_mutex);
        if (blocked == m_state->m_readersBlocked)
            return;
        m_state->m_readersBlocked = blocked;
        if (!blocked)
            m_state->m_unblocked.notify_one();
    }

    bool AreReadersBlocked() override
    {
        Lock lock(m_state->m_mutex);
        return m_state->m_readersBlocked;
    }

    void SetInitialized(bool initialized) override
    {
        Lock lock(m_state->m_mutex);
        // The flag may change while readers are blocked, or while it is still false, when the
        // reader constructor turns them away anyway.
        if (!m_state->m_readersBlocked && m_state->m_initialized)
            throw Exception("Cannot set initialized in the current state.", GC_ERR_ERROR);
        m_state->m_initialized = initialized;
    }

    bool IsInitialized() override
    {
        Lock lock(m_state->m_mutex);
        return m_state->m_initialized;
    }

    void WaitForReaders() override
    {
        Lock lock(m_state->m_mutex);
        // If readers could still enter, the count might never settle at zero. The calling thread
        // must not hold a read access itself, or the wait cannot end.
        if (!m_state->m_readersBlocked && m_state->m_initialized)
            throw Exception("Cannot wait while readers can enter.", GC_ERR_ERROR);
        while (m_state->m_readers != 0)
            m_state->m_readersGone.wait(lock);
    }

private:
    const boost::shared_ptr<State> m_state;
};

BasicTransportLayer::State::State()
    : m_readers(0), m_writerPresent(false), m_readersBlocked(false), m_initialized(false)
{
}

boost::shared_ptr<BasicTransportLayer::State> BasicTransportLayer::State::Create()
{
    const boost::shared_ptr<State> state(new State());
    // The self-reference does not own the state, so it creates no cycle. Each access object locks
    // it to share ownership, which keeps the state alive until the last of them is gone.
    state->m_self = state;
    return state;
}

// Blocks while a writer holds readers back. An uninitialized layer, like other failures, gives an
// empty pointer, so callers must test the result before touching the layer.
boost::shared_ptr<BasicTransportLayer::ReadAccess> BasicTransportLayer::State::GetReadAccess()
{
    try {
        return boost::shared_ptr<ReadAccess>(new ReadAccessInternal(m_self.lock()));
    } catch (...) {
        return boost::shared_ptr<ReadAccess>();
    }
}

boost::shared_ptr<BasicTransportLayer::WriteAccess> BasicTransportLayer::State::GetWriteAccess()
{
    try {
        return boost::shared_ptr<WriteAccess>(new WriteAccessInternal(m_self.lock()));
    } catch (...) {
        return boost::shared_ptr<WriteAccess>();
    }
}

} // namespace Base
} // namespace TransportLayer
} // namespace KPX
