// The view menu in the window: find in its own window, the hex view saved byte-exact, the copy and
// zoom shortcuts from any control, and the view settings kept in the settings file.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFontDialog>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <optional>

#include "app/findwindow.h"
#include "pane/hexview.h"
#include "platform/simplecombo.h"
#include "portfixture.h"
#include "scripteddialog.h"

using Offset = pane::TextPane::Offset;

namespace {

QWidget* Focus() {
    return QApplication::focusWidget();
}

// Opens the find window with Ctrl+F pressed wherever the focus is, and waits until it has it.
FindWindow* OpenFinder(TMainForm& form) {
    QTest::keyClick(Focus(), Qt::Key_F, Qt::ControlModifier);
    FindWindow* finder = form.Finder();
    if (!finder)
        return nullptr;
    // A window that belongs to the active one counts as active too: wait for the activation.
    for (int waited = 0; QApplication::activeWindow() != finder && waited < 5000; waited += 10)
        QTest::qWait(10);
    return finder;
}

}  // namespace

class ViewTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void findGoesFromMatchToMatch();
    void findKeepsItsFocusWhileLinesArrive();
    void findFromTheEndOfALongHistory();
    void hexSelectionSavedExactly();
    void copyShortcutFromAnyControl();
    void findWindowOnTheMainWindowsScreen_data();
    void findWindowOnTheMainWindowsScreen();
    void fontDialogOpensOnThePanesFont();
    void viewSettingsKept();
    void viewSectionWrittenWhole_data();
    void viewSectionWrittenWhole();

private:
    std::unique_ptr<FormFixture> fixture_;
};

void ViewTest::init() {
    fixture_ = std::make_unique<FormFixture>(DefaultSettingsFile());
}

void ViewTest::cleanup() {
    fixture_.reset();
}

// Ctrl+F from the command box opens a window of its own; the escape-built pattern is found only
// at character starts; Enter and F3 go forward, Shift+F3 back, round the end; Esc closes it.
void ViewTest::findGoesFromMatchToMatch() {
    TMainForm& form = fixture_->Open();
    // A Chinese character whose second byte is ESC-like would be no help; 0x96 0x5C hides a
    // backslash, and the escape sequences are the matches.
    const QByteArray bytes = QByteArray("a\x1B[1m b \x96\x5C[ c\r\n\x1B[0m\r\n").repeated(3);
    form.Receive->Append(bytes);
    form.Command->setFocus();
    FindWindow* finder = OpenFinder(form);
    QVERIFY(finder);
    QVERIFY(finder->isWindow());
    QVERIFY(!finder->isModal());
    QVERIFY(finder->parentWidget() == &form);
    QCOMPARE(Focus(), finder->PatternEdit());

    QTest::keyClicks(Focus(), QStringLiteral("\\x1B["));
    QTRY_VERIFY(finder->Finished());
    QCOMPARE(finder->Matches().size(), std::size_t(6));
    QCOMPARE(finder->CountLabel()->text(), QStringLiteral("6 found"));
    std::vector<Offset> expected;
    for (qsizetype at = bytes.indexOf("\x1B["); at >= 0; at = bytes.indexOf("\x1B[", at + 1))
        expected.push_back(Offset(at));
    QCOMPARE(finder->Matches(), expected);

    form.Receive->PlaceCaret(0);
    QTest::keyClick(Focus(), Qt::Key_Return);
    QCOMPARE(form.Receive->SelectionStart(), expected[0]);
    QCOMPARE(form.Receive->SelectedBytes(), QByteArray("\x1B["));
    QTest::keyClick(Focus(), Qt::Key_F3);
    QCOMPARE(form.Receive->SelectionStart(), expected[1]);
    QTest::keyClick(Focus(), Qt::Key_F3, Qt::ShiftModifier);
    QCOMPARE(form.Receive->SelectionStart(), expected[0]);
    QTest::keyClick(Focus(), Qt::Key_F3, Qt::ShiftModifier);
    QCOMPARE(form.Receive->SelectionStart(), expected[5]);

    // A pattern that only a byte search would find inside the character.
    finder->PatternEdit()->setText(QStringLiteral("\\\\["));
    QTRY_VERIFY(finder->Finished());
    QCOMPARE(finder->CountLabel()->text(), QStringLiteral("Not found"));

    QTest::keyClick(Focus(), Qt::Key_Escape);
    QTRY_VERIFY(!finder->isVisible());
}

// The line-feed rule puts the command box in focus in the main window; the find window, a window
// of its own, keeps the keys while lines arrive.
void ViewTest::findKeepsItsFocusWhileLinesArrive() {
    fixture_.reset();
    PortFixture port;
    port.Open();
    TMainForm& form = port.form;
    FindWindow* finder = OpenFinder(form);
    QVERIFY(finder);
    QCOMPARE(Focus(), finder->PatternEdit());
    for (int i = 0; i < 3; ++i) {
        port.pty.Write("line " + QByteArray::number(i) + "\r\n");
        QTRY_COMPARE(form.Receive->Length(), Offset(8 * (i + 1)));
        QTest::keyClicks(Focus(), QString::number(i));
    }
    QCOMPARE(finder->PatternEdit()->text(), QStringLiteral("012"));
    QCOMPARE(QApplication::activeWindow(), finder);
    QCOMPARE(form.focusWidget(), form.Command->Edit());
}

// With the caret at the end of a long history, as a flood leaves it, Enter goes round to the
// first match without waiting for the search of everything before the caret, and Shift+F3 waits
// for the match nearest before the caret instead of taking the last one found so far.
void ViewTest::findFromTheEndOfALongHistory() {
    TMainForm& form = fixture_->Open();
    const QByteArray pattern = "NEEDLE";
    // Lines between the two matches, enough that the search takes far longer than the look at
    // the last line.
    QByteArray lines =
        QByteArray("a line that holds no match at all, 0123456789\r\n").repeated(8192);
    QByteArray history = "first " + pattern + "\r\n";
    const Offset first = Offset(history.indexOf(pattern));
    for (int i = 0; i < 64; ++i)
        history += lines;
    const Offset last = Offset(history.size() + 5);
    history += "last " + pattern + " seen\r\n";
    form.Receive->Append(history);
    const Offset end = Offset(history.size());
    struct Case {
        Qt::KeyboardModifiers modifiers;
        Offset expected;
        bool beforeTheSearchEnds;  // whether the move comes while the search runs
    };
    for (const Case& c :
         {Case{Qt::NoModifier, first, true}, Case{Qt::ShiftModifier, last, false}}) {
        form.Receive->PlaceCaret(end);
        form.activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), &form);
        form.Command->setFocus();
        FindWindow* finder = OpenFinder(form);
        QVERIFY(finder);
        std::optional<bool> finishedAtTheMove;
        const QMetaObject::Connection connection =
            connect(form.Receive, &pane::TextPane::SelectionMade, this,
                    [&] { finishedAtTheMove = finder->Finished(); });
        // Typed anew: the search starts over, and the move is asked for at once.
        QTest::keyClicks(Focus(), QString::fromLatin1(pattern));
        if (c.modifiers == Qt::NoModifier)
            QTest::keyClick(Focus(), Qt::Key_Return);
        else
            QTest::keyClick(Focus(), Qt::Key_F3, c.modifiers);
        QTRY_VERIFY(finishedAtTheMove.has_value());
        disconnect(connection);
        QCOMPARE(form.Receive->SelectionStart(), c.expected);
        QCOMPARE(form.Receive->SelectedBytes(), pattern);
        if (c.beforeTheSearchEnds)
            QCOMPARE(*finishedAtTheMove, false);
        QTRY_VERIFY(finder->Finished());
        QCOMPARE(finder->Matches(), (std::vector<Offset>{first, last}));
        QTest::keyClick(Focus(), Qt::Key_Escape);
        QTRY_VERIFY(!finder->isVisible());
    }
}

// A span selected with the mouse in the hex view is saved byte for byte, invalid bytes and a
// character split by the span included.
void ViewTest::hexSelectionSavedExactly() {
    TMainForm& form = fixture_->Open();
    QByteArray bytes;
    for (int i = 0; i < 64; ++i)
        bytes += char(i % 7 == 0 ? 0x80 : 0x41 + i % 26);
    bytes.insert(18, "\xD6\xD0");
    form.Receive->Append(bytes);
    form.HexReceiveView->trigger();
    QVERIFY(form.Receive->HexView());
    form.Receive->horizontalScrollBar()->setValue(0);

    const qreal cell = form.Receive->CellWidth();
    const int rowHeight = form.Receive->RowHeight();
    // From byte 3 to byte 19 (inside the character), in the hex digits.
    const QPoint from(int((pane::HexCellOfByte(8, 3) + 0.5) * cell), rowHeight / 2);
    const QPoint to(int((pane::HexCellOfByte(8, 3) + 0.5) * cell), rowHeight + rowHeight / 2);
    QTest::mousePress(form.Receive->viewport(), Qt::LeftButton, {}, from);
    QTest::mouseMove(form.Receive->viewport(), to);
    QTest::mouseRelease(form.Receive->viewport(), Qt::LeftButton, {}, to);
    QCOMPARE(form.Receive->SelectionStart(), Offset(3));
    QCOMPARE(form.Receive->SelectionEnd(), Offset(19));

    ScriptedSaveDialog dialog;
    const QString path = fixture_->Folder() + QStringLiteral("/hex.ser");
    dialog.script = ScriptedSaveDialog::Choose(path);
    form.SaveReceiveSelect1->trigger();
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), bytes.mid(3, 16));
}

// Ctrl+Shift+C copies the selection of the pane that last had one, from the command box too;
// pressed in a pane, its Ctrl and Shift go to the command box first, as every key there.
void ViewTest::copyShortcutFromAnyControl() {
    TMainForm& form = fixture_->Open();
    form.Receive->Append("one \xD6\xD0 two");
    form.Trans->Append("sent");
    form.Trans->Select(0, 2);
    form.Receive->Select(4, 6);
    form.Command->setFocus();
    QApplication::clipboard()->clear();
    QTest::keyClick(Focus(), Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    QTRY_COMPARE(QApplication::clipboard()->text(), QStringLiteral("中"));

    form.Trans->Select(0, 4);
    form.Receive->setFocus();
    QTest::keyClick(Focus(), Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    QTRY_COMPARE(QApplication::clipboard()->text(), QStringLiteral("sent"));
    QCOMPARE(Focus(), form.Command->Edit());

    // From the find window too, a window of its own: a match found there is copied.
    FindWindow* finder = OpenFinder(form);
    QVERIFY(finder);
    QTest::keyClicks(Focus(), QStringLiteral("two"));
    QTRY_VERIFY(finder->Finished());
    QTest::keyClick(Focus(), Qt::Key_Return);
    QCOMPARE(form.Receive->SelectedBytes(), QByteArray("two"));
    QCOMPARE(Focus(), finder->PatternEdit());
    QTest::keyClick(Focus(), Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    QTRY_COMPARE(QApplication::clipboard()->text(), QStringLiteral("two"));
    QCOMPARE(finder->PatternEdit()->text(), QStringLiteral("two"));
}

void ViewTest::findWindowOnTheMainWindowsScreen_data() {
    // Where the main window's frame stands, from the screen's right edge and bottom edge (the
    // screen is narrower than the main window and the find window side by side); the side the
    // find window takes.
    QTest::addColumn<QPoint>("fromRightBottom");
    QTest::addColumn<QString>("side");
    QTest::newRow("room on the right only") << QPoint(-1300, -500) << "right";
    QTest::newRow("room on the left only") << QPoint(-150, -500) << "left";
    QTest::newRow("no room beside, low on the screen") << QPoint(-700, -40) << "over";
}

// The find window opens beside the main window where there is room, and wholly on the main
// window's screen in every case, level with the main window as far as the screen allows.
void ViewTest::findWindowOnTheMainWindowsScreen() {
    QFETCH(QPoint, fromRightBottom);
    QFETCH(QString, side);
    TMainForm& form = fixture_->Open();
    const QRect screen = form.screen()->availableGeometry();
    form.move(screen.bottomRight() + QPoint(1, 1) + fromRightBottom);
    form.Command->setFocus();
    FindWindow* finder = OpenFinder(form);
    QVERIFY(finder);
    const QRect main = form.frameGeometry();
    const QRect found = finder->frameGeometry();
    QVERIFY2(screen.contains(found), qPrintable(QStringLiteral("%1,%2 %3x%4 on %5x%6")
                                                    .arg(found.x())
                                                    .arg(found.y())
                                                    .arg(found.width())
                                                    .arg(found.height())
                                                    .arg(screen.width())
                                                    .arg(screen.height())));
    QCOMPARE(found.top(), std::min(main.top(), screen.bottom() + 1 - found.height()));
    if (side == "right")
        QVERIFY(found.left() > main.right());
    else if (side == "left")
        QVERIFY(found.right() < main.left());
}

// The dialog starts on the panes' own font, so that OK without a change changes nothing.
void ViewTest::fontDialogOpensOnThePanesFont() {
    TMainForm& form = fixture_->Open();
    QFont offered;
    QTimer answer;
    answer.setInterval(10);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFontDialog*>(QApplication::activeModalWidget());
        if (!dialog || QApplication::activeWindow() != dialog)
            return;
        answer.stop();
        offered = dialog->currentFont();
        QTest::keyClick(Focus(), Qt::Key_Return);
    });
    answer.start();
    const QFont before = form.Receive->font();
    form.ChoosePaneFont->trigger();
    QVERIFY(!answer.isActive());
    QCOMPARE(offered.family(), QStringLiteral("WenQuanYi Micro Hei Mono"));
    QCOMPARE(form.Receive->font().family(), before.family());
    QCOMPARE(form.Receive->font().pixelSize(), before.pixelSize());
    QCOMPARE(form.Receive->font().styleName(), before.styleName());
    QVERIFY(!form.Receive->font().italic());
}

// The hex view and the zoom come back in the next window; Ctrl+plus and Ctrl+0 act from an edit
// field.
void ViewTest::viewSettingsKept() {
    {
        TMainForm& form = fixture_->Open();
        QCOMPARE(form.Receive->font().pixelSize(), 12);
        form.HexReceiveView->trigger();
        form.Command->setFocus();
        QTest::keyClick(Focus(), Qt::Key_Equal, Qt::ControlModifier);
        QTest::keyClick(Focus(), Qt::Key_Plus, Qt::ControlModifier);
        QCOMPARE(form.Receive->font().pixelSize(), 14);
        QCOMPARE(form.Trans->font().pixelSize(), 14);
        QCOMPARE(form.Command->Text(), QStringLiteral("Please input command here!"));
        QVERIFY(fixture_->Close());
    }
    const QByteArray ini = fixture_->IniBytes();
    QVERIFY(ini.contains("[view]\r\nReceiveHex=1\r\n"));
    QVERIFY(ini.contains("Zoom=2\r\n"));
    QVERIFY(ini.startsWith(DefaultSettingsFile().left(20)));

    TMainForm& form = fixture_->Open();
    QVERIFY(form.Receive->HexView());
    QVERIFY(form.HexReceiveView->isChecked());
    QVERIFY(!form.Trans->HexView());
    QCOMPARE(form.Receive->font().pixelSize(), 14);
    form.TransPrefix->setFocus();
    QTest::keyClick(Focus(), Qt::Key_0, Qt::ControlModifier);
    QCOMPARE(form.Receive->font().pixelSize(), 12);
}

void ViewTest::viewSectionWrittenWhole_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<QByteArray>("section");
    const QByteArray font = "FontFamily=WenQuanYi Micro Hei Mono\r\nFontSize=12\r\n";
    QTest::newRow("zoom reset: the defaults")
        << "ZoomReset"
        << "[view]\r\nReceiveHex=0\r\nTransmitHex=0\r\n" + font + "Zoom=0\r\n";
    QTest::newRow("transmit hex") << "HexTransmitView"
                                  << "[view]\r\nReceiveHex=0\r\nTransmitHex=1\r\n" + font +
                                         "Zoom=0\r\n";
    QTest::newRow("zoom out") << "ZoomOut"
                              << "[view]\r\nReceiveHex=0\r\nTransmitHex=0\r\n" + font +
                                     "Zoom=-1\r\n";
}

// A change of the view writes the whole section after the strip's, every key in its place, so
// that a settings file of an earlier run reads the same.
void ViewTest::viewSectionWrittenWhole() {
    QFETCH(QString, change);
    QFETCH(QByteArray, section);
    TMainForm& form = fixture_->Open();
    const QMap<QString, QAction*> actions = {{"ZoomReset", form.ZoomReset},
                                             {"HexTransmitView", form.HexTransmitView},
                                             {"ZoomOut", form.ZoomOut}};
    actions.value(change)->trigger();
    QCOMPARE(fixture_->IniBytes(), DefaultSettingsFile() + section);
}

QTEST_MAIN(ViewTest)
#include "tst_view.moc"
