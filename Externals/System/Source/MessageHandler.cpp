#include "KPX/Tools/MessageHandler.h"

#include "KPX/System/Condition.h"
#include "KPX/System/Mutex.h"
#include "KPX/System/SharedMutexGuard.h"

#include "FixedText.h"

#include <cstdint>
#include <deque>

namespace KPX {
namespace Tools {

class MessageHandler::State
{
public:
    State() : state(0), mutex(new KPX::System::Mutex()) {}

    // protects (with mutex): state, queue.
    std::int32_t state; // 0 running, 1 stop requested, 2 worker finished
    KPX::System::Condition condition;
    const boost::shared_ptr<KPX::System::Mutex> mutex;
    std::deque<Message> queue;
};

MessageHandler::MessageHandler()
    : m_pState(new State())
{
    const boost::shared_ptr<State> state = m_pState;
    m_worker = boost::thread([state] { Run(state); });
}

MessageHandler::~MessageHandler()
{
    try {
        KPX::System::SharedMutexGuard guard(m_pState->mutex);
        if (m_pState->state == 0) {
            m_pState->state = 1;
            m_pState->condition.NotifyAll();
        }
    } catch (...) {
    }
    // The worker is joined, not detached: a worker still unwinding after the
    // library that holds its code is unloaded would crash the process.
    if (m_worker.get_id() == boost::this_thread::get_id())
        m_worker.detach();
    else if (m_worker.joinable())
        m_worker.join();
}

void MessageHandler::AddMessage(const Message& message)
{
    KPX::System::SharedMutexGuard guard(m_pState->mutex);
    if (m_pState->state != 0)
        KPX_SYSTEM_FAIL("Message queue not running anymore.");
    m_pState->queue.push_back(message);
    m_pState->condition.NotifyAll();
}

void MessageHandler::Run(const boost::shared_ptr<State>& state)
{
    KPX::System::SharedMutexGuard guard(state->mutex);
    for (;;) {
        if (state->queue.empty()) {
            if (state->state != 0)
                break;
            state->condition.Wait(*state->mutex);
            continue;
        }
        Message message = state->queue.front();
        state->queue.pop_front();
        guard.Release();
        try {
            // Holding the tracked objects keeps them alive during the call;
            // lock() throws when one has expired, and the message is skipped.
            const Message::locked_container_type tracked = message.lock();
            message.slot_function()();
        } catch (...) {
        }
        guard.Protect(state->mutex);
    }
    state->state = 2;
    state->condition.NotifyAll();
}

} // namespace Tools
} // namespace KPX
