// The tab suites run under the thread sanitizer with suppressions for Qt's own
// unseen locks; those must not hide a race in our code merely because Qt is on
// the stack, as it is for every slot and every thread Qt starts.
#include <QObject>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <thread>

namespace QtSanitizerSuppressionTest {

// A slot Qt calls on a thread of ours writes what this thread then reads,
// ordered only by a relaxed flag, which the sanitizer does not count as a
// hand-over. Answers what was read.
int ReadWhatASlotWroteOnAnotherThread()
{
    QObject sender;
    int written = 0;
    std::atomic<bool> slotRan(false);
    QObject::connect(
        &sender, &QObject::objectNameChanged, &sender,
        [&] {
            written = 1;
            slotRan.store(true, std::memory_order_relaxed);
        },
        Qt::DirectConnection);
    std::thread poker([&] { sender.setObjectName("poked"); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!slotRan.load(std::memory_order_relaxed) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    const int read = written;
    poker.join();
    return read;
}

TEST(QtSanitizerSuppression, ARaceInASlotCalledByQtIsReported)
{
#if defined(LORIX_SANITIZE_thread)
    // Threadsafe style: the child starts afresh instead of forking a process
    // that already runs threads.
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    // The sanitizer's exit code for a process with reports.
    const int kReportedExitCode = 66;
    EXPECT_EXIT(std::exit(ReadWhatASlotWroteOnAnotherThread() == 1 ? 0 : 1),
                ::testing::ExitedWithCode(kReportedExitCode), "ThreadSanitizer: data race");
#else
    GTEST_SKIP() << "needs the thread sanitizer";
#endif
}

} // namespace QtSanitizerSuppressionTest
