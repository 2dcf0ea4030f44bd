#include "WorkerThread.h"

#include <QPointer>

namespace {
// How long a delivery may wait on the GUI thread.
const int kDeliveryIntervalMs = 10;
} // namespace

WorkerThread::WorkerThread(QObject* parent)
    : QObject(parent), m_OwnerThread(std::this_thread::get_id()), m_nRunsToEnd(0), m_nStartedRun(0), m_nWorkerRun(0)
{
    m_Timer.setInterval(kDeliveryIntervalMs);
    connect(&m_Timer, &QTimer::timeout, this, &WorkerThread::DeliverPending);
}

WorkerThread::~WorkerThread()
{
    wait();
}

void WorkerThread::start()
{
    wait();
    ++m_nRunsToEnd;
    const unsigned run = ++m_nStartedRun;
    {
        std::lock_guard<std::mutex> lock(m_PendingMutex);
        m_nWorkerRun = run;
    }
    m_Timer.start();
    m_Worker = std::thread([this, run] {
        this->run();
        // The end goes through the queue too: finished() follows every
        // delivery of the run.
        std::lock_guard<std::mutex> lock(m_PendingMutex);
        m_Pending.push_back({run, true, [this] { emit finished(); }});
    });
}

void WorkerThread::wait()
{
    if (m_Worker.joinable())
        m_Worker.join();
}

void WorkerThread::Deliver(std::function<void()> delivery)
{
    if (std::this_thread::get_id() == m_OwnerThread) {
        delivery();
        return;
    }
    std::lock_guard<std::mutex> lock(m_PendingMutex);
    m_Pending.push_back({m_nWorkerRun, false, std::move(delivery)});
}

void WorkerThread::DeliverPending()
{
    std::deque<Delivery> pending;
    {
        std::lock_guard<std::mutex> lock(m_PendingMutex);
        pending.swap(m_Pending);
    }
    // A receiver may destroy this object from inside a delivery.
    const QPointer<WorkerThread> alive(this);
    for (const Delivery& delivery : pending) {
        if (delivery.endsRun)
            --m_nRunsToEnd;
        if (delivery.run != m_nStartedRun)
            continue;
        delivery.call();
        if (!alive)
            return;
    }
    if (m_nRunsToEnd == 0)
        m_Timer.stop();
}
