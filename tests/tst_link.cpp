// The link's workers over a pseudo-terminal, with no window: the receiver's batches reach the sink
// whole and in order, each read stamped when it returned, while it reads on; a full queue holds the
// device back, stopping delivers every byte read, and a hang-up is reported once, after the bytes
// before it.
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QRandomGenerator>
#include <QTest>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/messagebox.h"
#include "platform/serialport.h"
#include "portcalls.h"
#include "pty.h"
#include "serial/workers.h"

namespace {

// What reached the sink, and when the failure came. Each read's stamp is kept with the offset of
// its first byte in the whole stream; a batch whose reads are out of shape is counted.
struct Received {
    QByteArray bytes;
    int batches = 0;
    std::vector<ReadTime> reads;
    int misshapenBatches = 0;
    QStringList failures;
    qsizetype bytesAtFailure = -1;

    ReceiveSink Sink() {
        return {[this](const QByteArray& batch, const std::vector<ReadTime>& batchReads) {
                    bool shaped = !batchReads.empty() && batchReads.front().offset == 0;
                    for (size_t i = 0; i < batchReads.size(); ++i) {
                        shaped = shaped && batchReads[i].offset < batch.size() &&
                                 (i == 0 ||
                                  (batchReads[i].offset > batchReads[i - 1].offset &&
                                   batchReads[i].microseconds >= batchReads[i - 1].microseconds));
                        reads.push_back(
                            {bytes.size() + batchReads[i].offset, batchReads[i].microseconds});
                    }
                    if (!shaped)
                        ++misshapenBatches;
                    bytes += batch;
                    ++batches;
                },
                [this](const QString& text) {
                    failures << text;
                    bytesAtFailure = bytes.size();
                }};
    }
};

// The slave end opened as the program opens a port, with a receiver on it.
struct Receiver {
    PtyPair pty;
    Received received;
    int fd = platform::OpenSerialDevice(pty.SlavePath(), {115200, 0, 8, 0}).fd;
    std::unique_ptr<TFileReadThread> thread;

    Receiver() {
        if (fd >= 0)
            thread = std::make_unique<TFileReadThread>(fd, received.Sink());
    }
    ~Receiver() {
        thread.reset();
        if (fd >= 0)
            platform::CloseSerialDevice(fd);
    }

    // Writes without serving the event loop, so nothing is delivered, until the line stays full:
    // the master cannot write for two seconds. Returns what was written, or stops at the limit.
    QByteArray FillWithoutDelivering(qsizetype limit) {
        QByteArray written;
        QRandomGenerator random(7);
        for (;;) {
            QByteArray chunk(4096, Qt::Uninitialized);
            for (char& byte : chunk)
                byte = char(random.bounded(256));
            const ssize_t count = ::write(pty.Master(), chunk.constData(), chunk.size());
            if (count > 0) {
                written += chunk.first(count);
                if (written.size() >= limit)
                    return written;
                continue;
            }
            if (errno != EAGAIN)
                return written;
            pollfd room{pty.Master(), POLLOUT, 0};
            if (::poll(&room, 1, 2000) == 0)
                return written;
        }
    }

    // The bytes still waiting in the line, read by the test itself.
    QByteArray UnreadOnTheLine() {
        QByteArray rest;
        char buffer[65536];
        ssize_t count;
        while ((count = ::read(fd, buffer, sizeof buffer)) > 0)
            rest.append(buffer, count);
        return rest;
    }
};

constexpr qsizetype kQueueBytes =
    qsizetype(TFileReadThread::kQueuedBatches + 1) * TFileReadThread::kBatchSize;

}  // namespace

class LinkTest : public QObject {
    Q_OBJECT
private slots:
    void everyByteInOrder_data();
    void everyByteInOrder();
    void fullQueueHoldsTheDeviceBack();
    void stopWhileBlockedDeliversEverythingRead();
    void hangUpAfterQueuedBatches();
    void readsStampedWhenTheyReturn();
    void transmitterWritesEachTextWhole();
    void transmitterReportsEachTextFinished();
};

void LinkTest::everyByteInOrder_data() {
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<int>("largestWrite");
    QTest::newRow("small writes") << 1u << 64;
    QTest::newRow("mixed writes") << 2u << 5000;
    QTest::newRow("large writes") << 3u << 300000;
}

// The device writes random bytes, byte 0 included, in random splits while the main thread takes
// the batches: the sink sees exactly the stream.
void LinkTest::everyByteInOrder() {
    QFETCH(quint32, seed);
    QFETCH(int, largestWrite);
    Receiver receiver;
    QVERIFY(receiver.thread);
    QRandomGenerator random(seed);
    QByteArray sent(3 << 20, Qt::Uninitialized);
    for (char& byte : sent)
        byte = char(random.bounded(4) == 0 ? 0 : random.bounded(256));
    std::vector<qsizetype> splits;
    for (qsizetype at = 0; at < sent.size(); at += 1 + random.bounded(largestWrite))
        splits.push_back(at);
    splits.push_back(sent.size());
    for (size_t i = 0; i + 1 < splits.size(); ++i)
        receiver.pty.Write(sent.sliced(splits[i], splits[i + 1] - splits[i]));
    QTRY_COMPARE_WITH_TIMEOUT(receiver.received.bytes.size(), sent.size(), 30000);
    QVERIFY(receiver.received.bytes == sent);
    QVERIFY(receiver.received.failures.isEmpty());
    QCOMPARE(receiver.received.misshapenBatches, 0);
}

// While the main thread takes nothing, the receiver reads at most its queue and then stops
// reading: the kernel's buffers fill and the device cannot write. Then every byte arrives.
void LinkTest::fullQueueHoldsTheDeviceBack() {
    Receiver receiver;
    QVERIFY(receiver.thread);
    const QByteArray written = receiver.FillWithoutDelivering(64 << 20);
    QVERIFY2(written.size() < kQueueBytes + (1 << 20),
             qPrintable(QStringLiteral("the device wrote %1 bytes").arg(written.size())));
    QCOMPARE(receiver.received.batches, 0);
    QTRY_COMPARE_WITH_TIMEOUT(receiver.received.bytes.size(), written.size(), 30000);
    QVERIFY(receiver.received.bytes == written);
}

// Stopped while it waits for room, the receiver still hands over the batch in its hands; with the
// bytes left on the line, that is everything the device sent.
void LinkTest::stopWhileBlockedDeliversEverythingRead() {
    Receiver receiver;
    QVERIFY(receiver.thread);
    const QByteArray written = receiver.FillWithoutDelivering(64 << 20);
    receiver.thread->Stop();
    receiver.thread->WaitFor();
    receiver.thread->DeliverQueued();
    QVERIFY(receiver.received.bytes.size() >= kQueueBytes - TFileReadThread::kBatchSize);
    QVERIFY(receiver.received.bytes + receiver.UnreadOnTheLine() == written);
    // Nothing reaches the sink afterwards, also from deliveries that were already posted.
    const qsizetype delivered = receiver.received.bytes.size();
    QCoreApplication::processEvents();
    QCOMPARE(receiver.received.bytes.size(), delivered);
    QVERIFY(receiver.received.failures.isEmpty());
}

// The device fills the queue and hangs up before the main thread has taken anything: the queued
// batches come first, then one failure. (The kernel drops what the receiver had not read yet.)
void LinkTest::hangUpAfterQueuedBatches() {
    Receiver receiver;
    QVERIFY(receiver.thread);
    const QByteArray written = receiver.FillWithoutDelivering(64 << 20);
    receiver.pty.CloseMaster();
    QCOMPARE(receiver.received.batches, 0);
    QTRY_COMPARE_WITH_TIMEOUT(receiver.received.failures.size(), 1, 30000);
    QCOMPARE(receiver.received.failures.first(), QStringLiteral("Error on read file 5"));
    QCOMPARE(receiver.received.bytesAtFailure, receiver.received.bytes.size());
    QVERIFY(receiver.received.bytes.size() >= kQueueBytes - TFileReadThread::kBatchSize);
    QVERIFY(written.startsWith(receiver.received.bytes));
    QCoreApplication::processEvents();
    QCOMPARE(receiver.received.failures.size(), 1);
}

// The device sends, pauses and sends again while the main thread takes nothing, so that both reads
// come in one batch: each keeps the time its read returned, the pause lies between them, and the
// first is older than the second write, so it was not taken when the window got the batch.
void LinkTest::readsStampedWhenTheyReturn() {
    std::atomic<long long> bytesRead{0};
    const PortCalls counting(CountingRead(bytesRead), {});
    Receiver receiver;
    QVERIFY(receiver.thread);
    auto waitUntilRead = [&](long long count) {
        for (int i = 0; i < 30000 && bytesRead < count; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return bytesRead == count;
    };
    constexpr std::int64_t kPause = 300000;
    const QByteArray first = "first line\r\n";
    const QByteArray second = "second\r\n";
    const std::int64_t beforeFirst = MicrosecondsNow();
    receiver.pty.Write(first);
    QVERIFY(waitUntilRead(first.size()));
    std::this_thread::sleep_for(std::chrono::microseconds(kPause));
    const std::int64_t beforeSecond = MicrosecondsNow();
    receiver.pty.Write(second);
    QVERIFY(waitUntilRead(first.size() + second.size()));
    QCOMPARE(receiver.received.batches, 0);
    QTRY_COMPARE(receiver.received.bytes, first + second);
    QCOMPARE(receiver.received.batches, 1);
    QCOMPARE(receiver.received.misshapenBatches, 0);
    const std::vector<ReadTime>& reads = receiver.received.reads;
    QCOMPARE(reads.size(), size_t(2));
    QCOMPARE(reads[1].offset, first.size());
    QVERIFY(reads[0].microseconds >= beforeFirst);
    QVERIFY(reads[0].microseconds + kPause <= beforeSecond);
    QVERIFY(reads[1].microseconds >= beforeSecond);
    QVERIFY(reads[1].microseconds <= MicrosecondsNow());
}

// Texts handed over one after another, each after the last was written, arrive whole and in order.
void LinkTest::transmitterWritesEachTextWhole() {
    PtyPair pty;
    const int fd = platform::OpenSerialDevice(pty.SlavePath(), {115200, 0, 8, 0}).fd;
    QVERIFY(fd >= 0);
    {
        TFileWriteThread transmitter(fd);
        for (int i = 0; i < 50; ++i) {
            const QByteArray text = QByteArray::number(i) + QByteArray(i * 997, char('a' + i % 26));
            std::int64_t writtenAt = 0;
            const std::int64_t beforeSend = MicrosecondsNow();
            transmitter.Send(text, [&](std::int64_t at) { writtenAt = at; });
            QCOMPARE(pty.Read(text.size()), text);
            // Reported once the last byte is written, on the main thread.
            QTRY_VERIFY(writtenAt != 0);
            QVERIFY(writtenAt >= beforeSend && writtenAt <= MicrosecondsNow());
        }
    }
    QCOMPARE(pty.ReadFor(50), QByteArray());
    platform::CloseSerialDevice(fd);
}

// Whoever hands texts on one after another learns when each has left: a text held back by a full
// line leaves the transmitter busy and unreported until the device has read it; a failed write is
// reported as such, before its box.
void LinkTest::transmitterReportsEachTextFinished() {
    QStringList boxes;
    const platform::BoxPresenter previous =
        platform::SetBoxPresenter([&boxes](const platform::BoxRequest& request) {
            boxes << request.text;
            return int(platform::IDOK);
        });
    PtyPair pty;
    const int fd = platform::OpenSerialDevice(pty.SlavePath(), {115200, 0, 8, 0}).fd;
    QVERIFY(fd >= 0);
    {
        TFileWriteThread transmitter(fd);
        QList<bool> reports;
        transmitter.SetFinishedReport([&reports](bool written) { reports << written; });
        QVERIFY(transmitter.Idle());
        const QByteArray text(300000, 'x');  // more than the line holds
        transmitter.Send(text);
        QVERIFY(!transmitter.Idle());
        QByteArray arrived = pty.Read(1);
        QVERIFY(!arrived.isEmpty());
        QVERIFY(arrived.size() < text.size() / 2);
        QVERIFY(!transmitter.Idle());
        QVERIFY(reports.isEmpty());
        arrived += pty.Read(text.size() - arrived.size(), 20000);
        QCOMPARE(arrived, text);
        QTRY_COMPARE_WITH_TIMEOUT(reports, QList<bool>{true}, 20000);
        QVERIFY(transmitter.Idle());

        pty.CloseMaster();
        transmitter.Send("lost");
        QTRY_COMPARE_WITH_TIMEOUT(reports, (QList<bool>{true, false}), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(boxes, QStringList{QStringLiteral("Error on write file 5")},
                                  20000);
        QVERIFY(transmitter.Idle());
    }
    platform::CloseSerialDevice(fd);
    platform::SetBoxPresenter(previous);
}

QTEST_GUILESS_MAIN(LinkTest)
#include "tst_link.moc"
