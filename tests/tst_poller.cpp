// The poller over a stand-in port: which ticks send and which are skipped and counted, the history
// taking the first command of a start only, and ticks never closer than the interval.
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "session/poller.h"

namespace {

class StandInPort : public PollPort {
public:
    void SendCommand(const QString& command, bool first) override {
        commands << command;
        firsts << first;
        times << clock.nsecsElapsed();
        if (waits)
            replyOutstanding = true;
    }
    bool ReplyOutstanding() const override { return replyOutstanding; }
    bool Busy() const override { return busy; }

    QStringList commands;
    QList<bool> firsts;
    QList<qint64> times;
    bool waits = false;
    bool replyOutstanding = false;
    bool busy = false;
    QElapsedTimer clock;
};

}  // namespace

class PollerTest : public QObject {
    Q_OBJECT
private slots:
    void decide_data();
    void decide();
    void skippedTicksAreCounted();
    void ticksKeepTheInterval();
    void stopEndsTheTicks();
};

void PollerTest::decide_data() {
    QTest::addColumn<bool>("replyOutstanding");
    QTest::addColumn<bool>("busy");
    QTest::addColumn<Poller::Tick>("tick");
    QTest::newRow("free") << false << false << Poller::Tick::Send;
    QTest::newRow("reply outstanding") << true << false << Poller::Tick::SkipNoReply;
    QTest::newRow("busy") << false << true << Poller::Tick::SkipBusy;
    QTest::newRow("both") << true << true << Poller::Tick::SkipBusy;
}

void PollerTest::decide() {
    QFETCH(bool, replyOutstanding);
    QFETCH(bool, busy);
    QFETCH(Poller::Tick, tick);
    QCOMPARE(Poller::Decide(replyOutstanding, busy), tick);
}

// A reply awaited skips ticks until it comes; a busy port skips them too; none is kept for later.
void PollerTest::skippedTicksAreCounted() {
    StandInPort port;
    port.clock.start();
    port.waits = true;
    Poller poller(port);
    QSignalSpy counted(&poller, &Poller::Counted);
    poller.Start(QStringLiteral("READ?"), 20);
    QVERIFY(poller.Running());
    QCOMPARE(port.commands, QStringList{QStringLiteral("READ?")});
    QCOMPARE(port.firsts, QList<bool>{true});
    QTRY_VERIFY(poller.Skipped() >= 3);
    QCOMPARE(poller.Sent(), 1);
    QCOMPARE(port.commands.size(), 1);
    // The reply comes: the next tick sends, and the history is not asked again.
    port.replyOutstanding = false;
    QTRY_COMPARE(poller.Sent(), 2);
    QCOMPARE(port.firsts, (QList<bool>{true, false}));
    const int skipped = poller.Skipped();
    port.replyOutstanding = false;
    port.busy = true;
    QTRY_VERIFY(poller.Skipped() >= skipped + 2);
    QCOMPARE(poller.Sent(), 2);
    QCOMPARE(counted.last(), (QList<QVariant>{poller.Sent(), poller.Skipped()}));
    // A new start counts afresh, and its first command goes to the history again.
    port.busy = false;
    poller.Start(QStringLiteral("MEAS?"), 20);
    QCOMPARE(poller.Sent(), 1);
    QCOMPARE(poller.Skipped(), 0);
    QCOMPARE(port.commands.last(), QStringLiteral("MEAS?"));
    QCOMPARE(port.firsts.last(), true);
}

void PollerTest::ticksKeepTheInterval() {
    StandInPort port;
    port.clock.start();
    Poller poller(port);
    constexpr int kInterval = 25;
    QElapsedTimer run;
    run.start();
    poller.Start(QStringLiteral("READ?"), kInterval);
    // The event loop itself, not QTest::qWait, whose naps would make the ticks late.
    QEventLoop loop;
    QTimer::singleShot(400, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
    QTRY_VERIFY(port.times.size() >= 2);
    poller.Stop();
    const qint64 elapsed = run.elapsed();
    // However slow the machine, never more ticks than intervals fit in the run, and never two
    // closer than the interval; a busy machine may only make them fewer.
    QVERIFY2(port.times.size() <= int(elapsed / kInterval) + 1,
             qPrintable(QStringLiteral("%1 ticks in %2 ms").arg(port.times.size()).arg(elapsed)));
    for (qsizetype i = 1; i < port.times.size(); ++i)
        QVERIFY2(port.times[i] - port.times[i - 1] >= qint64(kInterval) * 1000000,
                 qPrintable(QString::number(port.times[i] - port.times[i - 1])));
    QCOMPARE(poller.Skipped(), 0);
    QCOMPARE(port.firsts.count(true), 1);
}

void PollerTest::stopEndsTheTicks() {
    StandInPort port;
    Poller poller(port);
    QSignalSpy running(&poller, &Poller::RunningChanged);
    poller.Start(QStringLiteral("READ?"), 10);
    QTRY_VERIFY(port.commands.size() >= 2);
    poller.Stop();
    QVERIFY(!poller.Running());
    const qsizetype sent = port.commands.size();
    QTest::qWait(60);
    QCOMPARE(port.commands.size(), sent);
    QCOMPARE(running.size(), 2);
    QCOMPARE(running[0][0].toBool(), true);
    QCOMPARE(running[1][0].toBool(), false);
}

QTEST_MAIN(PollerTest)
#include "tst_poller.moc"
