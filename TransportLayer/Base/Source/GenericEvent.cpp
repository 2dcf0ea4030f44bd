#include "KPX/TransportLayer/Base/GenericEvent.h"

#include "KPX/System/SharedMutexGuard.h"
#include "KPX/Tools/Logger.h"
#include "KPX/TransportLayer/Base/FixedInfos.h"

#include <boost/chrono/system_clocks.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>

namespace KPX {
namespace TransportLayer {
namespace Base {

namespace {

// Waits longer than this are taken as without end, so no deadline overflows.
const std::uint64_t kLongestWaitMs = std::uint64_t(1) << 40;

boost::shared_ptr<EventSource> Checked(const boost::shared_ptr<EventSource>& source)
{
    if (!source)
        throw Exception("No event source passed.", GC_ERR_INVALID_PARAMETER);
    return source;
}

} // namespace

// One GetData that waits, listed from its wait's start to its end, longest first: a kill is aimed
// at one of them, so that no call that comes later takes it.
class GenericEvent::Waiter
{
public:
    explicit Waiter(Waiter*& waiters) : m_waiters(waiters)
    {
        Waiter** tail = &m_waiters;
        while (*tail)
            tail = &(*tail)->m_next;
        *tail = this;
    }
    ~Waiter()
    {
        Waiter** link = &m_waiters;
        while (*link != this)
            link = &(*link)->m_next;
        *link = m_next;
    }
    Waiter(const Waiter&) = delete;
    Waiter& operator=(const Waiter&) = delete;

    // Aims a kill at the longest wait that has none yet; false when every wait has one.
    static bool AimKill(Waiter* waiters)
    {
        for (Waiter* w = waiters; w; w = w->m_next)
            if (!w->m_killed) {
                w->m_killed = true;
                return true;
            }
        return false;
    }
    bool Killed() const { return m_killed; }

private:
    Waiter*& m_waiters;
    Waiter* m_next = nullptr;
    bool m_killed = false;
};

GenericEvent::GenericEvent(EVENT_TYPE type, const boost::shared_ptr<EventSource>& source)
    : m_type(type), m_source(Checked(source)), m_arrived(new KPX::System::Condition()), m_registered(true),
      m_waiters(nullptr), m_pendingKills(0)
{
    // The slot holds the condition, not the event, so an emission racing the
    // event's end never touches a destroyed object.
    const boost::shared_ptr<KPX::System::Condition> arrived = m_arrived;
    KPX::System::SharedMutexGuard guard(m_source->GetMutex());
    m_connection = m_source->GetSignal().Connect([arrived] { arrived->NotifyAll(); });
}

GenericEvent::~GenericEvent() = default;

boost::shared_ptr<KPX::System::Mutex> GenericEvent::GetMutex() const
{
    return m_source->GetMutex();
}

void GenericEvent::Unregister()
{
    KPX::System::SharedMutexGuard guard(GetMutex());
    m_registered = false;
    m_arrived->NotifyAll();
}

bool GenericEvent::IsRegistered()
{
    return m_registered;
}

void GenericEvent::RefuseUnregistered() const
{
    if (!m_registered)
        throw Exception("Event is not registered.", GC_ERR_INVALID_HANDLE);
}

void GenericEvent::Flush()
{
    RefuseUnregistered();
    KPX::System::SharedMutexGuard guard(m_source->GetMutex());
    if (!m_source->IsEmpty())
        m_source->Flush();
}

void GenericEvent::Kill()
{
    RefuseUnregistered();
    if (Waiter::AimKill(m_waiters))
        m_arrived->NotifyAll();
    else
        ++m_pendingKills;
}

GC_ERROR GenericEvent::GetData(void* buffer, std::size_t* size, std::uint64_t timeout)
{
    RefuseUnregistered();
    if (buffer != nullptr && size == nullptr)
        throw Exception("No size passed.", GC_ERR_INVALID_PARAMETER);
    if (m_pendingKills > 0) {
        --m_pendingKills;
        throw Exception("Data retrieval has been killed.", GC_ERR_ABORT);
    }
    if (!m_source->IsEmpty()) {
        m_source->GetData(buffer, size);
        return GC_ERR_SUCCESS;
    }
    if (timeout == 0)
        throw Exception("Timeout while getting data.", GC_ERR_TIMEOUT);

    const boost::shared_ptr<KPX::System::Mutex> mutex = GetMutex();
    KPX::System::SharedMutexGuard guard(mutex);
    const bool endless = timeout >= kLongestWaitMs;
    const boost::chrono::steady_clock::time_point deadline =
        boost::chrono::steady_clock::now() + boost::chrono::milliseconds(endless ? 0 : timeout);
    const Waiter waiter(m_waiters);
    for (;;) {
        // Before data and the time-out: the killer counts on this call ending.
        if (waiter.Killed())
            throw Exception("Data retrieval has been killed.", GC_ERR_ABORT);
        RefuseUnregistered();
        if (!m_source->IsEmpty()) {
            m_source->GetData(buffer, size);
            return GC_ERR_SUCCESS;
        }
        if (endless) {
            m_arrived->Wait(*mutex);
            continue;
        }
        // The time left is measured on the monotonic clock on every round, so
        // neither a wall-clock step nor an early wake-up changes the deadline.
        const boost::chrono::steady_clock::duration left = deadline - boost::chrono::steady_clock::now();
        if (left <= boost::chrono::steady_clock::duration::zero()) {
            KPX::Tools::Logger::Log("Timeout while getting data.");
            return GC_ERR_TIMEOUT;
        }
        const std::int64_t leftUs = boost::chrono::duration_cast<boost::chrono::microseconds>(left).count() + 1;
        m_arrived->TimedWait(*mutex, boost::posix_time::microsec_clock::universal_time() +
                                         boost::posix_time::microseconds(leftUs));
    }
}

boost::shared_ptr<const Info> GenericEvent::GetDataInfo(const void* data, std::size_t size,
                                                        EVENT_DATA_INFO_CMD command)
{
    RefuseUnregistered();
    if (data == nullptr)
        throw Exception("No buffer passed.", GC_ERR_INVALID_HANDLE);
    return m_source->GetDataParser()->GetDataInfo(data, size, command);
}

boost::shared_ptr<const Info> GenericEvent::GetInfo(EVENT_INFO_CMD command)
{
    typedef boost::shared_ptr<const Info> Answer;
    RefuseUnregistered();
    const boost::shared_ptr<EventDataParser> parser = m_source->GetDataParser();
    switch (command) {
    case EVENT_EVENT_TYPE: return Answer(new Int32Info(m_type));
    case EVENT_NUM_IN_QUEUE: return Answer(new SizeTInfo(m_source->GetNumInQueue()));
    case EVENT_SIZE_MAX:
        if (!parser->HasMaxSize())
            throw Exception("Maximum size not available.", GC_ERR_NOT_AVAILABLE);
        return Answer(new SizeTInfo(parser->GetMaxSize()));
    case EVENT_INFO_DATA_SIZE_MAX:
        if (!parser->HasMaxInfoSize())
            throw Exception("Maximum info size not available.", GC_ERR_NOT_AVAILABLE);
        return Answer(new SizeTInfo(parser->GetMaxInfoSize()));
    default: throw Exception("Unsupported info requested.", GC_ERR_NOT_IMPLEMENTED);
    }
}

} // namespace Base
} // namespace TransportLayer
} // namespace KPX
