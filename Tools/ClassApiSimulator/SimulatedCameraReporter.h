// The lock of a simulated camera, shared by the files of SimulatedCamera.
#pragma once

#include "ClassApiSimulator/SimulatedCamera.h"

namespace KPX {
namespace LrxAPI {
namespace Simulator {

// Holds the camera's lock; the outermost one reports the collected changes
// after unlocking, so that the API's handler never runs under the camera's lock.
class SimulatedCamera::Reporter
{
public:
    explicit Reporter(const SimulatedCamera& camera) : m_Camera(const_cast<SimulatedCamera&>(camera))
    {
        m_Camera.m_Mutex.lock();
        ++m_Camera.m_Depth;
    }
    ~Reporter()
    {
        std::vector<std::string> names;
        ChangeHandler handler;
        if (--m_Camera.m_Depth == 0) {
            names.swap(m_Camera.m_Pending);
            handler = m_Camera.m_Handler;
        }
        m_Camera.m_Mutex.unlock();
        if (handler) {
            for (const std::string& name : names)
                handler(name);
        }
    }
    Reporter(const Reporter&) = delete;
    Reporter& operator=(const Reporter&) = delete;

private:
    SimulatedCamera& m_Camera;
};

} // namespace Simulator
} // namespace LrxAPI
} // namespace KPX
