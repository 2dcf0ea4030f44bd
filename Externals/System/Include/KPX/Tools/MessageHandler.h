// Runs callbacks one after another on a worker thread of its own.
#pragma once

#include "KPX/System/Object.h"

#include <boost/shared_ptr.hpp>
#include <boost/signals2/slot.hpp>
#include <boost/thread/thread.hpp>

namespace KPX {
namespace Tools {

// Thread-safe: any thread may add messages. Messages run on the worker in the
// order added, without the handler's lock held; a message may add messages.
// A message whose tracked objects have expired is skipped; an exception of a
// message is dropped. Held through boost::shared_ptr by its users.
class MessageHandler : public virtual KPX::System::Object
{
public:
    typedef boost::signals2::slot<void()> Message;

    // boost::thread_resource_error when the worker cannot be started.
    MessageHandler();
    // Runs every message still queued, then joins the worker, so no code of
    // the handler runs once the destructor has returned. Must not run on the
    // worker itself (from a message); if it does, the worker is left to
    // drain and end on its own.
    ~MessageHandler() override;

    MessageHandler(const MessageHandler&) = delete;
    MessageHandler& operator=(const MessageHandler&) = delete;

    // "Message queue not running anymore." once the destructor has begun.
    void AddMessage(const Message& message);

private:
    class State;

    // The worker's loop; runs on the worker thread only.
    static void Run(const boost::shared_ptr<State>& state);

    // Shared with the worker, which may outlive the handler only in the
    // forbidden case of a destructor called from a message.
    const boost::shared_ptr<State> m_pState;
    boost::thread m_worker;
};

} // namespace Tools
} // namespace KPX
