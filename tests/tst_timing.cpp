// Arrival times: the compact per-line store and its stamping from read marks, the formats, and
// through the real window and a pty the gutters: stamps from the read times, the four formats, the
// reply time, and a gutter that is no part of the text.
#include <QAction>
#include <QCheckBox>
#include <QDeadlineTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>

#include "linkhost.h"
#include "pane/arrivaltimes.h"
#include "pane/gutter.h"
#include "pane/textpane.h"
#include "platform/simplecombo.h"
#include "portcalls.h"
#include "portfixture.h"
#include "scripteddialog.h"
#include "serial/workers.h"
#include "session/portsession.h"
#include "session/replywatch.h"

using pane::ArrivalTimes;
using pane::TimeFormat;

namespace {

constexpr std::int64_t kNone = ArrivalTimes::kNone;
constexpr std::int64_t kPause = 300000;  // how long the device pauses, in microseconds

void EnterCommand(TMainForm& form, const QString& command) {
    form.Command->setFocus();
    form.Command->SetText(QString());
    QTest::keyClicks(QApplication::focusWidget(), command);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
}

// The device sends, then pauses, with the window serving its events meanwhile.
void SendThenPause(PortFixture& bench, const QByteArray& bytes) {
    const qsizetype before = bench.form.Receive->Length();
    bench.pty.Write(bytes);
    QTRY_COMPARE(bench.form.Receive->Length(), before + bytes.size());
    QTest::qWait(int(kPause / 1000));
}

// Keeps the window busy, serving no event, until the receiver has read that many bytes in all.
void BusyUntilTaken(const std::atomic<long long>& taken, long long count) {
    const QDeadlineTimer deadline(30000);
    while (taken < count && !deadline.hasExpired())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Milliseconds from a label such as +12.345.
qint64 LabelMilliseconds(const QString& label) {
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("^([+-])(\\d+)\\.(\\d{3})")).match(label);
    if (!match.hasMatch())
        return -1000000;
    const qint64 value = match.captured(2).toLongLong() * 1000 + match.captured(3).toLongLong();
    return match.captured(1) == QStringLiteral("-") ? -value : value;
}

// The local time of day, as the C library gives it.
QString LocalTimeOfDay(std::int64_t microseconds) {
    const std::time_t seconds = std::time_t(microseconds / 1000000);
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[16];
    std::strftime(text, sizeof text, "%H:%M:%S", &local);
    return QString::asprintf("%s.%03d", text, int(microseconds / 1000 % 1000));
}

}  // namespace

class TimingTest : public QObject {
    Q_OBJECT
private slots:
    void timesComeBackExactly_data();
    void timesComeBackExactly();
    void compactForEightyColumnLines();
    void linesTakeTheTimeOfTheirFirstByte_data();
    void linesTakeTheTimeOfTheirFirstByte();
    void formatsOfOneTime();
    void stampsFollowTheDevicesPauses();
    void fourFormatsInTheGutter();
    void replyTimeRunsToTheEndingsLastByte_data();
    void replyTimeRunsToTheEndingsLastByte();
    void replyTimeEndsAtTheEndingsReadInABusyBatch();
    void gutterIsNoText();
    void replyWatchInEitherOrder_data();
    void replyWatchInEitherOrder();
    void sessionWalksABatchOnce();
};

void TimingTest::timesComeBackExactly_data() {
    QTest::addColumn<QList<qint64>>("times");
    const qint64 base = 1797400000123456;
    QList<qint64> steady, flood, jumps, sparse, random;
    for (int i = 0; i < 300; ++i) {
        steady << base + i * 7000;
        flood << base + (i / 50) * 1000;  // fifty lines a read
        jumps << (i % 7 == 3 ? base - i * 3600000000LL : base + i * 86400000000LL);
        sparse << (i % 3 == 0 ? base + i : kNone);
    }
    QRandomGenerator generator(12);
    for (int i = 0; i < 1000; ++i)
        random << (generator.bounded(10) == 0 ? kNone
                                              : qint64(generator.generate64() >> 2) - (1LL << 60));
    QTest::newRow("steady") << steady;
    QTest::newRow("many lines a read") << flood;
    QTest::newRow("clock stepped back and far ahead") << jumps;
    QTest::newRow("lines without a time") << sparse;
    QTest::newRow("random") << random;
    // Enough lines and bytes that entries lie across the blocks the times are kept in, some of
    // them split between two blocks.
    QList<qint64> many;
    for (int i = 0; i < 300000; ++i)
        many << (generator.bounded(10) == 0 ? kNone
                                            : qint64(generator.generate64() >> 2) - (1LL << 60));
    QTest::newRow("past the storage's blocks") << many;
}

// Every line's time comes back as given, across blocks, whatever the deltas; a line without a
// time is none, and the time before a line is the nearest earlier one.
void TimingTest::timesComeBackExactly() {
    QFETCH(QList<qint64>, times);
    ArrivalTimes store;
    for (qint64 time : times)
        store.Add(time);
    QCOMPARE(store.Count(), ArrivalTimes::Offset(times.size()));
    qint64 before = kNone;
    for (qsizetype line = 0; line < times.size(); ++line) {
        QCOMPARE(store.At(line), times[line]);
        QCOMPARE(store.Before(line), before);
        if (times[line] != kNone)
            before = times[line];
    }
    QCOMPARE(store.At(times.size()), kNone);
    // Set fills the lines before it with none and keeps the order.
    store.Set(times.size() + 5, 42);
    QCOMPARE(store.At(times.size() + 2), kNone);
    QCOMPARE(store.At(times.size() + 5), qint64(42));
    store.Clear();
    QCOMPARE(store.Count(), ArrivalTimes::Offset(0));
    QCOMPARE(store.At(0), kNone);
}

// A million 80-column lines at 115200 baud, each some 7 ms after the last with jitter, and the same
// in a flood where many lines share a read: at most 0.1 byte of memory per byte of text.
void TimingTest::compactForEightyColumnLines() {
    constexpr int kLines = 1000000;
    constexpr double kBytesPerLine = 82;  // 80 columns and CR LF
    QRandomGenerator generator(3);
    for (int linesPerRead : {1, 40}) {
        ArrivalTimes store;
        qint64 time = 1797400000000000;
        for (int line = 0; line < kLines; ++line) {
            if (line % linesPerRead == 0)
                time += 7000 + generator.bounded(3000);
            store.Add(time);
        }
        const double perByte = double(store.MemoryBytes()) / (kLines * kBytesPerLine);
        QVERIFY2(perByte <= 0.1, qPrintable(QString::number(perByte)));
    }
}

void TimingTest::linesTakeTheTimeOfTheirFirstByte_data() {
    QTest::addColumn<QList<QByteArray>>("reads");  // each read's bytes, at times 1, 2, 3, ...
    QTest::addColumn<QList<int>>("batchEnds");     // how many reads each batch joins
    QTest::addColumn<QList<qint64>>("lineTimes");
    QTest::newRow("one line a read") << QList<QByteArray>{"a\r\n", "b\r\n", "c"}
                                     << QList<int>{1, 1, 1} << QList<qint64>{1, 2, 3};
    QTest::newRow("reads joined in one batch") << QList<QByteArray>{"a\r\nb", "b\r\n", "c\r\nd"}
                                               << QList<int>{3} << QList<qint64>{1, 1, 3, 3};
    QTest::newRow("a line starts with the next read")
        << QList<QByteArray>{"a\n", "b\n", "\n"} << QList<int>{1, 1, 1} << QList<qint64>{1, 2, 3};
    QTest::newRow("CR LF split between reads")
        << QList<QByteArray>{"a\r", "\nb"} << QList<int>{1, 1} << QList<qint64>{1, 2};
    QTest::newRow("byte 0 is not stored")
        << QList<QByteArray>{QByteArray("\0\0a\n", 4), QByteArray("\0b\n\0", 4), "c"}
        << QList<int>{3} << QList<qint64>{1, 2, 3};
    QTest::newRow("a read of byte 0 alone") << QList<QByteArray>{"a\n", QByteArray("\0", 1), "b"}
                                            << QList<int>{2, 1} << QList<qint64>{1, 3};
}

// Batches stored as the window stores them, with the marks of their reads: each line gets the time
// of the read that brought its first byte, also when that read came in a later batch.
void TimingTest::linesTakeTheTimeOfTheirFirstByte() {
    QFETCH(QList<QByteArray>, reads);
    QFETCH(QList<int>, batchEnds);
    QFETCH(QList<qint64>, lineTimes);
    pane::ByteStore store;
    ArrivalTimes times;
    int read = 0;
    for (int joined : batchEnds) {
        std::vector<ArrivalTimes::Mark> marks;
        for (int i = 0; i < joined; ++i, ++read) {
            marks.push_back({store.Size(), read + 1});
            store.Append(reads[read]);
        }
        times.StampLines(store, marks);
    }
    QList<qint64> stamped;
    for (ArrivalTimes::Offset line = 0; line < times.Count(); ++line)
        stamped << times.At(line);
    QCOMPARE(stamped, lineTimes);
}

// One time in the four formats, measured from its reference.
void TimingTest::formatsOfOneTime() {
    const std::int64_t time = 1797400000123456;
    QCOMPARE(pane::FormatTime(TimeFormat::TimeOfDay, time, kNone), LocalTimeOfDay(time));
    QCOMPARE(pane::FormatTime(TimeFormat::SincePortOpened, time, time - 61234567),
             QStringLiteral("+61.234"));
    QCOMPARE(pane::FormatTime(TimeFormat::SincePreviousLine, time, time - 999),
             QStringLiteral("+0.000"));
    QCOMPARE(pane::FormatTime(TimeFormat::SinceLastCommand, time, time + 1500000),
             QStringLiteral("-1.500"));
    // Nothing to show without a time, or without the reference a format needs.
    QCOMPARE(pane::FormatTime(TimeFormat::TimeOfDay, kNone, kNone), QString());
    QCOMPARE(pane::FormatTime(TimeFormat::SinceLastCommand, time, kNone), QString());
    QCOMPARE(pane::FormatDuration(12345), QStringLiteral("12.345 ms"));
}

// A device that pauses between lines gives stamps at least that far apart, taken when each read
// returned, and the gutter shows them; the bytes stay exactly the device's.
void TimingTest::stampsFollowTheDevicesPauses() {
    PortFixture bench;
    TMainForm& form = bench.form;
    bench.Open();
    form.ShowArrivalTimes->trigger();
    QVERIFY(form.ReceiveGutter->isVisible());
    form.TimeFormats[int(TimeFormat::SincePreviousLine)]->trigger();
    const std::int64_t beforeFirst = MicrosecondsNow();
    SendThenPause(bench, "first\r\n");
    SendThenPause(bench, "second\r\nthird");
    bench.pty.Write(" line\r\n");
    QTRY_COMPARE(form.Receive->Bytes(), QByteArray("first\r\nsecond\r\nthird line\r\n"));
    const ArrivalTimes& times = form.Receive->Times();
    QVERIFY(times.At(0) >= beforeFirst);
    QVERIFY(times.At(1) - times.At(0) >= kPause);
    QCOMPARE(times.At(2), times.At(1));  // its first byte came in the same read
    QCOMPARE(times.At(3), kNone);        // the empty last line has no byte yet
    QTRY_VERIFY(form.ReceiveGutter->VisibleLabels().size() >= 3);
    const QStringList labels = form.ReceiveGutter->VisibleLabels();
    QCOMPARE(labels[0], QString());  // no line before the first
    QVERIFY2(LabelMilliseconds(labels[1]) >= kPause / 1000, qPrintable(labels[1]));
    QCOMPARE(labels[2], QStringLiteral("+0.000"));
}

// The menu's four formats over the same lines: the time of day, from the port's opening, from the
// line before, from the last command written before the line.
void TimingTest::fourFormatsInTheGutter() {
    PortFixture bench;
    TMainForm& form = bench.form;
    bench.Open();
    form.ShowArrivalTimes->trigger();
    SendThenPause(bench, "before any command\r\n");
    EnterCommand(form, QStringLiteral("AT"));
    QCOMPARE(bench.pty.Read(6), QByteArray("<1/AT\r"));
    QTRY_COMPARE(form.Session.Sent.Count(), size_t(1));
    QTest::qWait(int(kPause / 1000));
    SendThenPause(bench, "reply\r\n");
    const ArrivalTimes& times = form.Receive->Times();
    const std::int64_t sent = form.Session.Sent.At(0);
    QCOMPARE(form.Trans->Times().At(0), sent);
    QVERIFY(times.At(1) - sent >= kPause);
    auto labels = [&](TimeFormat format) {
        form.TimeFormats[int(format)]->trigger();
        return form.ReceiveGutter->VisibleLabels().mid(0, 2);
    };
    QCOMPARE(labels(TimeFormat::TimeOfDay),
             (QStringList{LocalTimeOfDay(times.At(0)), LocalTimeOfDay(times.At(1))}));
    QCOMPARE(form.TransGutter->VisibleLabels().first(), LocalTimeOfDay(sent));
    const QStringList sinceOpened = labels(TimeFormat::SincePortOpened);
    QCOMPARE(LabelMilliseconds(sinceOpened[1]),
             (times.At(1) - form.Session.Link.OpenedAt()) / 1000);
    QVERIFY(LabelMilliseconds(sinceOpened[1]) - LabelMilliseconds(sinceOpened[0]) >= kPause / 500);
    QCOMPARE(LabelMilliseconds(labels(TimeFormat::SincePreviousLine)[1]),
             (times.At(1) - times.At(0)) / 1000);
    const QStringList sinceCommand = labels(TimeFormat::SinceLastCommand);
    QCOMPARE(sinceCommand[0], QString());  // no command before it
    QCOMPARE(LabelMilliseconds(sinceCommand[1]), (times.At(1) - sent) / 1000);
    // The choice is kept in a section of its own.
    QVERIFY(bench.fixture.IniBytes().contains("[arrival times]\r\nShown=1\r\nFormat=3\r\n"));
}

void TimingTest::replyTimeRunsToTheEndingsLastByte_data() {
    QTest::addColumn<QList<QByteArray>>("pieces");  // the device pauses after each but the last
    QTest::newRow("whole") << QList<QByteArray>{"reply OK\r\n"};
    QTest::newRow("split ending") << QList<QByteArray>{"reply O", "K\r", "\n"};
    QTest::newRow("ending then more") << QList<QByteArray>{"reply O", "K\r\nand more"};
}

// With Wait ticked, the time from the command's last byte written to the read that brought the
// ending's last byte shows beside the command's echo.
void TimingTest::replyTimeRunsToTheEndingsLastByte() {
    QFETCH(QList<QByteArray>, pieces);
    PortFixture bench("Wait for reply=1\r\nWait reply text=OK\\r\\n\r\n");
    TMainForm& form = bench.form;
    bench.Open();
    form.ShowArrivalTimes->trigger();
    EnterCommand(form, QStringLiteral("AT"));
    QCOMPARE(bench.pty.Read(6), QByteArray("<1/AT\r"));
    QTRY_COMPARE(form.Session.Sent.Count(), size_t(1));
    for (qsizetype i = 0; i + 1 < pieces.size(); ++i)
        SendThenPause(bench, pieces[i]);
    QVERIFY(form.Session.Replies.ReplyTimes().empty());
    const std::int64_t beforeLast = MicrosecondsNow();
    bench.pty.Write(pieces.last());
    QTRY_VERIFY(form.ReplyReceived);
    QCOMPARE(form.Session.Replies.ReplyTimes().size(), size_t(1));
    const std::int64_t reply = form.Session.Replies.ReplyTimes().at(0);
    QVERIFY(reply >= beforeLast - form.Session.Sent.At(0));
    QVERIFY(reply >= (pieces.size() - 1) * kPause);
    QVERIFY(reply <= MicrosecondsNow() - form.Session.Sent.At(0));
    QCOMPARE(form.TransGutter->VisibleLabels().first(), LocalTimeOfDay(form.Session.Sent.At(0)) +
                                                            QStringLiteral(" ") +
                                                            pane::FormatDuration(reply));
    // A command sent without waiting gets no reply time.
    form.Wait->setChecked(false);
    EnterCommand(form, QStringLiteral("AT"));
    bench.pty.Write("OK\r\n");
    QTRY_COMPARE(form.Session.Sent.Count(), size_t(2));
    QTRY_VERIFY(form.Receive->Bytes().endsWith(pieces.last() + "OK\r\n"));
    QCOMPARE(form.Session.Replies.ReplyTimes().size(), size_t(1));
}

// The reply ending, then 300 ms later more bytes, both handed over late in one batch because the
// window was busy: the reply time runs to the read that brought the ending, not to the batch's
// last.
void TimingTest::replyTimeEndsAtTheEndingsReadInABusyBatch() {
    std::atomic<long long> taken{0};
    const PortCalls counting(CountingRead(taken));
    PortFixture bench("Wait for reply=1\r\nWait reply text=OK\\r\\n\r\n");
    TMainForm& form = bench.form;
    bench.Open();
    EnterCommand(form, QStringLiteral("AT"));
    QCOMPARE(bench.pty.Read(6), QByteArray("<1/AT\r"));
    QTRY_COMPARE(form.Session.Sent.Count(), size_t(1));
    // The window stays busy from the reply to the bytes after it.
    bench.pty.Write("reply OK\r\n");
    BusyUntilTaken(taken, 10);
    std::this_thread::sleep_for(std::chrono::microseconds(kPause));
    bench.pty.Write("more\r\n");
    BusyUntilTaken(taken, 16);
    QTRY_COMPARE(form.Receive->Bytes(), QByteArray("reply OK\r\nmore\r\n"));
    QVERIFY(form.ReplyReceived);
    const ArrivalTimes& times = form.Receive->Times();
    QVERIFY(times.At(1) > times.At(0));
    QCOMPARE(form.Session.Replies.ReplyTimes().size(), size_t(1));
    QCOMPARE(form.Session.Replies.ReplyTimes().at(0), times.At(0) - form.Session.Sent.At(0));
}

// With the gutter shown the text area is narrower and wraps there; a click or a drag in the
// gutter selects nothing, a drag in the text selects from the first byte, and saving writes only
// the bytes.
void TimingTest::gutterIsNoText() {
    PortFixture bench;
    TMainForm& form = bench.form;
    bench.Open();
    const QByteArray line(200, 'x');
    const QByteArray sent = "abc\r\n" + line + "\r\n";
    bench.pty.Write(sent);
    QTRY_COMPARE(form.Receive->Bytes(), sent);
    const int widthWithout = form.Receive->WrapWidth();
    const int rowsWithout = form.Receive->VisibleRows().size();
    form.ShowArrivalTimes->trigger();
    const int gutterWidth = form.ReceiveGutter->width();
    QVERIFY(gutterWidth > 0);
    QVERIFY(form.Receive->WrapWidth() < widthWithout);
    const QStringList rows = form.Receive->VisibleRows();
    QCOMPARE(rows[1].size(), form.Receive->WrapWidth());
    QVERIFY(rows.size() >= rowsWithout);
    QVERIFY(!rows.join(QString()).contains(QLatin1Char(':')));

    // A drag in the gutter selects nothing.
    QTest::mousePress(form.ReceiveGutter, Qt::LeftButton, {}, QPoint(2, 3));
    QTest::mouseMove(form.ReceiveGutter, QPoint(gutterWidth - 2, 30));
    QTest::mouseRelease(form.ReceiveGutter, Qt::LeftButton, {}, QPoint(gutterWidth - 2, 30));
    QCOMPARE(form.Receive->SelectionStart(), form.Receive->SelectionEnd());
    // A drag from the text area's left edge starts at the first byte.
    QWidget* text = form.Receive->viewport();
    QTest::mousePress(text, Qt::LeftButton, {}, QPoint(1, 3));
    QMouseEvent move(QEvent::MouseMove, QPointF(3 * form.Receive->CellWidth(), 3),
                     text->mapToGlobal(QPointF(3 * form.Receive->CellWidth(), 3)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(text, &move);
    QTest::mouseRelease(text, Qt::LeftButton, {}, QPoint(3 * int(form.Receive->CellWidth()), 3));
    QCOMPARE(form.Receive->SelectedBytes(), QByteArray("abc"));

    // Saving writes the bytes alone.
    ScriptedSaveDialog dialog;
    const QString path = bench.fixture.Folder() + QStringLiteral("/saved.ser");
    dialog.script = ScriptedSaveDialog::Choose(path);
    form.SaveReceivedData->trigger();
    QFile saved(path);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), sent);
    // Turned off, the text area has its whole width again.
    form.ShowArrivalTimes->trigger();
    QVERIFY(!form.ReceiveGutter->isVisible());
    QCOMPARE(form.Receive->WrapWidth(), widthWithout);
}

QTEST_MAIN(TimingTest)
// The reply watch without a window: the transmitter's report and the reply's end come in either
// order, a newer awaited command replaces the older, and an emptied pane forgets everything.
// Steps: "a<line>" awaits, "w<line>@<t>" written, "e@<t>" ended, "c" cleared.
void TimingTest::replyWatchInEitherOrder_data() {
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("times");  // "line=microseconds" of each reply time kept
    QTest::newRow("written, then ended") << QStringList{"a3", "w3@100", "e@350"} << "3=250";
    QTest::newRow("ended before the report") << QStringList{"a3", "e@350", "w3@100"} << "3=250";
    QTest::newRow("a reply read before the write's report time")
        << QStringList{"a3", "e@90", "w3@100"} << "3=0";
    QTest::newRow("another command's report") << QStringList{"a3", "w2@100", "e@350"} << "";
    QTest::newRow("a newer command awaited")
        << QStringList{"a3", "w3@100", "a4", "e@350", "w4@300"} << "4=50";
    QTest::newRow("the second end of one reply")
        << QStringList{"a3", "w3@100", "e@350", "e@900"} << "3=250";
    QTest::newRow("nothing awaited") << QStringList{"w3@100", "e@350"} << "";
    QTest::newRow("cleared while awaited") << QStringList{"a3", "c", "w3@100", "e@350"} << "";
    QTest::newRow("cleared after") << QStringList{"a3", "w3@100", "e@350", "c"} << "";
    QTest::newRow("two commands") << QStringList{"a1", "w1@10", "e@30", "a2", "e@70", "w2@50"}
                                  << "1=20 2=20";
}

void TimingTest::replyWatchInEitherOrder() {
    QFETCH(QStringList, steps);
    QFETCH(QString, times);
    ReplyWatch watch;
    for (const QString& step : steps) {
        const QStringList parts = step.mid(1).split(QLatin1Char('@'));
        if (step.startsWith(QLatin1Char('a')))
            watch.Await(parts[0].toULongLong());
        else if (step.startsWith(QLatin1Char('w')))
            watch.Written(parts[0].toULongLong(), parts[1].toLongLong());
        else if (step.startsWith(QLatin1Char('e')))
            watch.Ended(parts[1].toLongLong());
        else
            watch.Clear();
    }
    QStringList kept;
    for (const auto& [line, time] : watch.ReplyTimes())
        kept << QStringLiteral("%1=%2").arg(line).arg(time);
    QCOMPARE(kept.join(QLatin1Char(' ')), times);
}

// The session walks a batch once, without a window: the recording gets the bytes as they came,
// byte 0 included; the store gets them and the reads' places; a reply that ends while the batch
// is stored takes the time of the read that brought its last byte; and the store is handed each
// read's time beside its place.
void TimingTest::sessionWalksABatchOnce() {
    QTemporaryDir folder;
    int portHandle = INVALID_HANDLE_VALUE;
    std::unique_ptr<TFileWriteThread> writeThread;
    std::unique_ptr<TFileReadThread> readThread;
    NotingLinkHost host;
    pane::ByteStore store;
    PortSession session(
        {portHandle, writeThread, readThread}, host,
        [&](std::uint64_t begin, std::uint64_t end) { return store.Slice(begin, end); });
    const QString path = folder.filePath(QStringLiteral("raw.ser"));
    QString reason;
    session.Recording = Recorder::Start(
        path, Recorder::Form::LineBytes, false, [](const QString&) {}, &reason);
    QVERIFY2(session.Recording, qPrintable(reason));
    session.Replies.Await(0);
    session.Replies.Written(0, 1000);

    const QByteArray batch("ab\0cd\nOK", 8);
    const std::vector<ReadTime> reads = {{0, 2000}, {3, 3000}, {6, 5000}};
    std::vector<std::uint64_t> placesSeen;
    std::vector<std::int64_t> timesSeen;
    bool ended = false;
    session.Received(batch, reads,
                     [&](const QByteArray& bytes, std::vector<std::uint64_t>& places,
                         const std::vector<std::int64_t>& readTimes) {
                         store.Append(bytes, &places);
                         placesSeen = places;
                         timesSeen = readTimes;
                         ended = session.ReplyEnded(store.Size());
                     });
    QCOMPARE(store.Slice(0, store.Size()), batch);
    QCOMPARE(store.TextSlice(0, store.Size()), QByteArray("abcd\nOK"));
    QCOMPARE(placesSeen, std::vector<std::uint64_t>({0, 3, 6}));
    QVERIFY(ended);
    QCOMPARE(session.Replies.ReplyTimes().at(0), std::int64_t(4000));
    QCOMPARE(timesSeen, std::vector<std::int64_t>({2000, 3000, 5000}));
    // Outside a batch being stored there is no read to take a time from.
    session.Replies.Await(1);
    QVERIFY(!session.ReplyEnded(store.Size()));
    session.Recording.reset();
    QFile recorded(path);
    QVERIFY(recorded.open(QIODevice::ReadOnly));
    QCOMPARE(recorded.readAll(), batch);
}

#include "tst_timing.moc"
