// ViewOptions / Plot... in the built window: a device on a pty sends lines, and the plot holds
// the samples of every complete line of Received Content, those from before it opened too.
#include <QAction>
#include <QApplication>
#include <QTemporaryDir>
#include <QTest>

#include "app/plotwindow.h"
#include "pane/textpane.h"
#include "platform/encoding.h"
#include "platform/simplecombo.h"
#include "portfixture.h"

class PlotMenuTest : public QObject {
    Q_OBJECT
private slots:
    void receivedLinesArePlotted();
    void secondsSincePortOpened();
    void shortcutOpensThePlot();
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

QString ExportedCsv(PlotWindow& window) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("plot.csv"));
    if (!window.ExportCsv(path))
        return QStringLiteral("(not written)");
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return QString::fromUtf8(file.readAll());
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

QTEST_MAIN(PlotMenuTest)
#include "tst_plotmenu.moc"
