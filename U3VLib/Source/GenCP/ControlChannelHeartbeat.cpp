// The access privilege and the heartbeat that keeps it: a thread that reads
// the privilege whenever the channel has been silent for one period.
#include "GenCP/BootstrapRegisters.h"
#include "GenCP/ControlChannel.h"
#include "KPX/System/SharedMutexGuard.h"
#include "KPX/Tools/Logger.h"
#include "KPX/TransportLayer/Base/Exception.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/format.hpp>
#include <thread>

namespace KPX {
namespace TransportLayer {
namespace Base {
namespace GenCP {

namespace {

using BaseException = KPX::TransportLayer::Base::Exception;
namespace Registers = BootstrapRegisters;

void LogLine(const std::string& text)
{
    try {
        KPX::Tools::Logger::Log(text);
    } catch (...) {
        // A failing log must not replace the failure being reported.
    }
}

// Runs an undo step; its failure is logged, never thrown, so that it does
// not replace the failure that made the undo necessary.
template <class Step> void Undo(Step step, const char* withReason, const char* plain)
{
    try {
        step();
    } catch (const KPX::System::Exception& e) {
        LogLine(boost::str(boost::format(withReason) % e.ToString()));
    } catch (...) {
        LogLine(plain);
    }
}

// The condition waits on the wall clock; the channel keeps its deadlines on
// the monotonic one and re-checks them after every wake-up.
boost::posix_time::ptime WallClockDeadline(std::chrono::steady_clock::time_point deadline)
{
    auto left = deadline - std::chrono::steady_clock::now();
    if (left < std::chrono::steady_clock::duration::zero()) {
        left = std::chrono::steady_clock::duration::zero();
    }
    const auto micros = std::chrono::ceil<std::chrono::microseconds>(left).count();
    return boost::posix_time::microsec_clock::universal_time() + boost::posix_time::microseconds(micros);
}

[[noreturn]] void ThrowInvalidState()
{
    throw BaseException("Invalid thread state found.", GC_ERR_ERROR);
}

} // namespace

ControlChannel::~ControlChannel()
{
    try {
        KPX::System::SharedMutexGuard guard(m_pLock);
        if (m_ThreadAlive) {
            // The transport is already gone (the derived class did not call
            // ShutdownHeartbeat): the thread must end without touching the
            // device.
            m_Connected = false;
        }
        StopHeartbeatThread();
    } catch (...) {
    }
}

void ControlChannel::ShutdownHeartbeat()
{
    try {
        KPX::System::SharedMutexGuard guard(m_pLock);
        StopHeartbeatThread();
    } catch (...) {
    }
}

void ControlChannel::StopHeartbeatThread()
{
    if (m_HeartbeatState == kRunning || m_HeartbeatState == kPaused) {
        m_HeartbeatState = kStopping;
        m_Condition.NotifyAll();
    }
    while (m_ThreadAlive) {
        m_Condition.Wait(*m_pLock);
    }
    if (m_HeartbeatState == kStopping) {
        m_HeartbeatState = kStopped;
    }
}

void ControlChannel::RequireAccessPrivilege()
{
    if (!IsAccessPrivilegeSupported()) {
        throw BaseException("Access privilege not supported.", GC_ERR_NOT_IMPLEMENTED);
    }
}

uint32_t ControlChannel::GetAccessPrivilege()
{
    RequireAccessPrivilege();
    const uint32_t value = ReadUInt32(Registers::kAccessPrivilege);
    if (value & Registers::kAccessPrivilegeReservedBits) {
        throw BaseException("Unsupported access privilege found.", GC_ERR_ERROR);
    }
    return value & Registers::kAccessPrivilegeHeld;
}

void ControlChannel::SetAccessPrivilege(uint32_t value)
{
    RequireAccessPrivilege();
    if (value > 1) {
        throw BaseException("Unsupported access privilege passed.", GC_ERR_INVALID_PARAMETER);
    }
    WriteUInt32(Registers::kAccessPrivilege, value);
}

uint32_t ControlChannel::GetHeartbeatTimeout()
{
    RequireAccessPrivilege();
    return ReadUInt32(Registers::kHeartbeatTimeout);
}

void ControlChannel::SetHeartbeatTimeout(uint32_t timeout)
{
    RequireAccessPrivilege();
    WriteUInt32(Registers::kHeartbeatTimeout, timeout);
}

void ControlChannel::SetDeviceHeartbeatEnable(bool enable)
{
    uint64_t configuration = ReadUInt64(Registers::kDeviceConfiguration);
    if (enable) {
        configuration |= Registers::kConfigurationHeartbeatEnable;
    } else {
        configuration &= ~Registers::kConfigurationHeartbeatEnable;
    }
    WriteUInt64(Registers::kDeviceConfiguration, configuration);
}

void ControlChannel::UndoAccessPrivilege()
{
    Undo([this] { SetAccessPrivilege(0); }, "Could not reset access privilege (Reason: %1%).",
         "Could not reset access privilege.");
}

void ControlChannel::UndoDeviceHeartbeatEnable()
{
    Undo([this] { SetDeviceHeartbeatEnable(false); }, "Could not disable heartbeat (Reason: %1%).",
         "Could not disable heartbeat.");
}

void ControlChannel::StartHeartbeat()
{
    KPX::System::SharedMutexGuard guard(m_pLock);
    RequireAccessPrivilege();
    switch (m_HeartbeatState) {
    case kStopped:
        break;
    case kRunning:
    case kStopping:
    case kPaused:
        throw BaseException("Heartbeat already running.", GC_ERR_ERROR);
    default:
        ThrowInvalidState();
    }
    if (GetAccessPrivilege() != 0) {
        throw BaseException("Device is not available at the moment.", GC_ERR_RESOURCE_IN_USE);
    }
    SetDeviceHeartbeatEnable(true);
    try {
        SetAccessPrivilege(1);
    } catch (...) {
        UndoDeviceHeartbeatEnable();
        throw;
    }
    try {
        // The thread starts by taking the channel lock, which this call
        // holds until the state below is set.
        std::thread(&ControlChannel::HeartbeatLoop, this, m_pLock).detach();
    } catch (...) {
        UndoAccessPrivilege();
        UndoDeviceHeartbeatEnable();
        throw;
    }
    m_HeartbeatState = kRunning;
    m_ThreadAlive = true;
}

void ControlChannel::StopHeartbeat()
{
    KPX::System::SharedMutexGuard guard(m_pLock);
    RequireAccessPrivilege();
    switch (m_HeartbeatState) {
    case kStopped:
    case kStopping:
        throw BaseException("Cannot stop because heartbeat is not running.", GC_ERR_ERROR);
    case kRunning:
    case kPaused:
        break;
    default:
        ThrowInvalidState();
    }
    // The thread gives the privilege back while this waits (the wait
    // releases the channel lock completely).
    StopHeartbeatThread();
    m_Connected = true;
}

void ControlChannel::PauseHeartbeat()
{
    KPX::System::SharedMutexGuard guard(m_pLock);
    RequireAccessPrivilege();
    switch (m_HeartbeatState) {
    case kStopped:
    case kStopping:
        throw BaseException("Cannot pause because heartbeat is not running.", GC_ERR_ERROR);
    case kRunning:
        m_HeartbeatState = kPaused;
        break;
    case kPaused:
        break;
    default:
        ThrowInvalidState();
    }
}

void ControlChannel::ResumeHeartbeat()
{
    KPX::System::SharedMutexGuard guard(m_pLock);
    RequireAccessPrivilege();
    switch (m_HeartbeatState) {
    case kStopped:
    case kStopping:
        throw BaseException("Cannot resume because heartbeat is not running.", GC_ERR_ERROR);
    case kRunning:
        throw BaseException("Cannot resume because heartbeat is not paused.", GC_ERR_ERROR);
    case kPaused:
        m_HeartbeatState = kRunning;
        m_Condition.NotifyAll();
        break;
    default:
        ThrowInvalidState();
    }
}

bool ControlChannel::IsHeartbeatStopped()
{
    KPX::System::SharedMutexGuard guard(m_pLock);
    RequireAccessPrivilege();
    return m_HeartbeatState == kStopped || m_HeartbeatState == kStopping;
}

bool ControlChannel::IsHeartbeatPaused()
{
    KPX::System::SharedMutexGuard guard(m_pLock);
    RequireAccessPrivilege();
    return m_HeartbeatState == kPaused;
}

uint32_t ControlChannel::GetHeartbeatPeriod()
{
    KPX::System::SharedMutexGuard guard(m_pLock);
    RequireAccessPrivilege();
    return m_HeartbeatPeriod;
}

void ControlChannel::SetHeartbeatPeriod(uint32_t period)
{
    KPX::System::SharedMutexGuard guard(m_pLock);
    RequireAccessPrivilege();
    m_HeartbeatPeriod = period;
    if (!m_NoSuccessfulRequestYet) {
        const Clock::time_point deadline = m_LastSuccessStart + std::chrono::milliseconds(period);
        if (!m_HeartbeatDeadline || deadline < *m_HeartbeatDeadline) {
            m_Condition.NotifyAll();
        }
        m_HeartbeatDeadline = deadline;
    }
}

void ControlChannel::HeartbeatLoop(boost::shared_ptr<KPX::System::Mutex> lock)
{
    // Holds the channel lock except while waiting; the guard's own pointer
    // keeps the mutex alive past the moment the channel may be destroyed.
    KPX::System::SharedMutexGuard guard(lock);
    try {
        for (;;) {
            if (m_HeartbeatState != kRunning && m_HeartbeatState != kPaused) {
                if (m_Connected) {
                    UndoAccessPrivilege();
                    UndoDeviceHeartbeatEnable();
                }
                break;
            }
            if (!m_Connected) {
                break;
            }
            if (m_HeartbeatState == kPaused) {
                m_Condition.Wait(*lock);
                continue;
            }
            if (!m_NoSuccessfulRequestYet && m_HeartbeatDeadline && Clock::now() < *m_HeartbeatDeadline) {
                m_Condition.TimedWait(*lock, WallClockDeadline(*m_HeartbeatDeadline));
                continue;
            }
            try {
                // The read itself moves the deadline by one period.
                if (GetAccessPrivilege() == 1) {
                    continue;
                }
                throw BaseException("Access privilege lost unexpectedly.", GC_ERR_ERROR);
            } catch (const KPX::System::Exception& e) {
                m_Connected = false;
                throw BaseException(
                    boost::str(boost::format("Connection to device lost (Reason: %1%).") % e.ToString()),
                    GC_ERR_ERROR);
            } catch (...) {
                m_Connected = false;
                throw BaseException("Connection to device lost.", GC_ERR_ERROR);
            }
        }
    } catch (const KPX::System::Exception& e) {
        LogLine(e.ToString());
    } catch (...) {
        LogLine("Unexpected error in heartbeat thread.");
    }
    // Last touch of the channel: whoever waits for the thread may destroy it
    // as soon as the lock is free.
    m_ThreadAlive = false;
    m_Condition.NotifyAll();
}

} // namespace GenCP
} // namespace Base
} // namespace TransportLayer
} // namespace KPX
