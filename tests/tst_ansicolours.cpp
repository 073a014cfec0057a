// ANSI colours in the window: a device on a pty writes coloured log lines; with ViewOptions / ANSI
// Colours on, both panes draw the text in its colours without the sequences, find and copy go by
// the text as shown, and Copy as Hex and Save Receive Select keep every byte.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QTest>

#include "app/findwindow.h"
#include "platform/simplecombo.h"
#include "portfixture.h"
#include "scripteddialog.h"
#include "text/palette.h"

using Offset = pane::TextPane::Offset;

namespace {

const QByteArray kLog =
    "\x1B[0;32mI (123) wifi: connected\x1B[0m\r\n"
    "\x1B[0;31mE (456) boot: failed\x1B[0m\r\n"
    "\x1B[0;33mW (789) heap: low\x1B[0m\r\n"
    "\x1B[0;32mI (901) net: \x1B[1mup\x1B[0m\x1B[K\r\n";

QWidget* Focus() {
    return QApplication::focusWidget();
}

// The pixels of a row of the pane that are clearly of one hue: the red, green or blue channel
// above both others by a margin. Grey text (the pane's own) has none.
struct Hues {
    int red = 0;
    int green = 0;
    int blue = 0;
    int yellow = 0;      // red and green above blue
    int rightmost = -1;  // the last column of any pixel not of the ground
};

Hues HuesOfRow(const pane::TextPane& pane, int row) {
    const QImage image = pane.viewport()->grab().toImage();
    const QColor ground = pane.palette().color(QPalette::Base);
    Hues hues;
    constexpr int kMargin = 60;
    for (int y = row * pane.RowHeight(); y < (row + 1) * pane.RowHeight(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel == ground)
                continue;
            hues.rightmost = std::max(hues.rightmost, x);
            const int r = pixel.red(), g = pixel.green(), b = pixel.blue();
            if (r > g + kMargin && r > b + kMargin)
                ++hues.red;
            else if (g > r + kMargin && g > b + kMargin)
                ++hues.green;
            else if (b > r + kMargin && b > g + kMargin)
                ++hues.blue;
        }
    }
    return hues;
}

// The pixels of a row drawn in the colour: those that lie between the ground and the colour, more
// than half way to it, with the ground's share the same in every channel (antialiased glyphs
// mix the two).
int InkOfRow(const pane::TextPane& pane, int row, const QColor& ink) {
    const QImage image = pane.viewport()->grab().toImage();
    const QColor ground = pane.palette().color(QPalette::Base);
    const int inkChannels[3] = {ink.red(), ink.green(), ink.blue()};
    const int groundChannels[3] = {ground.red(), ground.green(), ground.blue()};
    int widest = 0;
    for (int c = 1; c < 3; ++c)
        if (std::abs(inkChannels[c] - groundChannels[c]) >
            std::abs(inkChannels[widest] - groundChannels[widest]))
            widest = c;
    int count = 0;
    for (int y = row * pane.RowHeight(); y < (row + 1) * pane.RowHeight(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            const int channels[3] = {pixel.red(), pixel.green(), pixel.blue()};
            const double share = double(channels[widest] - groundChannels[widest]) /
                                 (inkChannels[widest] - groundChannels[widest]);
            if (share < 0.5 || share > 1.05)
                continue;
            bool same = true;
            for (int c = 0; c < 3; ++c)
                same = same &&
                       std::abs(groundChannels[c] + share * (inkChannels[c] - groundChannels[c]) -
                                channels[c]) < 14;
            count += same ? 1 : 0;
        }
    }
    return count;
}

// The colour the pane draws an ANSI colour in, made readable on its ground.
QColor InkOf(const pane::TextPane& pane, int index) {
    auto rgb = [](const QColor& colour) {
        return palette::Rgb{std::uint8_t(colour.red()), std::uint8_t(colour.green()),
                            std::uint8_t(colour.blue())};
    };
    ansi::Attributes attributes;
    attributes.foreground = ansi::Colour::Indexed(index);
    const palette::Colours colours = palette::ColoursOf(
        attributes,
        {rgb(pane.palette().color(QPalette::Text)), rgb(pane.palette().color(QPalette::Base))});
    return QColor(colours.foreground.red, colours.foreground.green, colours.foreground.blue);
}

// Waits until the pane has painted what it holds.
void Settle(pane::TextPane& pane) {
    pane.viewport()->repaint();
    QCoreApplication::processEvents();
}

}  // namespace

class AnsiColoursTest : public QObject {
    Q_OBJECT
private slots:
    void coloursShownSequencesNotDrawn();
    void findAndCopyFollowTheView();
    void sequenceSplitByTheLineAndAnEscAtTheEnd();
};

// The entry is the last of ViewOptions and off: the sequences show as received. On, the rows hold
// the text alone, drawn in its colours, in the transmit pane too; the choice is kept.
void AnsiColoursTest::coloursShownSequencesNotDrawn() {
    PortFixture port;
    port.Open();
    TMainForm& form = port.form;
    QCOMPARE(form.ViewOptions->actions().last(), form.AnsiColoursView);
    QCOMPARE(form.AnsiColoursView->text(), QStringLiteral("ANSI Colours"));
    QVERIFY(!form.AnsiColoursView->isChecked());

    port.pty.Write(kLog);
    QTRY_COMPARE(form.Receive->Length(), Offset(kLog.size()));
    form.Receive->SetWordWrap(false);
    Settle(*form.Receive);
    QCOMPARE(form.Receive->VisibleRows().value(0),
             QStringLiteral("^[[0;32mI (123) wifi: connected^[[0m"));
    const Hues plain = HuesOfRow(*form.Receive, 0);
    QCOMPARE(plain.green, 0);
    QCOMPARE(InkOfRow(*form.Receive, 0, InkOf(*form.Receive, 2)), 0);

    form.AnsiColoursView->trigger();
    QVERIFY(form.Receive->AnsiColours());
    QVERIFY(form.Trans->AnsiColours());
    QCOMPARE(form.Receive->VisibleRows().mid(0, 4),
             QStringList({"I (123) wifi: connected", "E (456) boot: failed", "W (789) heap: low",
                          "I (901) net: up"}));
    Settle(*form.Receive);
    const Hues green = HuesOfRow(*form.Receive, 0);
    const Hues red = HuesOfRow(*form.Receive, 1);
    QVERIFY(green.green > 20 && green.red == 0 && green.blue == 0);
    QVERIFY(red.red > 20 && red.green == 0);
    // Each row in its own colour, and in no other row's.
    const int colours[3] = {2, 1, 3};
    for (int row = 0; row < 3; ++row) {
        for (int other = 0; other < 3; ++other) {
            const int ink = InkOfRow(*form.Receive, row, InkOf(*form.Receive, colours[other]));
            if (other == row)
                QVERIFY2(ink > 20, qPrintable(QStringLiteral("row %1: %2").arg(row).arg(ink)));
            else
                QVERIFY2(
                    ink < 3,
                    qPrintable(QStringLiteral("row %1 in %2: %3").arg(row).arg(other).arg(ink)));
        }
    }

    // The sequences are not drawn: the row ends where its 23 characters do, a third shorter
    // than with them.
    const qreal cell = form.Receive->CellWidth();
    QVERIFY2(green.rightmost < int(24 * cell), qPrintable(QString::number(green.rightmost)));
    QVERIFY(plain.rightmost > int(33 * cell));
    // The bytes are as they came.
    QCOMPARE(form.Receive->Bytes(), kLog);

    // The transmit pane shows what was sent in colours too.
    form.Trans->Append("\x1B[34mblue\x1B[0m sent\r\n");
    Settle(*form.Trans);
    QCOMPARE(form.Trans->VisibleRows().value(0), QStringLiteral("blue sent"));
    QVERIFY(HuesOfRow(*form.Trans, 0).blue > 10);

    // Off again: as received; the choice is in the settings file.
    QVERIFY(port.fixture.IniBytes().contains("[ansi colours]\r\nShown=1\r\n"));
    form.AnsiColoursView->trigger();
    QCOMPARE(form.Receive->VisibleRows().value(0),
             QStringLiteral("^[[0;32mI (123) wifi: connected^[[0m"));
    QVERIFY(port.fixture.IniBytes().contains("[ansi colours]\r\nShown=0\r\n"));
}

// With colours shown, find matches the text as shown, over a sequence inside a match, and not
// the sequences; Copy copies the shown text; Copy as Hex and Save Receive Select every byte.
void AnsiColoursTest::findAndCopyFollowTheView() {
    PortFixture port;
    port.Open();
    TMainForm& form = port.form;
    port.pty.Write(kLog);
    QTRY_COMPARE(form.Receive->Length(), Offset(kLog.size()));
    form.AnsiColoursView->trigger();

    QTest::keyClick(Focus(), Qt::Key_F, Qt::ControlModifier);
    FindWindow* finder = form.Finder();
    QVERIFY(finder);
    QTRY_COMPARE(Focus(), finder->PatternEdit());
    QTest::keyClicks(Focus(), QStringLiteral("net: up"));
    QTRY_VERIFY(finder->Finished());
    QCOMPARE(finder->Matches().size(), std::size_t(1));
    QTest::keyClick(Focus(), Qt::Key_Return);
    QCOMPARE(form.Receive->SelectedBytes(), QByteArray("net: \x1B[1mup"));

    finder->PatternEdit()->setText(QStringLiteral("[0;3"));
    QTRY_VERIFY(finder->Finished());
    QCOMPARE(finder->CountLabel()->text(), QStringLiteral("Not found"));
    // Colours off: the find starts over on the bytes as shown then, sequences and all.
    form.AnsiColoursView->trigger();
    QTRY_VERIFY(finder->Finished());
    QCOMPARE(finder->CountLabel()->text(), QStringLiteral("4 found"));
    form.AnsiColoursView->trigger();
    QTRY_COMPARE(finder->CountLabel()->text(), QStringLiteral("Not found"));
    finder->close();
    form.activateWindow();
    QTRY_COMPARE(QApplication::activeWindow(), &form);

    // The first two rows, selected with the mouse from the first cell to the start of the third.
    form.Receive->SetWordWrap(false);
    const int rowHeight = form.Receive->RowHeight();
    const QPoint from(1, rowHeight / 2);
    const QPoint to(1, 2 * rowHeight + rowHeight / 2);
    QTest::mousePress(form.Receive->viewport(), Qt::LeftButton, {}, from);
    QTest::mouseMove(form.Receive->viewport(), to);
    QTest::mouseRelease(form.Receive->viewport(), Qt::LeftButton, {}, to);
    const qsizetype third = kLog.indexOf("\x1B[0;33m");
    QCOMPARE(form.Receive->SelectionStart(), Offset(0));
    QCOMPARE(form.Receive->SelectionEnd(), Offset(third));

    QApplication::clipboard()->clear();
    form.Command->setFocus();
    QTest::keyClick(Focus(), Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    QTRY_COMPARE(QApplication::clipboard()->text(),
                 QStringLiteral("I (123) wifi: connected\r\nE (456) boot: failed\r\n"));

    QVERIFY(form.Receive->CopySelection(pane::TextPane::CopyAs::Hex));
    QTRY_VERIFY(QApplication::clipboard()->text().startsWith(
        QStringLiteral("1B 5B 30 3B 33 32 6D 49 20 28")));
    QCOMPARE(QApplication::clipboard()->text().split(' ').size(), int(third));

    ScriptedSaveDialog dialog;
    const QString path = port.fixture.Folder() + QStringLiteral("/log.txt");
    dialog.script = ScriptedSaveDialog::Choose(path);
    form.SaveReceiveSelect1->trigger();
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), kLog.left(third));
}

// A sequence that the line splits over two reads colours the text after it; an ESC at the very
// end of the pane is not drawn until the bytes after it tell what it is; a clear cuts a
// sequence half received, and what comes next is read afresh.
void AnsiColoursTest::sequenceSplitByTheLineAndAnEscAtTheEnd() {
    PortFixture port;
    port.Open();
    TMainForm& form = port.form;
    form.AnsiColoursView->trigger();
    port.pty.Write("\x1B[0;3");
    QTRY_COMPARE(form.Receive->Length(), Offset(5));
    QCOMPARE(form.Receive->VisibleRows().value(0), QString());
    const QByteArray rest("1mE (5) split\x1B[0m\r\ntail\x1B");
    port.pty.Write(rest);
    QTRY_COMPARE(form.Receive->Length(), Offset(5 + rest.size()));
    QCOMPARE(form.Receive->VisibleRows().mid(0, 2), QStringList({"E (5) split", "tail"}));
    Settle(*form.Receive);
    QVERIFY(HuesOfRow(*form.Receive, 0).red > 20);
    // The ESC was no sequence: a line feed ends it, and it shows as received.
    port.pty.Write("\n");
    QTRY_COMPARE(form.Receive->Length(), Offset(6 + rest.size()));
    QCOMPARE(form.Receive->VisibleRows().value(1), QStringLiteral("tail^["));

    port.pty.Write("\x1B[1;3");
    QTRY_COMPARE(form.Receive->Length(), Offset(11 + rest.size()));
    form.Receive->Clear();
    port.pty.Write("4mX\r\n");
    QTRY_COMPARE(form.Receive->Length(), Offset(5));
    QCOMPARE(form.Receive->VisibleRows().value(0), QStringLiteral("4mX"));
}

QTEST_MAIN(AnsiColoursTest)
#include "tst_ansicolours.moc"
