// ViewOptions / Plot... in the built window: a device on a pty sends lines, and the plot holds
// the samples of every complete line of Received Content, those from before it opened too.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include "app/plotwindow.h"
#include "pane/textpane.h"
#include "platform/encoding.h"
#include "platform/simplecombo.h"
#include "portfixture.h"
#include "session/listrunner.h"
#include "session/poller.h"
#include "text/commandlist.h"

class PlotMenuTest : public QObject {
    Q_OBJECT
private slots:
    void receivedLinesArePlotted();
    void secondsSincePortOpened();
    void badInputLosesNothing();
    void openingOnManyLines();
    void encodingSwitchReadsTheLinesAgain();
    void shortcutOpensThePlot();
    void pollsAtItsInterval();
    void pollWaitsForTheReply();
    void runningListSkipsTicks();
    void releaseStopsPolling();
    void closingThePlotStopsPolling();
    void pollingRefusedWithoutPort();
};

namespace {

PlotWindow* OpenPlot(TMainForm& form) {
    auto* action = form.findChild<QAction*>(QStringLiteral("PlotAction"));
    if (!action || action->text() != QStringLiteral("Plot..."))
        return nullptr;
    action->trigger();
    auto* window = form.findChild<PlotWindow*>();
    return window && window->isVisible() ? window : nullptr;
}

// Opens the port with no prefix, LF as the suffix and "Wait for replay" ticked for "OK", then the
// plot; null when the port did not open or the plot did not come.
PlotWindow* OpenWaitingForOk(PortFixture& bench) {
    TMainForm& form = bench.form;
    form.TransPrefix->setText(QString());
    form.TransSuffix->setText(QStringLiteral("\\n"));
    form.Wait->setChecked(true);
    form.WaitingText->setText(QStringLiteral("OK"));
    form.ConfigPort->click();
    if (form.PortHandle == INVALID_HANDLE_VALUE || !form.ReplyReceived)
        return nullptr;
    return OpenPlot(form);
}

QString ExportedCsv(PlotWindow& window) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("plot.csv"));
    if (!window.ExportCsv(path))
        return QStringLiteral("(not written)");
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return QString::fromUtf8(file.readAll());
}

// Starts polling from the plot's row: the command at the interval.
Poller* StartPolling(PlotWindow& window, const QString& command, int milliseconds) {
    window.findChild<QLineEdit*>(QStringLiteral("PollCommand"))->setText(command);
    window.findChild<QSpinBox*>(QStringLiteral("PollInterval"))->setValue(milliseconds);
    auto* button = window.findChild<QPushButton*>(QStringLiteral("PollButton"));
    if (button->text() != QStringLiteral("Start"))
        return nullptr;
    button->click();
    auto* poller = window.findChild<Poller*>();
    return poller && poller->Running() && button->text() == QStringLiteral("Stop") ? poller
                                                                                   : nullptr;
}

QString PollCounts(PlotWindow& window) {
    return window.findChild<QLabel*>(QStringLiteral("PollCounts"))->text();
}

}  // namespace

void PlotMenuTest::receivedLinesArePlotted() {
    PortFixture bench;
    TMainForm& form = bench.form;
    bench.Open();
    bench.pty.Write("temp:21.5 hum:40\r\nboot ok\r\n");
    QTRY_COMPARE(form.Receive->Text().LineCount(), 3u);
    PlotWindow* window = OpenPlot(form);
    QVERIFY(window);
    window->Restart(PlotView::TimeAxis::SampleCount, 0);
    QCOMPARE(window->Store().Lines(), 1);
    // A GB18030 name, a line in two writes, and a line still open at the end.
    bench.pty.Write("temp:22 hum:41\r\ntemp=23,hum=39\r\n" +
                    platform::ToAnsi(QString::fromUtf8("温度:5")) + "\r\ntemp:");
    QTRY_COMPARE(window->Store().Lines(), 4);
    bench.pty.Write("24 hum:38\r\ntemp:99");
    QTRY_COMPARE(window->Store().Lines(), 5);
    QTRY_VERIFY(form.Receive->Bytes().endsWith("temp:99"));
    QTest::qWait(50);
    QCOMPARE(window->Store().Lines(), 5);  // the open line waits for its end
    QCOMPARE(ExportedCsv(*window), QString::fromUtf8("time,temp,hum,温度\n"
                                                     "0,21.5,40,\n"
                                                     "1,22,41,\n"
                                                     "2,23,39,\n"
                                                     "3,,,5\n"
                                                     "4,24,38,\n"));
}

// Bad lines from the device stop nothing: a megabyte of digits, nan and inf, a number too large
// for a double, and a count of values that changes from line to line; every line after them is
// plotted, and the channels keep their places.
void PlotMenuTest::badInputLosesNothing() {
    PortFixture bench;
    TMainForm& form = bench.form;
    bench.Open();
    PlotWindow* window = OpenPlot(form);
    QVERIFY(window);
    window->Restart(PlotView::TimeAxis::SampleCount, 0);
    bench.pty.Write("1,2\r\n" + QByteArray(1 << 20, '7') + "\r\nnan,inf,3\r\n1e999,4\r\n" +
                    "5,6,7,8\r\n9\r\n-1.5e300;2\r\nend\r\n");
    QTRY_VERIFY_WITH_TIMEOUT(form.Receive->Bytes().endsWith("end\r\n"), 20000);
    QTRY_COMPARE(window->Store().Lines(), 6);
    QCOMPARE(ExportedCsv(*window), QStringLiteral("time,1,2,3,4\n"
                                                  "0,1,2,,\n"
                                                  "1,3,,,\n"
                                                  "2,,4,,\n"
                                                  "3,5,6,7,8\n"
                                                  "4,9,,,\n"
                                                  "5,-1.5e+300,2,,\n"));
}

// Opened on many lines already received, the plot takes them all, a slice at a time, while the
// window goes on; so it does again when the encoding is switched.
void PlotMenuTest::openingOnManyLines() {
    PortFixture bench;
    TMainForm& form = bench.form;
    bench.Open();
    const int count = 30000;
    QByteArray lines;
    for (int i = 0; i < count; ++i)
        lines += "a:" + QByteArray::number(i) + " b:" + QByteArray::number(i % 7) + "\r\n";
    bench.pty.Write(lines);
    QTRY_COMPARE_WITH_TIMEOUT(form.Receive->Text().LineCount(), std::size_t(count + 1), 20000);
    PlotWindow* window = OpenPlot(form);
    QVERIFY(window);
    QTRY_COMPARE_WITH_TIMEOUT(window->Store().Lines(), count, 20000);
    QCOMPARE(window->Store().SampleCount(0), std::size_t(count));
    QCOMPARE(window->Store().At(0, count - 1).value, double(count - 1));
    QCOMPARE(window->Store().At(1, count - 1).value, double((count - 1) % 7));
    // Another encoding reads them all again, a slice at a time too, each once.
    form.EncodingChoices[1]->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(window->Store().Lines(), count, 20000);
    QTest::qWait(50);
    QCOMPARE(window->Store().Lines(), count);
    QCOMPARE(window->Store().SampleCount(0), std::size_t(count));
    QCOMPARE(window->Store().At(0, count - 1).value, double(count - 1));
}

namespace {

// The first cell of each row of a CSV, its header left out.
QStringList TimesOf(const QString& csv) {
    QStringList times;
    const QStringList rows = csv.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (qsizetype i = 1; i < rows.size(); ++i)
        times << rows[i].section(QLatin1Char(','), 0, 0);
    return times;
}

}  // namespace

// Text Encoding switched with the plot open: the lines already plotted are read anew, so a device
// that writes UTF-8 names shows them whole once UTF-8 is chosen, every sample there once, at its
// time; a line after the switch comes once; switching back reads them as GB18030 again.
void PlotMenuTest::encodingSwitchReadsTheLinesAgain() {
    PortFixture bench;
    TMainForm& form = bench.form;
    bench.Open();
    PlotWindow* window = OpenPlot(form);
    QVERIFY(window);
    QCOMPARE(form.EncodingChoices.size(), 3);
    bench.pty.Write(
        QString::fromUtf8("température:21.5 温度:30\r\nrh:40\r\n温度:31 température:22\r\n")
            .toUtf8());
    QTRY_COMPARE(window->Store().Lines(), 3);
    const QStringList asGb18030 = window->Store().ChannelNames();
    const QString before = ExportedCsv(*window);
    QVERIFY(!asGb18030.contains(QString::fromUtf8("température")));
    QCOMPARE(TimesOf(before).size(), 3);

    form.EncodingChoices[1]->trigger();
    QCOMPARE(form.Receive->TextEncoding(), encoding::Encoding::Utf8);
    QTRY_COMPARE(window->Store().Lines(), 3);
    QCOMPARE(window->Store().ChannelNames(),
             QString::fromUtf8("température,温度,rh").split(QLatin1Char(',')));
    bench.pty.Write(QString::fromUtf8("température:23\r\n").toUtf8());
    QTRY_COMPARE(window->Store().Lines(), 4);
    QTest::qWait(50);
    QCOMPARE(window->Store().Lines(), 4);
    const QString after = ExportedCsv(*window);
    const QStringList times = TimesOf(after);
    QCOMPARE(times.size(), 4);
    QCOMPARE(times.mid(0, 3), TimesOf(before));
    QCOMPARE(after, QString::fromUtf8("time,température,温度,rh\n") + times[0] + ",21.5,30,\n" +
                        times[1] + ",,,40\n" + times[2] + ",22,31,\n" + times[3] + ",23,,\n");

    form.EncodingChoices[0]->trigger();
    QCOMPARE(form.Receive->TextEncoding(), encoding::Encoding::Gb18030);
    QTRY_COMPARE(window->Store().Lines(), 4);
    QCOMPARE(window->Store().ChannelNames(), asGb18030);
    QCOMPARE(TimesOf(ExportedCsv(*window)), times);
}

// In seconds since the port opened, each line at the time the pane gave it.
void PlotMenuTest::secondsSincePortOpened() {
    PortFixture bench;
    TMainForm& form = bench.form;
    bench.Open();
    PlotWindow* window = OpenPlot(form);
    QVERIFY(window);
    bench.pty.Write("1,2\r\n");
    QTRY_COMPARE(window->Store().Lines(), 1);
    QTest::qWait(20);
    bench.pty.Write("3,4\r\n5,6\r\n");
    QTRY_COMPARE(window->Store().Lines(), 3);
    const pane::ArrivalTimes& times = form.Receive->Times();
    const std::int64_t opened = form.Session.Link.OpenedAt();
    QVERIFY(opened > 0);
    QString expected = QStringLiteral("time,1,2\n");
    std::int64_t last = INT64_MIN;
    const QStringList values{"1,2", "3,4", "5,6"};
    for (int line = 0; line < 3; ++line) {
        // Lines of one read share its time: the later ones come a microsecond after.
        last = std::max(times.At(line), last + 1);
        QVERIFY(last >= opened);
        expected += window->View()->TimeText(last) + QLatin1Char(',') + values[line] + '\n';
        QCOMPARE(window->View()->TimeText(last),
                 QStringLiteral("%1.%2")
                     .arg((last - opened) / 1000000)
                     .arg((last - opened) % 1000000, 6, 10, QLatin1Char('0')));
    }
    QCOMPARE(ExportedCsv(*window), expected);
}

// Ctrl+Shift+G opens the plot wherever the focus is in the window, the command box included.
void PlotMenuTest::shortcutOpensThePlot() {
    PortFixture bench;
    TMainForm& form = bench.form;
    form.Command->setFocus();
    QVERIFY(!form.findChild<PlotWindow*>());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_G,
                    Qt::ControlModifier | Qt::ShiftModifier);
    auto* window = form.findChild<PlotWindow*>();
    QVERIFY(window);
    QTRY_VERIFY(window->isVisible());
}

// The command goes out composed as typed, at the interval: the device reads as many as the time
// holds (but one), never two ticks closer than the interval; the history takes it once.
void PlotMenuTest::pollsAtItsInterval() {
    PortFixture bench;
    TMainForm& form = bench.form;
    form.TransPrefix->setText(QStringLiteral(">"));
    form.TransSuffix->setText(QStringLiteral("\\r\\n"));
    form.Wait->setChecked(false);
    bench.Open();
    PlotWindow* window = OpenPlot(form);
    QVERIFY(window);
    constexpr int kInterval = 50;
    const QByteArray composed = ">READ?\r\n";
    QList<qint64> sentAt;
    QElapsedTimer run;
    run.start();
    Poller* poller = StartPolling(*window, QStringLiteral("READ?"), kInterval);
    QVERIFY(poller);
    sentAt << poller->LastSentAt();
    connect(poller, &Poller::Counted, this, [&] {
        if (poller->LastSentAt() != sentAt.last())
            sentAt << poller->LastSentAt();
    });
    QByteArray read = bench.pty.ReadFor(600);
    const qint64 elapsed = run.elapsed();
    window->findChild<QPushButton*>(QStringLiteral("PollButton"))->click();
    QVERIFY(!poller->Running());
    read += bench.pty.ReadFor(100);  // a command under way at the end
    const qsizetype commands = read.size() / composed.size();
    QCOMPARE(read, composed.repeated(commands));
    QVERIFY2(commands >= elapsed / kInterval,
             qPrintable(QStringLiteral("%1 in %2 ms").arg(commands).arg(elapsed)));
    for (qsizetype i = 1; i < sentAt.size(); ++i)
        QVERIFY(sentAt[i] - sentAt[i - 1] >= qint64(kInterval) * 1000000);
    QCOMPARE(form.Command->ItemCount(), 1);
    QCOMPARE(form.Command->Item(0), QStringLiteral("READ?"));
    QVERIFY(form.Trans->Bytes().startsWith(composed + '\n' + composed + '\n'));
    QCOMPARE(PollCounts(*window), QStringLiteral("%1 sent, 0 skipped").arg(poller->Sent()));
    QCOMPARE(bench.pty.ReadFor(200), QByteArray());
}

// With Wait ticked a device that does not answer sees one command: the ticks are skipped and
// counted. Once it answers, polling goes on.
void PlotMenuTest::pollWaitsForTheReply() {
    PortFixture bench;
    TMainForm& form = bench.form;
    PlotWindow* window = OpenWaitingForOk(bench);
    QVERIFY(window);
    Poller* poller = StartPolling(*window, QStringLiteral("READ?"), 20);
    QVERIFY(poller);
    QCOMPARE(bench.pty.ReadFor(300), QByteArray("READ?\n"));
    QVERIFY(!form.ReplyReceived);
    QVERIFY(poller->Skipped() >= 5);
    QCOMPARE(poller->Sent(), 1);
    QCOMPARE(PollCounts(*window), QStringLiteral("1 sent, %1 skipped").arg(poller->Skipped()));
    for (int reply = 0; reply < 3; ++reply) {
        bench.pty.Write("12.5 OK\r\n");
        QCOMPARE(bench.pty.Read(6, 2000), QByteArray("READ?\n"));
    }
    QCOMPARE(poller->Sent(), 4);
    QCOMPARE(form.Command->ItemCount(), 1);
    QTRY_COMPARE(window->Store().Lines(), 3);
    QTest::qWait(100);
    QCOMPARE(bench.pty.ReadFor(100), QByteArray());
    QVERIFY(poller->Running());
}

// While a command list runs (here awaiting its reply), the ticks are skipped; once it has ended,
// polling sends.
void PlotMenuTest::runningListSkipsTicks() {
    PortFixture bench;
    TMainForm& form = bench.form;
    PlotWindow* window = OpenWaitingForOk(bench);
    QVERIFY(window);
    form.Session.ListRunner->Start(QStringLiteral("list.txt"), ReadCommandList("LIST\n").items);
    QCOMPARE(bench.pty.Read(5, 2000), QByteArray("LIST\n"));
    QVERIFY(form.Session.ListRunner->Running());
    Poller* poller = StartPolling(*window, QStringLiteral("READ?"), 20);
    QVERIFY(poller);
    QCOMPARE(bench.pty.ReadFor(200), QByteArray());
    QCOMPARE(poller->Sent(), 0);
    QVERIFY(poller->Skipped() >= 3);
    bench.pty.Write("OK\r\n");
    QTRY_VERIFY(!form.Session.ListRunner->Running());
    QCOMPARE(bench.pty.Read(6, 2000), QByteArray("READ?\n"));
    QCOMPARE(poller->Sent(), 1);
    // The history holds the list's command once and the polled one once.
    QCOMPARE(form.Command->ItemCount(), 2);
    QCOMPARE(form.Command->Item(1), QStringLiteral("READ?"));
}

// Releasing the port stops polling: no more bytes go out, and Start is offered again.
void PlotMenuTest::releaseStopsPolling() {
    PortFixture bench;
    TMainForm& form = bench.form;
    form.Wait->setChecked(false);
    bench.Open();
    PlotWindow* window = OpenPlot(form);
    QVERIFY(window);
    Poller* poller = StartPolling(*window, QStringLiteral("READ?"), 20);
    QVERIFY(poller);
    QVERIFY(!bench.pty.Read(12, 2000).isEmpty());
    form.ReleasePortClick();
    QVERIFY(!poller->Running());
    QCOMPARE(window->findChild<QPushButton*>(QStringLiteral("PollButton"))->text(),
             QStringLiteral("Start"));
    const int sent = poller->Sent();
    bench.pty.ReadFor(50);  // what was written before the release
    QCOMPARE(bench.pty.ReadFor(200), QByteArray());
    QCOMPARE(poller->Sent(), sent);
}

// Closing the plot window stops polling.
void PlotMenuTest::closingThePlotStopsPolling() {
    PortFixture bench;
    TMainForm& form = bench.form;
    form.Wait->setChecked(false);
    bench.Open();
    PlotWindow* window = OpenPlot(form);
    QVERIFY(window);
    Poller* poller = StartPolling(*window, QStringLiteral("READ?"), 20);
    QVERIFY(poller);
    QVERIFY(!bench.pty.Read(12, 2000).isEmpty());
    window->close();
    QVERIFY(!poller->Running());
    bench.pty.ReadFor(50);
    QCOMPARE(bench.pty.ReadFor(200), QByteArray());
    QVERIFY(form.WriteThread);
}

// Without an open port Start refuses with the window's box.
void PlotMenuTest::pollingRefusedWithoutPort() {
    PortFixture bench;
    TMainForm& form = bench.form;
    PlotWindow* window = OpenPlot(form);
    QVERIFY(window);
    QVERIFY(!StartPolling(*window, QStringLiteral("READ?"), 20));
    QCOMPARE(bench.fixture.boxes.boxes.size(), 1);
    QCOMPARE(bench.fixture.boxes.boxes[0].text, QStringLiteral("你必须首先配置串行口"));
    QVERIFY(!window->findChild<Poller*>()->Running());
    QCOMPARE(form.Command->ItemCount(), 0);
}

QTEST_MAIN(PlotMenuTest)
#include "tst_plotmenu.moc"
