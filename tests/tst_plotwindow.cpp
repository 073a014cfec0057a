// The window "Plot" offscreen: samples drawn where their values say, the legend, following and
// zooming, Pause, and the exports.
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include "app/plotwindow.h"

namespace {

// The view 64 + 400 + 10 pixels wide and 8 + 201 + 22 high: a plot area of 400 columns and 201
// rows, so that with the values 0..100 fixed a value v is drawn at row 2 * (100 - v).
constexpr int kColumns = 400;
constexpr int kRows = 201;

struct Probe {
    int column;
    double value;
    int channel;  // whose colour the pixel has, or -1 for the background
};

int RowOf(double value) {
    return int(2 * (100 - value));
}

}  // namespace

Q_DECLARE_METATYPE(Probe)

class PlotWindowTest : public QObject {
    Q_OBJECT
private slots:
    void pixels_data();
    void pixels();
    void hiddenChannel();
    void legend();
    void csv();
    void followZoomAndEnd();
    void followingManyInWholeColumns_data();
    void followingManyInWholeColumns();
    void pauseKeepsLines();
    void closedKeepsLines();
    void badPattern();
    void cursorLine();
    void pngAndSvg();

private:
    void Prepare(PlotWindow& window);
};

void PlotWindowTest::Prepare(PlotWindow& window) {
    window.Restart(PlotView::TimeAxis::SampleCount, 0);
    window.View()->SetValueRange(false, 0, 100);
    window.View()->setFixedSize(64 + kColumns + 10, 8 + kRows + 22);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.View()->PlotArea().size(), QSize(kColumns, kRows));
}

void PlotWindowTest::pixels_data() {
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QList<Probe>>("probes");
    QStringList flat, step, dense, sparse;
    for (int i = 0; i < kColumns; ++i) {
        flat << QStringLiteral("50,25");
        step << (i < kColumns / 2 ? QStringLiteral("30") : QStringLiteral("70"));
    }
    // Ten samples a column, 10 and 90 in turn: every column spans 10 to 90.
    for (int i = 0; i < kColumns * 10; ++i)
        dense << (i % 2 ? QStringLiteral("90") : QStringLiteral("10"));
    // Two samples, at the columns 0 and 200: the line joins them across the columns between.
    sparse << QStringLiteral("30") << QStringLiteral("30");
    QTest::newRow("two flat channels")
        << flat << QList<Probe>{{10, 50, 0},  {10, 25, 1},  {10, 37.5, -1},
                                {390, 50, 0}, {390, 25, 1}, {10, 75, -1}};
    QTest::newRow("a step") << step
                            << QList<Probe>{
                                   {110, 30, 0}, {310, 70, 0}, {310, 30, -1}, {110, 70, -1}};
    QTest::newRow("min and max of each column")
        << dense << QList<Probe>{{50, 50, 0}, {50, 89, 0}, {50, 11, 0}, {50, 95, -1}, {50, 5, -1}};
    // A value far beyond the fixed range: the line goes up out of the area and comes back.
    QStringList spike(kColumns, QStringLiteral("50"));
    spike[200] = QStringLiteral("1e300");
    QTest::newRow("a spike beyond the range")
        << spike
        << QList<Probe>{{200, 50, 0}, {200, 100, 0}, {201, 75, 0}, {199, 75, -1}, {202, 75, -1}};
    QTest::newRow("a line between two samples")
        << sparse
        << QList<Probe>{{1, 30, 0}, {150, 30, 0}, {200, 30, 0}, {201, 30, -1}, {150, 50, -1}};
}

void PlotWindowTest::pixels() {
    QFETCH(QStringList, lines);
    QFETCH(QList<Probe>, probes);
    PlotWindow window;
    Prepare(window);
    for (const QString& line : lines)
        window.AddLine(line, 0);
    window.Refresh();
    PlotView* view = window.View();
    QCOMPARE(view->From(), 0);
    QCOMPARE(view->To(), std::int64_t(lines.size()));
    const QImage image = view->grab().toImage();
    const QRect area = view->PlotArea();
    const QColor background = view->palette().color(QPalette::Base);
    for (const Probe& probe : probes) {
        const QPoint at(area.left() + probe.column, area.top() + RowOf(probe.value));
        const QColor expected =
            probe.channel < 0 ? background : PlotView::ChannelColor(probe.channel);
        QVERIFY2(image.pixelColor(at) == expected,
                 qPrintable(QStringLiteral("column %1 value %2: %3, not %4")
                                .arg(probe.column)
                                .arg(probe.value)
                                .arg(image.pixelColor(at).name(), expected.name())));
    }
}

void PlotWindowTest::hiddenChannel() {
    PlotWindow window;
    Prepare(window);
    for (int i = 0; i < kColumns; ++i)
        window.AddLine(u"50 25", 0);
    window.Refresh();
    auto* legend = window.findChild<QListWidget*>(QStringLiteral("PlotLegend"));
    QVERIFY(legend);
    QCOMPARE(legend->count(), 2);
    legend->item(0)->setCheckState(Qt::Unchecked);
    PlotView* view = window.View();
    QVERIFY(!view->ChannelShown(0));
    const QImage image = view->grab().toImage();
    const QRect area = view->PlotArea();
    QCOMPARE(image.pixelColor(area.left() + 10, area.top() + RowOf(50)),
             view->palette().color(QPalette::Base));
    QCOMPARE(image.pixelColor(area.left() + 10, area.top() + RowOf(25)), PlotView::ChannelColor(1));
}

void PlotWindowTest::legend() {
    PlotWindow window;
    window.AddLine(u"temp:21.5 hum:40", 1);
    window.AddLine(u"temp:23 hum:38", 2);
    window.AddLine(u"temp:22", 3);
    window.Refresh();
    auto* legend = window.findChild<QListWidget*>(QStringLiteral("PlotLegend"));
    QCOMPARE(legend->count(), 2);
    QCOMPARE(legend->item(0)->text(), QStringLiteral("temp  last 22  min 21.5  max 23"));
    QCOMPARE(legend->item(1)->text(), QStringLiteral("hum  last 38  min 38  max 40"));
}

void PlotWindowTest::csv() {
    const std::int64_t opened = 1'700'000'000'000'000;
    PlotWindow window;
    window.Restart(PlotView::TimeAxis::SincePortOpened, opened);
    window.AddLine(u"temp:21.5 hum:40", opened + 500'000);
    window.AddLine(u"hum:41", opened + 1'250'000);
    window.AddLine(u"no numbers here", opened + 1'300'000);
    window.AddLine(u"temp:22 hum=42 7", opened + 1'250'000);  // a clock that stepped back
    window.AddLine(u"temp:-1e-3", opened + 61'000'000);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("plot.csv"));
    QVERIFY(window.ExportCsv(path));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(file.readAll()), QStringLiteral("time,temp,hum,3\n"
                                                               "0.500000,21.5,40,\n"
                                                               "1.250000,,41,\n"
                                                               "1.250001,22,42,7\n"
                                                               "61.000000,-0.001,,\n"));
    // To the count and back: the port's opening stays the origin.
    auto* axis = window.findChild<QComboBox*>();
    QVERIFY(axis);
    emit axis->activated(1);
    QCOMPARE(window.View()->Axis(), PlotView::TimeAxis::SampleCount);
    window.AddLine(u"5", 0);
    QCOMPARE(window.Csv(), QStringLiteral("time,1\n0,5\n"));
    emit axis->activated(0);
    window.AddLine(u"6", opened + 2'000'000);
    QCOMPARE(window.Csv(), QStringLiteral("time,1\n2.000000,6\n"));
}

void PlotWindowTest::followZoomAndEnd() {
    PlotWindow window;
    Prepare(window);
    for (int i = 0; i < 1000; ++i)
        window.AddLine(QString::number(i % 100), 0);
    window.Refresh();
    PlotView* view = window.View();
    QVERIFY(view->Following());
    QCOMPARE(view->To(), 1000);
    // Two notches in, at the middle of the area: a span of 0.64 of 1000 around time 500.
    const QPointF middle(view->PlotArea().left() + kColumns / 2, view->PlotArea().center().y());
    QWheelEvent wheel(middle, view->mapToGlobal(middle), QPoint(), QPoint(0, 240), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view, &wheel);
    QVERIFY(!view->Following());
    QCOMPARE(view->To() - view->From(), 640);
    QCOMPARE(view->From(), 500 - 320);
    // New lines leave the zoomed view where it is.
    for (int i = 0; i < 100; ++i)
        window.AddLine(u"5", 0);
    window.Refresh();
    QCOMPARE(view->From(), 180);
    // A drag to the right by 100 pixels shows earlier times: 640 / 400 a pixel.
    const QPoint start = view->PlotArea().center();
    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, start);
    QTest::mouseMove(view, start + QPoint(100, 0));
    QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, start + QPoint(100, 0));
    QCOMPARE(view->From(), 180 - 160);
    QCOMPARE(view->To() - view->From(), 640);
    // End follows the newest samples again, with the zoomed span.
    QTest::keyClick(view, Qt::Key_End);
    QVERIFY(view->Following());
    QCOMPARE(view->To(), 1100);
    QCOMPARE(view->From(), 1100 - 640);
}

// With many samples a column, following moves by whole columns: the picture, drawn again only
// where new samples fell, equals the one drawn from scratch for the same times, however many
// lines came between the frames; all the samples fit, the newest in the last 64th of the width,
// when all are shown.
void PlotWindowTest::followingManyInWholeColumns_data() {
    QTest::addColumn<int>("span");  // 0: all of them
    QTest::addColumn<int>("chunk");
    QTest::newRow("all of them") << 0 << 97;
    // The step grows every other frame, the columns of the next one half summed up ahead.
    QTest::newRow("all of them, the step growing") << 0 << 200;
    QTest::newRow("a span") << kColumns * 100 << 1530;
    QTest::newRow("a span, a line a frame") << kColumns * 70 << 1;
}

void PlotWindowTest::followingManyInWholeColumns() {
    QFETCH(int, span);
    QFETCH(int, chunk);
    // Nine channels, the ninth dashed: a zigzag, a slow ramp, and steps.
    const auto Line = [](int i) {
        QString line = QStringLiteral("%1 %2").arg((i * 37) % 101).arg(i % 500 / 5);
        for (int c = 2; c < 9; ++c)
            line += QStringLiteral(" %1").arg((i / (50 * c) * 13 + c * 7) % 101);
        return line;
    };
    PlotWindow window;
    Prepare(window);
    PlotView* view = window.View();
    view->SetSpan(span);
    view->Follow();
    int next = 0;
    const auto add = [&](int count) {
        for (int i = 0; i < count; ++i, ++next)
            window.AddLine(Line(next), 0);
        window.Refresh();
    };
    add(kColumns * 80);
    for (int frame = 0; frame < 10; ++frame) {
        add(chunk);
        const QImage following = view->grab().toImage();
        const std::int64_t from = view->From(), to = view->To();
        QCOMPARE((to - from) % kColumns, 0);
        QVERIFY(to > window.Store().LastTime());
        if (span == 0) {
            QCOMPARE(from, 0);
            QVERIFY((to - from) - next < (to - from) / 64);
        } else {
            QVERIFY(to - from >= span && to - from < span + kColumns);
            QVERIFY(to - window.Store().LastTime() <= (to - from) / kColumns);
        }
        PlotWindow fresh;
        Prepare(fresh);
        for (int i = 0; i < next; ++i)
            fresh.AddLine(Line(i), 0);
        fresh.View()->ShowTimes(from, to);
        QVERIFY2(fresh.View()->grab().toImage() == following,
                 qPrintable(QStringLiteral("frame %1").arg(frame)));
    }
}

void PlotWindowTest::pauseKeepsLines() {
    PlotWindow window;
    Prepare(window);
    window.AddLine(u"1", 0);
    window.AddLine(u"1", 0);
    window.Refresh();
    window.SetPaused(true);
    QVERIFY(window.Paused());
    for (int i = 0; i < 50; ++i)
        window.AddLine(u"2", 0);
    QTest::qWait(200);  // longer than the window waits to redraw: it stays paused
    QCOMPARE(window.View()->To(), 2);
    QCOMPARE(window.Store().SampleCount(0), 52u);
    window.SetPaused(false);
    QCOMPARE(window.View()->To(), 52);
}

// Closed, the window keeps storing lines without drawing them; shown again, it draws them all, and
// the legend catches up with the lines that came while it was being drawn.
void PlotWindowTest::closedKeepsLines() {
    PlotWindow window;
    Prepare(window);
    window.AddLine(u"1", 0);
    window.AddLine(u"2", 0);
    window.Refresh();
    window.close();
    QVERIFY(!window.isVisible());
    for (int i = 0; i < 50; ++i)
        window.AddLine(u"3", 0);
    QCOMPARE(window.Store().SampleCount(0), 52u);
    window.show();
    QCOMPARE(window.View()->To(), 52);
    auto* legend = window.findChild<QListWidget*>(QStringLiteral("PlotLegend"));
    QCOMPARE(legend->item(0)->text(), QStringLiteral("1  last 3  min 1  max 3"));
    window.AddLine(u"-4", 0);
    QTRY_COMPARE(window.View()->To(), 53);
    QTRY_COMPARE(legend->item(0)->text(), QStringLiteral("1  last -4  min -4  max 3"));
}

void PlotWindowTest::badPattern() {
    PlotWindow window;
    const QString error = window.SetPattern(QStringLiteral("(\\d+"));
    QVERIFY(error.startsWith(QStringLiteral("The pattern does not compile")));
    auto* label = window.findChild<QLabel*>(QStringLiteral("PatternError"));
    QCOMPARE(label->text(), error);
    window.AddLine(u"3 4", 0);
    QCOMPARE(window.Store().ChannelNames(), QStringList({"1", "2"}));
    QCOMPARE(window.SetPattern(QStringLiteral("b=(\\d+)")), QString());
    window.AddLine(u"a=3 b=4", 1);
    QCOMPARE(window.Store().SampleCount(0), 2u);
    QCOMPARE(window.Store().At(0, 1).value, 4.0);
}

// The pointer's time is marked by a dotted line across the area.
void PlotWindowTest::cursorLine() {
    PlotWindow window;
    Prepare(window);
    for (int i = 0; i < kColumns; ++i)
        window.AddLine(u"50", 0);
    window.Refresh();
    PlotView* view = window.View();
    const QRect area = view->PlotArea();
    const int x = area.left() + 123;
    auto marked = [&] {
        const QImage image = view->grab().toImage();
        const QColor text = view->palette().color(QPalette::Text);
        int count = 0;
        for (int y = area.top() + RowOf(40); y < area.bottom(); ++y)
            count += image.pixelColor(x, y) == text;
        return count;
    };
    QCOMPARE(marked(), 0);
    QTest::mouseMove(view, QPoint(x, area.center().y()));
    QVERIFY2(marked() > 10, qPrintable(QString::number(marked())));
}

void PlotWindowTest::pngAndSvg() {
    PlotWindow window;
    Prepare(window);
    for (int i = 0; i < kColumns; ++i)
        window.AddLine(u"50", 0);
    window.Refresh();
    QTemporaryDir dir;
    const QString png = dir.filePath(QStringLiteral("plot.png"));
    QVERIFY(window.ExportPng(png));
    const QImage image(png);
    PlotView* view = window.View();
    QCOMPARE(image.size(), view->size());
    const QRect area = view->PlotArea();
    QCOMPARE(image.pixelColor(area.left() + 200, area.top() + RowOf(50)),
             PlotView::ChannelColor(0));
    const QString svg = dir.filePath(QStringLiteral("plot.svg"));
    QVERIFY(window.ExportSvg(svg));
    QFile file(svg);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray content = file.readAll();
    QVERIFY(content.contains("<svg"));
    QVERIFY(content.contains("stroke=\"" + PlotView::ChannelColor(0).name().toLatin1() + "\""));
}

QTEST_MAIN(PlotWindowTest)
#include "tst_plotwindow.moc"
