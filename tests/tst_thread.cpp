// The worker thread object: calls a worker hands to the main thread run there, also inside a
// nested event loop such as a modal box's; waiting for a worker runs its pending hand-over
// directly and drops its pending report.
#include <QEventLoop>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <atomic>

#include "platform/thread.h"

namespace {

// Hands calls to the main thread as the test tells it, and records what came of them.
class Worker : public platform::TThread {
public:
    explicit Worker(std::vector<bool> runWhenStopping) : plan_(std::move(runWhenStopping)) {}
    ~Worker() override {
        Terminate();
        WaitFor();
    }

    std::vector<int> ran;           // the calls that ran, in order
    std::vector<bool> results;      // what Synchronize answered each
    std::vector<QThread*> threads;  // where each call ran
    std::atomic<bool> finished{false};

protected:
    void Execute() override {
        for (size_t i = 0; i < plan_.size(); ++i) {
            results.push_back(Synchronize(
                [this, i] {
                    ran.push_back(int(i));
                    threads.push_back(QThread::currentThread());
                },
                plan_[i]));
        }
        finished = true;
    }

private:
    std::vector<bool> plan_;
};

}  // namespace

class ThreadTest : public QObject {
    Q_OBJECT
private slots:
    void callsRunOnTheMainThread();
    void callsRunInsideNestedLoops();
    void waitingRunsHandOversAndDropsReports();
};

void ThreadTest::callsRunOnTheMainThread() {
    Worker worker({true, false, true});
    worker.Resume();
    QTRY_VERIFY(worker.finished);
    QCOMPARE(worker.ran, (std::vector<int>{0, 1, 2}));
    QCOMPARE(worker.results, (std::vector<bool>{true, true, true}));
    for (QThread* thread : worker.threads)
        QCOMPARE(thread, QThread::currentThread());
}

void ThreadTest::callsRunInsideNestedLoops() {
    Worker worker({false, false});
    QEventLoop modal;  // as a modal box runs one
    QTimer::singleShot(0, [&] { worker.Resume(); });
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (worker.finished)
            modal.quit();
    });
    poll.start(1);
    modal.exec();
    QCOMPARE(worker.ran, (std::vector<int>{0, 1}));
}

// No event loop runs here: only WaitFor can serve the worker.
void ThreadTest::waitingRunsHandOversAndDropsReports() {
    for (int round = 0; round < 50; ++round) {
        Worker worker({true, false, true, false});
        worker.Resume();
        worker.Terminate();
        worker.WaitFor();
        QVERIFY(worker.finished);
        QCOMPARE(worker.ran, (std::vector<int>{0, 2}));
        QCOMPARE(worker.results, (std::vector<bool>{true, false, true, false}));
        // The calls already posted to the event loop find nothing left to run.
        QCoreApplication::processEvents();
        QCOMPARE(worker.ran, (std::vector<int>{0, 2}));
    }
}

QTEST_GUILESS_MAIN(ThreadTest)
#include "tst_thread.moc"
