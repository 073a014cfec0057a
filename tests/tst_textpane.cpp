// The pane as a widget: what it announces, what it shows, its scroll bars, the caret under the
// navigation keys, selection with the mouse, repaints held to one a frame and to the rows that
// changed, and no timer when idle.
#include <QAbstractEventDispatcher>
#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QPaintEvent>
#include <QRandomGenerator>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <cmath>

#include "pane/textpane.h"
#include "platform/encoding.h"

using pane::TextPane;
using Offset = TextPane::Offset;

namespace {

// A shown pane of about the size the window gives its panes.
struct ShownPane {
    explicit ShownPane(bool wrap, QSize size = QSize(300, 200)) {
        pane.SetWordWrap(wrap);
        pane.resize(size);
        pane.show();
        pane.activateWindow();
        (void)QTest::qWaitForWindowActive(&pane);
        pane.setFocus();
    }
    TextPane pane;
};

QByteArray Numbered(int lines) {
    QByteArray bytes;
    for (int i = 0; i < lines; ++i)
        bytes += "line " + QByteArray::number(i) + "\r\n";
    return bytes;
}

class PaintCounter : public QObject {
public:
    int paints = 0;
    QRect rect;  // what the last paint covered
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++paints;
            rect = static_cast<QPaintEvent*>(event)->rect();
        }
        return false;
    }
};

// What the window shows of the widget equals a whole paint of it.
bool ShownAsAWholePaint(QWidget* widget) {
    const QPoint origin = widget->mapTo(widget->window(), QPoint(0, 0));
    const QImage onScreen = widget->screen()
                                ->grabWindow(widget->window()->winId(), origin.x(), origin.y(),
                                             widget->width(), widget->height())
                                .toImage()
                                .convertToFormat(QImage::Format_RGB32);
    const QImage whole = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    return onScreen.size() == whole.size() && onScreen == whole;
}

// Line i of a trickle, cut where a device's writes split it: its first part comes in one batch,
// the rest with its line end in the next.
std::pair<QByteArray, QByteArray> TrickleLine(QRandomGenerator& random, int i) {
    QByteArray line = "row " + QByteArray::number(i) + " ";
    line += QByteArray(random.bounded(0, 60), char('a' + i % 26));
    const qsizetype cut = random.bounded(line.size());
    return {line.left(cut), line.mid(cut) + "\n"};
}

}  // namespace

class TextPaneTest : public QObject {
    Q_OBJECT
private slots:
    void announcesWhatWasStored();
    void clearIsAChangeOnlyWhenNotEmpty();
    void shows_data();
    void shows();
    void scrollBarsOnlyWhenNeeded();
    void caretToEndBringsEndIntoView();
    void navigationKeys();
    void pageKeysScroll();
    void mouseSelects();
    void selectionOfAnySpan();
    void resizeKeepsPlace();
    void repaintsHeldToFrames();
    void appendsPaintedOnceAFrame();
    void idlePaneRunsNoTimer();
    void repaintsOnlyChangedRows();
    void scrollBarRepaintsOnlyWhenItLooksDifferent();
    void scrolledPixelsMatchAWholePaint_data();
    void scrolledPixelsMatchAWholePaint();
    void scrollBarPixelsMatchAWholePaint_data();
    void scrollBarPixelsMatchAWholePaint();
};

void TextPaneTest::announcesWhatWasStored() {
    TextPane pane;
    QSignalSpy appended(&pane, &TextPane::Appended);
    pane.Append(QByteArray("A\0B\0", 4));
    pane.Append(QByteArray("\0\0", 2));  // nothing stored: no change
    pane.Append("C");
    QCOMPARE(appended.size(), 2);
    QCOMPARE(appended[0][0].toByteArray(), QByteArray("AB"));
    QCOMPARE(appended[1][0].toByteArray(), QByteArray("C"));
    QCOMPARE(pane.Bytes(), QByteArray("ABC"));
    QCOMPARE(pane.Length(), Offset(3));
}

void TextPaneTest::clearIsAChangeOnlyWhenNotEmpty() {
    TextPane pane;
    QSignalSpy cleared(&pane, &TextPane::Cleared);
    pane.Clear();
    QCOMPARE(cleared.size(), 0);
    pane.Append("x\n");
    pane.Select(0, 1);
    pane.Clear();
    QCOMPARE(cleared.size(), 1);
    QCOMPARE(pane.Length(), Offset(0));
    QCOMPARE(pane.SelectedBytes(), QByteArray());
    pane.Clear();
    QCOMPARE(cleared.size(), 1);
}

void TextPaneTest::shows_data() {
    QTest::addColumn<QList<QByteArray>>("appends");
    QTest::addColumn<QStringList>("rows");
    QTest::newRow("line breaks") << QList<QByteArray>{"a\r\nb\rc\nd"}
                                 << QStringList{"a", "b", "c", "d"};
    QTest::newRow("chinese split over appends")
        << QList<QByteArray>{"x\xD6", "\xD0\xCE", "\xC4\r", "\n"}
        << QStringList{QString::fromUtf8("x中文"), ""};
    QTest::newRow("four-byte character") << QList<QByteArray>{platform::ToAnsi(u"\U0001F600")}
                                         << QStringList{QString::fromUtf8("\xF0\x9F\x98\x80")};
    QTest::newRow("marks") << QList<QByteArray>{"\x1b[2J\x07\x7f|\xFF|\x81 "}
                           << QStringList{QString::fromUtf8("^[[2J^G^?|\uFFFD|\uFFFD ")};
    QTest::newRow("zero bytes vanish")
        << QList<QByteArray>{QByteArray("o\0k", 3)} << QStringList{"ok"};
}

void TextPaneTest::shows() {
    QFETCH(QList<QByteArray>, appends);
    QFETCH(QStringList, rows);
    ShownPane shown(true);
    for (const QByteArray& bytes : appends)
        shown.pane.Append(bytes);
    QCOMPARE(shown.pane.VisibleRows(), rows);
}

void TextPaneTest::scrollBarsOnlyWhenNeeded() {
    for (bool wrap : {false, true}) {
        ShownPane shown(wrap);
        TextPane& pane = shown.pane;
        pane.Append("short\n");
        QCOMPARE(pane.TopRow(), Offset(0));
        QVERIFY(!pane.verticalScrollBar()->isVisible());
        QVERIFY(!pane.horizontalScrollBar()->isVisible());

        // A line wider than the pane: the transmit pane scrolls sideways, the receive pane wraps.
        pane.Append(QByteArray(1500, 'w'));
        QTRY_COMPARE(pane.horizontalScrollBar()->isVisible(), !wrap);
        QTRY_COMPARE(pane.verticalScrollBar()->isVisible(), wrap);
        QCOMPARE(pane.VisibleRows().size() > 2, wrap);

        pane.Append(Numbered(100));
        QTRY_VERIFY(pane.verticalScrollBar()->isVisible());
    }
}

void TextPaneTest::caretToEndBringsEndIntoView() {
    for (bool wrap : {false, true}) {
        ShownPane shown(wrap);
        TextPane& pane = shown.pane;
        pane.Append(Numbered(1000));
        QCOMPARE(pane.TopRow(), Offset(0));
        pane.CaretToEnd();
        QCOMPARE(pane.Caret(), pane.Length());
        QCOMPARE(pane.SelectedBytes(), QByteArray());
        const QStringList rows = pane.VisibleRows();
        QCOMPARE(rows.size(), pane.RowsInView());
        QCOMPARE(rows.last(), QString());  // the empty row after the last line break
        QCOMPARE(rows[rows.size() - 2], QStringLiteral("line 999"));
        QCOMPARE(pane.verticalScrollBar()->value(), pane.verticalScrollBar()->maximum());
    }
    // Unwrapped, the end of a long last line comes into view sideways.
    ShownPane shown(false);
    shown.pane.Append(QByteArray(1000, 'a') + "END");
    shown.pane.CaretToEnd();
    QVERIFY(shown.pane.LeftColumn() > 900);
    QVERIFY(shown.pane.VisibleRows().constFirst().endsWith(QStringLiteral("END")));
}

void TextPaneTest::navigationKeys() {
    ShownPane shown(true);
    TextPane& pane = shown.pane;
    pane.Append(
        "ab\xD6\xD0"
        "c\r\nxy\r\n");
    pane.Select(0, 0);
    struct Step {
        Qt::Key key;
        Offset caret;
    };
    const Step steps[] = {
        {Qt::Key_Right, 1},
        {Qt::Key_Right, 2},
        {Qt::Key_Right, 4},  // over a two-byte character
        {Qt::Key_Right, 5},
        {Qt::Key_Right, 7},  // over CR LF at once
        {Qt::Key_Left, 5},
        {Qt::Key_Left, 4},
        {Qt::Key_Left, 2},
        {Qt::Key_End, 5},
        {Qt::Key_Home, 0},
        {Qt::Key_Down, 7},
        {Qt::Key_End, 9},
        // Up and Down keep to the column the caret came from, across a shorter row.
        {Qt::Key_Down, 11},
        {Qt::Key_Down, 11},
        {Qt::Key_Up, 9},
        {Qt::Key_Up, 2},
        {Qt::Key_Up, 2},
        {Qt::Key_Left, 1},
    };
    for (const Step& step : steps) {
        QTest::keyClick(&pane, step.key);
        QCOMPARE(pane.Caret(), step.caret);
        QCOMPARE(pane.SelectedBytes(), QByteArray());
        QCOMPARE(QApplication::focusWidget(), &pane);
    }
}

void TextPaneTest::pageKeysScroll() {
    for (bool wrap : {false, true}) {
        ShownPane shown(wrap);
        TextPane& pane = shown.pane;
        pane.Append(Numbered(300));
        const int rows = pane.RowsInView();
        QTest::keyClick(&pane, Qt::Key_PageDown);
        QCOMPARE(pane.VisibleRows().constFirst(), QStringLiteral("line %1").arg(rows - 1));
        QTest::keyClick(&pane, Qt::Key_PageDown);
        QTest::keyClick(&pane, Qt::Key_PageUp);
        QCOMPARE(pane.VisibleRows().constFirst(), QStringLiteral("line %1").arg(rows - 1));
        QTest::keyClick(&pane, Qt::Key_PageUp);
        QCOMPARE(pane.TopRow(), Offset(0));
        QCOMPARE(QApplication::focusWidget(), &pane);
    }
}

void TextPaneTest::mouseSelects() {
    ShownPane shown(true);
    TextPane& pane = shown.pane;
    pane.Append("0123456789\r\nabcdefghij\r\n");
    QWidget* view = pane.viewport();
    const QFontMetricsF metrics(pane.font());
    const qreal cell = metrics.horizontalAdvance(QLatin1Char('M'));
    const int row = QFontMetrics(pane.font()).lineSpacing();
    auto at = [&](int column, int line) {
        return QPoint(int(column * cell + 1), line * row + row / 2);
    };
    // Press on "2", drag to "c" on the next line: the bytes between, CR LF included.
    QTest::mousePress(view, Qt::LeftButton, {}, at(2, 0));
    QMouseEvent move(QEvent::MouseMove, at(2, 1), view->mapToGlobal(at(2, 1)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view, &move);
    QTest::mouseRelease(view, Qt::LeftButton, {}, at(2, 1));
    QCOMPARE(pane.SelectedBytes(), QByteArray("23456789\r\nab"));
    QCOMPARE(QApplication::focusWidget(), &pane);

    // A click alone selects nothing; Shift+click extends from the caret.
    QTest::mouseClick(view, Qt::LeftButton, {}, at(4, 0));
    QCOMPARE(pane.SelectedBytes(), QByteArray());
    QTest::mouseClick(view, Qt::LeftButton, Qt::ShiftModifier, at(7, 0));
    QCOMPARE(pane.SelectedBytes(), QByteArray("456"));
}

// Any span of any bytes appended in any split is selected and read back exactly.
void TextPaneTest::selectionOfAnySpan() {
    QRandomGenerator random(4242);
    for (int round = 0; round < 30; ++round) {
        TextPane pane;
        QByteArray expected;
        for (int piece = random.bounded(1, 40); piece > 0; --piece) {
            QByteArray bytes(random.bounded(0, 200), Qt::Uninitialized);
            for (char& byte : bytes)
                byte = char(random.bounded(256));
            pane.Append(bytes);
            expected += bytes;
        }
        expected.removeIf([](char byte) { return byte == '\0'; });
        QCOMPARE(pane.Bytes(), expected);
        for (int i = 0; i < 10; ++i) {
            const Offset a = random.bounded(expected.size() + 1);
            const Offset b = random.bounded(expected.size() + 1);
            pane.Select(a, b);
            QCOMPARE(pane.SelectedBytes(),
                     expected.mid(std::min(a, b), std::max(a, b) - std::min(a, b)));
        }
        pane.SelectAll();
        QCOMPARE(pane.SelectedBytes(), expected);
    }
}

void TextPaneTest::resizeKeepsPlace() {
    ShownPane shown(true);
    TextPane& pane = shown.pane;
    QByteArray text;
    for (int i = 0; i < 400; ++i)
        text += "word" + QByteArray::number(i) + ' ';
    pane.Append(text);
    for (int i = 0; i < 20; ++i)
        QTest::keyClick(&pane, Qt::Key_Down);
    QVERIFY(pane.TopRow() > 0);
    // The byte that was first in view is in the first row after each resize.
    for (int width : {500, 120, 301}) {
        const Offset top = pane.TopRow();
        pane.resize(width, 200);
        QVERIFY(pane.TopRow() <= top);
        QVERIFY(pane.TopRow() + pane.VisibleRows().constFirst().size() > top);
    }
}

// Appending never paints by itself: at most one paint a frame, however many appends.
void TextPaneTest::repaintsHeldToFrames() {
    ShownPane shown(true);
    TextPane& pane = shown.pane;
    PaintCounter counter;
    pane.viewport()->installEventFilter(&counter);
    QCoreApplication::processEvents();
    counter.paints = 0;
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < 2000; ++i) {
        pane.Append("data\n");
        QCoreApplication::processEvents();
    }
    const qint64 frames = clock.elapsed() / 16 + 2;
    QVERIFY2(
        counter.paints <= frames,
        qPrintable(QStringLiteral("%1 paints in %2 ms").arg(counter.paints).arg(clock.elapsed())));
    QTRY_VERIFY(counter.paints >= 1);  // and the pane does get painted
}

// Appends between two frames are painted once, and the paint reports how far it painted.
void TextPaneTest::appendsPaintedOnceAFrame() {
    ShownPane shown(false);
    TextPane& pane = shown.pane;
    PaintCounter counter;
    pane.viewport()->installEventFilter(&counter);
    QSignalSpy painted(&pane, &TextPane::Painted);
    QTest::qWait(50);
    counter.paints = 0;
    for (int i = 0; i < 3; ++i)
        pane.Append("line " + QByteArray::number(i) + "\n");
    QTRY_COMPARE(painted.count(), 1);
    QTest::qWait(50);
    QCOMPARE(counter.paints, 1);
    QCOMPARE(painted.count(), 1);
    QCOMPARE(painted.last().at(0).toLongLong(), qint64(pane.Length()));
}

// Once a change is painted, the pane runs no timer and paints nothing until the next change.
void TextPaneTest::idlePaneRunsNoTimer() {
    ShownPane shown(true);
    TextPane& pane = shown.pane;
    PaintCounter counter;
    pane.viewport()->installEventFilter(&counter);
    QSignalSpy painted(&pane, &TextPane::Painted);
    pane.Append(Numbered(5));
    pane.PlaceCaret(pane.Length());
    QTRY_VERIFY(!painted.isEmpty());
    QTest::qWait(50);
    QList<QObject*> objects = pane.findChildren<QObject*>();
    objects << &pane;
    for (QObject* object : objects)
        QVERIFY2(QAbstractEventDispatcher::instance()->registeredTimers(object).isEmpty(),
                 object->metaObject()->className());
    counter.paints = 0;
    QTest::qWait(100);
    QCOMPARE(counter.paints, 0);
}

// A trickle repaints the rows it changed, not the view; bytes below the view paint nothing.
void TextPaneTest::repaintsOnlyChangedRows() {
    ShownPane shown(false);
    TextPane& pane = shown.pane;
    PaintCounter counter;
    pane.viewport()->installEventFilter(&counter);
    QSignalSpy painted(&pane, &TextPane::Painted);
    pane.Append(Numbered(5));
    QTRY_VERIFY(!painted.isEmpty());
    QTest::qWait(50);
    counter.paints = 0;
    pane.Append("abc");  // the sixth row
    QTRY_COMPARE(counter.paints, 1);
    const int rowHeight = int(std::ceil(QFontMetricsF(pane.font()).lineSpacing()));
    QCOMPARE(counter.rect.top(), 5 * rowHeight);
    QCOMPARE(counter.rect.bottom(), pane.viewport()->rect().bottom());
    QCOMPARE(painted.last().at(0).toLongLong(), qint64(pane.Length()));

    pane.Append(Numbered(100));
    QTRY_COMPARE(counter.paints, 2);
    QTest::qWait(50);
    counter.paints = 0;
    pane.Append("more\n");
    QTest::qWait(100);
    QCOMPARE(counter.paints, 0);
}

// Following the end of a long pane, the vertical scroll bar's range grows with every batch, but its
// handle stays at its smallest at the bottom: the bar is not painted again until it moves, not even
// for a moment between the range's growth and the value's.
void TextPaneTest::scrollBarRepaintsOnlyWhenItLooksDifferent() {
    for (bool wrap : {false, true}) {
        ShownPane shown(wrap);
        TextPane& pane = shown.pane;
        QScrollBar* bar = pane.verticalScrollBar();
        PaintCounter barPaints;
        bar->installEventFilter(&barPaints);
        QSignalSpy painted(&pane, &TextPane::Painted);
        pane.Append(Numbered(5000));
        pane.CaretToEnd();
        QTRY_VERIFY(barPaints.paints > 0);
        QTest::qWait(50);
        auto handle = [bar] {
            QStyleOptionSlider option;
            option.initFrom(bar);
            option.orientation = bar->orientation();
            option.minimum = bar->minimum();
            option.maximum = bar->maximum();
            option.sliderPosition = option.sliderValue = bar->value();
            option.pageStep = bar->pageStep();
            option.singleStep = bar->singleStep();
            option.rect = bar->rect();
            return bar->style()->subControlRect(QStyle::CC_ScrollBar, &option,
                                                QStyle::SC_ScrollBarSlider, bar);
        };
        const QRect before = handle();
        const int range = bar->maximum();
        for (int i = 0; i < 5; ++i) {
            barPaints.paints = 0;
            const qsizetype paints = painted.count();
            pane.Append(Numbered(200));
            pane.CaretToEnd();
            QTRY_VERIFY(painted.count() > paints);
            QTest::qWait(20);
            QCOMPARE(barPaints.paints, 0);
        }
        QVERIFY(bar->maximum() > range);
        QCOMPARE(bar->value(), bar->maximum());
        QCOMPARE(handle(), before);
        // Scrolled to the top, the handle moves, and the bar shows it.
        pane.PlaceCaret(0);
        QTRY_VERIFY(barPaints.paints > 0);
        QCOMPARE(bar->value(), 0);
        QVERIFY(handle() != before);
    }
}

// Following the end line by line, the view moves pixels and paints the rest: what is on the
// screen is what a whole repaint gives.
void TextPaneTest::scrolledPixelsMatchAWholePaint_data() {
    QTest::addColumn<bool>("wrap");
    QTest::addColumn<bool>("focus");  // without it, no caret is drawn
    QTest::newRow("unwrapped") << false << true;
    QTest::newRow("wrapped") << true << true;
    QTest::newRow("unwrapped, without the focus") << false << false;
    QTest::newRow("wrapped, without the focus") << true << false;
}

void TextPaneTest::scrolledPixelsMatchAWholePaint() {
    QFETCH(bool, wrap);
    QFETCH(bool, focus);
    ShownPane shown(wrap);
    TextPane& pane = shown.pane;
    if (!focus)
        pane.clearFocus();
    auto screenIsAWholePaint = [&pane] {
        QTest::qWait(50);
        return ShownAsAWholePaint(pane.viewport());
    };
    QSignalSpy painted(&pane, &TextPane::Painted);
    QRandomGenerator random(5);
    for (int i = 0; i < 60; ++i) {
        const auto [first, rest] = TrickleLine(random, i);
        pane.Append(first);
        QCoreApplication::processEvents();
        const TextPane::AppendResult result = pane.Append(rest);
        pane.PlaceCaret(Offset(result.afterLastLineFeed));
        const qsizetype paints = painted.count();
        QTRY_VERIFY(painted.count() > paints);
    }
    QTRY_VERIFY(pane.TopRow() > 0);
    QVERIFY(screenIsAWholePaint());
}

// Following the end, the handle of the vertical bar moves by a pixel or two, and only where it was
// and is is painted again; what is on the screen is what a whole paint of the bar gives, on the way
// and after a jump to the top and back.
void TextPaneTest::scrollBarPixelsMatchAWholePaint_data() {
    QTest::addColumn<bool>("wrap");
    QTest::newRow("unwrapped") << false;
    QTest::newRow("wrapped") << true;
}

void TextPaneTest::scrollBarPixelsMatchAWholePaint() {
    QFETCH(bool, wrap);
    ShownPane shown(wrap);
    TextPane& pane = shown.pane;
    QScrollBar* bar = pane.verticalScrollBar();
    PaintCounter barPaints;
    bar->installEventFilter(&barPaints);
    int partPaints = 0;
    auto screenIsAWholePaint = [&] {
        QTest::qWait(20);
        if (!bar->isVisible())
            return true;
        return ShownAsAWholePaint(bar);
    };
    QSignalSpy painted(&pane, &TextPane::Painted);
    QRandomGenerator random(7);
    for (int i = 0; i < 80; ++i) {
        const auto [first, rest] = TrickleLine(random, i);
        pane.Append(first);
        QCoreApplication::processEvents();
        barPaints.paints = 0;
        const TextPane::AppendResult result = pane.Append(rest);
        pane.PlaceCaret(Offset(result.afterLastLineFeed));
        const qsizetype paints = painted.count();
        QTRY_VERIFY(painted.count() > paints);
        if (barPaints.paints > 0 && barPaints.rect.height() < bar->height())
            ++partPaints;
        QVERIFY2(screenIsAWholePaint(), qPrintable(QStringLiteral("after line %1").arg(i)));
    }
    // Wrapped, the bar counts bytes, and its handle creeps by a pixel at a time: painted in part.
    if (wrap)
        QVERIFY(partPaints > 0);
    pane.PlaceCaret(0);
    QTRY_COMPARE(bar->value(), 0);
    QVERIFY(screenIsAWholePaint());
    pane.CaretToEnd();
    QTRY_COMPARE(bar->value(), bar->maximum());
    QVERIFY(screenIsAWholePaint());
}

QTEST_MAIN(TextPaneTest)
#include "tst_textpane.moc"
