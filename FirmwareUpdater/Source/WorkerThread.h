// A worker thread owned by an object of the GUI thread, in place of QThread:
// run() works on a thread of its own, and everything it reports goes through
// Deliver() into a queue under m_PendingMutex that a timer of the GUI thread
// empties, calling each delivery (which emits the owner's signals) there.
// Nothing crosses threads through Qt's event queue or QThread's ending, whose
// locks are invisible to the thread sanitizer in a Qt built without it; here
// every hand-over is a mutex or a join it sees, and the owner's signals are
// always emitted on the GUI thread.
//
// Each delivery carries the run that made it: once a new run has started, what
// an earlier run left in the queue is dropped (its owner began afresh).
//
// Threads: start, wait and the destructor on the GUI thread; Deliver on the
// worker (on the GUI thread it calls the delivery at once).
#pragma once

#include <QObject>
#include <QTimer>

#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class WorkerThread : public QObject
{
    Q_OBJECT

public:
    explicit WorkerThread(QObject* parent = nullptr);
    // Waits for the worker. A subclass waits first in its own destructor:
    // run() uses the subclass's members.
    ~WorkerThread() override;

    // Waits for the last worker, then runs run() on a new one.
    void start();
    // Returns once the worker has left run() (at once without a worker).
    void wait();

signals:
    // On the GUI thread, after every delivery of the run.
    void finished();

protected:
    virtual void run() = 0;
    // Has the GUI thread call the delivery, after those delivered before.
    void Deliver(std::function<void()> delivery);

private slots:
    void DeliverPending();

private:
    struct Delivery
    {
        unsigned run;
        bool endsRun;
        std::function<void()> call;
    };

    const std::thread::id m_OwnerThread;
    std::thread m_Worker;
    // Runs started whose end the GUI thread has not yet delivered.
    int m_nRunsToEnd;
    // The last run started (GUI thread only).
    unsigned m_nStartedRun;
    QTimer m_Timer;
    std::mutex m_PendingMutex;
    // protects: m_Pending, m_nWorkerRun (the run of the worker that delivers)
    std::deque<Delivery> m_Pending;
    unsigned m_nWorkerRun;
};
