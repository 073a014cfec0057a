// The pane read in other ways: the hex view, copying, the palette's colours, and what a screen
// reader is told.
#include <QAccessible>
#include <QAccessibleTextInterface>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStringDecoder>
#include <QTest>
#include <QTimer>
#include <cmath>

#include "pane/hexview.h"
#include "pane/paneaccessible.h"
#include "pane/textpane.h"
#include "text/encoding.h"

using pane::ByteStore;
using pane::TextPane;
using Offset = TextPane::Offset;

namespace {

// Most tests here build a fresh one, so panes share nothing. The result of the wait is dropped:
// where the window is never made active the test goes on, and a check that depends on focus fails
// by itself.
struct ShownPane {
    explicit ShownPane(QSize size = QSize(600, 200)) {
        pane.resize(size);
        pane.show();
        pane.activateWindow();
        (void)QTest::qWaitForWindowActive(&pane);
        pane.setFocus();
    }
    TextPane pane;
};

// Lays out a whole store as the rows of the view, each joined as offset|hex|characters so that one
// string compares all three. A small chunkSize makes the store split the same bytes into many
// pieces.
QStringList HexRows(const QByteArray& bytes, Offset chunkSize = ByteStore::kDefaultChunkSize) {
    ByteStore store(ByteStore::kDefaultAnchorSpacing, chunkSize);
    store.Append(bytes);
    QStringList rows;
    // Carried from row to row: FormatHexRow reads where the next character starts and moves it on.
    // With a two-byte character at offsets 15 and 16 it is 17 after the first row, which is how
    // the second row knows that its first byte is a trail byte.
    Offset unit = 0;
    for (Offset start = 0; start < store.Size(); start += pane::kHexRowBytes) {
        const pane::HexRow row = pane::FormatHexRow(store, start, &unit);
        rows << row.offset + QLatin1Char('|') + row.hex + QLatin1Char('|') + row.Characters();
    }
    return rows;
}

// Takes the expected text from Qt's own decoder, so the test does not depend on the pane's
// decoding. The bytes end at the first zero, so a sequence holding one cannot be given.
QString Decoded(const char* bytes) {
    QStringDecoder decoder("GB18030");
    return decoder.decode(QByteArray(bytes));
}

// Every accessibility event a test sees.
QList<QAccessible::Event> g_events;
// Global because RecordEvent is a plain function with nowhere else to keep results; a test that
// uses the lists clears them first.
QStringList g_inserted;
// Copies out the type and the text, keeping no pointer to the event. Qt sends TextInserted as a
// QAccessibleTextInsertEvent, so the type check is what makes the cast valid.
void RecordEvent(QAccessibleEvent* event) {
    g_events << event->type();
    if (event->type() == QAccessible::TextInserted)
        g_inserted << static_cast<QAccessibleTextInsertEvent*>(event)->textInserted();
}

// A line of some hundreds of KiB as the pane should show it: its shown units (text and cells),
// each with the stored place a caret put before it takes, among SGR and other control
// sequences and runs of byte 0 that the view hides (the sequences only with colours shown).
struct LongLine {
    struct Unit {
        QString text;
        Offset cells;
        Offset place;  // where a caret before the unit stands: before the hidden bytes before it
    };
    QByteArray bytes;
    std::vector<Unit> units;
    Offset cells = 0;
};

LongLine MakeLongLine(encoding::Encoding chosen, bool colours, Offset length) {
    // Characters beyond ASCII of each encoding: one cell and two.
    struct Character {
        QByteArray bytes;
        QString text;
        Offset cells;
    };
    std::vector<Character> characters{{"x", "x", 1}, {"\x01", "^A", 2}};
    if (chosen == encoding::Encoding::Utf8)
        characters.insert(characters.end(), {{"\xC3\xA9", "é", 1}, {"\xE6\xB8\xA9", "温", 2}});
    else if (chosen == encoding::Encoding::Gb18030)
        characters.insert(characters.end(),
                          {{"\xCE\xC2", "温", 2}, {"\x81\x30\x81\x30", "\u0080", 2}});
    else
        characters.insert(characters.end(), {{"\xE9", "é", 1}, {"\xFE", "þ", 1}});
    const char* sequences[] = {"\x1B[0m", "\x1B[1;31m", "\x1B[38;2;10;20;30m", "\x1B[2K",
                               "\x1B[38;5;123;48;5;7m"};
    LongLine line;
    Offset hiddenFrom = ByteStore::kNoRow;
    auto show = [&](const QByteArray& bytes, const QString& text, Offset cells) {
        const Offset at = Offset(line.bytes.size());
        line.units.push_back({text, cells, std::min(hiddenFrom, at)});
        line.cells += cells;
        line.bytes += bytes;
        hiddenFrom = ByteStore::kNoRow;
    };
    auto hide = [&](const QByteArray& bytes) {
        hiddenFrom = std::min(hiddenFrom, Offset(line.bytes.size()));
        line.bytes += bytes;
    };
    std::uint32_t seed = 12345;
    auto next = [&seed](std::uint32_t below) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % below;
    };
    while (Offset(line.bytes.size()) < length) {
        const std::uint32_t what = next(16);
        if (what < 3) {
            const QByteArray sequence = sequences[next(std::size(sequences))];
            if (colours) {
                hide(sequence);
            } else {
                show("\x1B", "^[", 2);
                for (const char byte : sequence.mid(1))
                    show(QByteArray(1, byte), QString(QLatin1Char(byte)), 1);
            }
        } else if (what == 3) {
            hide(QByteArray(int(1 + next(40)), '\0'));
        } else if (what < 7) {
            const Character& character = characters[next(std::uint32_t(characters.size()))];
            show(character.bytes, character.text, character.cells);
        } else {
            const char letter = char('a' + next(26));
            show(QByteArray(1, letter), QString(QLatin1Char(letter)), 1);
        }
    }
    return line;
}

// What an unwrapped row shows from a column on, for so many cells: from the unit that holds the
// column, each unit that starts in view.
QString ShownFrom(const LongLine& line, Offset column, Offset cells) {
    QString shown;
    Offset at = 0;
    for (std::size_t i = 0; i < line.units.size() && at < column + cells; ++i) {
        const LongLine::Unit& unit = line.units[i];
        if (at + unit.cells > column)
            shown += unit.text;
        at += unit.cells;
    }
    return shown;
}

}  // namespace

class PaneViewsTest : public QObject {
    Q_OBJECT
private slots:
    void hexRows_data();
    void hexRows();
    void hexRowAnywhereInTheStore();
    void hexViewShowsAndSelectsBytes();
    void copyDecodesSelection_data();
    void copyDecodesSelection();
    void copyRefusedAboveTheLimit();
    void menuOnTheRightClickOnly();
    void darkPalettePainted_data();
    void darkPalettePainted();
    void matchesInViewMarked_data();
    void matchesInViewMarked();
    void accessibleTextIsWhatIsShown();
    void arrivalsReportedRateLimited();
    void longLineColumnsExact_data();
    void longLineColumnsExact();
};

void PaneViewsTest::hexRows_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("rows");
    QTest::newRow("ascii and controls") << QByteArray("AB\r\n\x01 ~\x7F")
                                        << QStringList{"00000000|41 42 0D 0A 01 20 7E 7F|AB... ~."};
    QTest::newRow("a second row")
        << QByteArray("0123456789abcdefXY")
        << QStringList{"00000000|30 31 32 33 34 35 36 37  38 39 61 62 63 64 65 66|0123456789abcdef",
                       "00000010|58 59|XY"};
    // The character's second byte looks like a backslash: it is under the character, not one.
    QTest::newRow("chinese whole in the row")
        << QByteArray("\xD6\xD0\x96\x5C!")
        << QStringList{"00000000|D6 D0 96 5C 21|中" + Decoded("\x96\x5C") + "!"};
    // 0xB0A1 straddles the rows: dots on both sides, and the second row's 0xA1 is no start.
    QTest::newRow("split across rows")
        << QByteArray("123456789012345\xB0\xA1xyz")
        << QStringList{"00000000|31 32 33 34 35 36 37 38  39 30 31 32 33 34 35 B0|123456789012345.",
                       "00000010|A1 78 79 7A|.xyz"};
    QTest::newRow("character ending the row")
        << QByteArray("12345678901234\xD6\xD0x")
        << QStringList{"00000000|31 32 33 34 35 36 37 38  39 30 31 32 33 34 D6 D0|12345678901234中",
                       "00000010|78|x"};
    QTest::newRow("four-byte character")
        << QByteArray("\x81\x30\x81\x30z")
        << QStringList{"00000000|81 30 81 30 7A|" + Decoded("\x81\x30\x81\x30") + "z"};
    QTest::newRow("invalid bytes") << QByteArray(
                                          "\x80\xFF"
                                          "a")
                                   << QStringList{"00000000|80 FF 61|..a"};
}

void PaneViewsTest::hexRows() {
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, rows);
    QCOMPARE(HexRows(bytes), rows);
    // Chunks of 4 bytes spread a full row over four chunks, and the character at offsets 15 and 16
    // lies across two of them. The rows must not depend on how the store is cut up.
    QCOMPARE(HexRows(bytes, 4), rows);
}

// A row deep in a long line without breaks starts from the nearest known character start, not
// from the store's start, and still knows which bytes start characters.
void PaneViewsTest::hexRowAnywhereInTheStore() {
    // An anchor spacing of 64, small against the 10001 bytes stored, puts many anchors between the
    // store's start and the later rows.
    ByteStore store(64);
    QByteArray bytes = "x";  // every character after it is odd-aligned
    for (int i = 0; i < 5000; ++i)
        bytes += "\xB0\xA1";
    store.Append(bytes);
    // Lead bytes sit at odd offsets, so these even row starts all fall on trail bytes. The last
    // row covers 9984 to 9999, and its final character ends on the store's last byte, 10000.
    for (Offset start : {Offset(16), Offset(4096), Offset(9984)}) {
        Offset unit = pane::CharacterStartNear(store, start);
        const pane::HexRow row = pane::FormatHexRow(store, start, &unit);
        // The row starts on a trail byte: a dot, then seven characters and a lead byte's dot.
        QCOMPARE(row.Characters(), QStringLiteral(".") + QString(7, QChar(0x554A)) + ".");
        // The character begun on the row's last byte, start + 15, ends on start + 16, so the next
        // one starts at start + 17.
        QCOMPARE(unit, start + 17);
    }
}

void PaneViewsTest::hexViewShowsAndSelectsBytes() {
    ShownPane shown;
    TextPane& pane = shown.pane;
    QByteArray bytes;
    for (int i = 0; i < 100; ++i)
        bytes += "line " + QByteArray::number(i) + "\r\n";
    pane.Append(bytes);
    pane.SetHexView(true);
    const QStringList rows = pane.VisibleRows();
    QVERIFY(rows.size() >= 5);
    QCOMPARE(rows[0], QStringLiteral("00000000  6C 69 6E 65 20 30 0D 0A  6C 69 6E 65 20 31 0D 0A "
                                     "line 0..line 1.."));
    QVERIFY(rows[1].startsWith(QStringLiteral("00000010  ")));
    // The scroll bar counts rows of 16 bytes.
    QCOMPARE(pane.verticalScrollBar()->maximum(), int(bytes.size() / 16 + 1 - pane.RowsInView()));

    // Dragging from the hex digits of byte 2 to the character cell of byte 20 selects both.
    const qreal cell = pane.CellWidth();
    const int rowHeight = pane.RowHeight();
    const QPoint from(int((pane::HexCellOfByte(8, 2) + 0.5) * cell), rowHeight / 2);
    const QPoint to(int((pane::HexCharacterCell(8, 4) + 0.75) * cell), rowHeight + rowHeight / 2);
    QTest::mousePress(pane.viewport(), Qt::LeftButton, {}, from);
    QTest::mouseMove(pane.viewport(), to);
    QTest::mouseRelease(pane.viewport(), Qt::LeftButton, {}, to);
    QCOMPARE(pane.SelectionStart(), Offset(2));
    QCOMPARE(pane.SelectionEnd(), Offset(21));
    QCOMPARE(pane.SelectedBytes(), bytes.mid(2, 19));

    // Keys move the caret by bytes and by rows of 16.
    QTest::keyClick(&pane, Qt::Key_Down);
    QCOMPARE(pane.Caret(), Offset(37));
    QTest::keyClick(&pane, Qt::Key_Left);
    QCOMPARE(pane.Caret(), Offset(36));
    QTest::keyClick(&pane, Qt::Key_End);
    QCOMPARE(pane.Caret(), Offset(47));

    // A click on the first digit of byte 8, where the row's text shows it, past the wider gap.
    const qsizetype byte8 = rows[0].indexOf(QStringLiteral("0A  6C")) + 4;
    QTest::mouseClick(pane.viewport(), Qt::LeftButton, {},
                      QPoint(int((byte8 + 0.5) * cell), rowHeight / 2));
    QCOMPARE(pane.Caret(), Offset(8));
    QCOMPARE(pane.SelectionStart(), pane.SelectionEnd());

    // Back to text: the same bytes, the selection kept as bytes.
    pane.Select(2, 20);
    pane.SetHexView(false);
    QCOMPARE(pane.VisibleRows().first(), QStringLiteral("line 0"));
    QCOMPARE(pane.SelectedBytes(), bytes.mid(2, 18));
}

void PaneViewsTest::copyDecodesSelection_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("hex");
    QTest::newRow("ascii lines") << QByteArray("ab\r\ncd") << QStringLiteral("ab\r\ncd")
                                 << QStringLiteral("61 62 0D 0A 63 64");
    QTest::newRow("chinese") << QByteArray("\xD6\xD0\xCE\xC4") << QStringLiteral("中文")
                             << QStringLiteral("D6 D0 CE C4");
    QTest::newRow("invalid bytes") << QByteArray(
                                          "a\x80"
                                          "b\xFF")
                                   << QStringLiteral("a") + QChar(0xFFFD) + "b" + QChar(0xFFFD)
                                   << QStringLiteral("61 80 62 FF");
    // The store keeps its bytes in chunks of 1 MiB: behind the "<", the chunk ends inside the
    // character.
    QTest::newRow("across the chunk edge")
        << QByteArray(int(ByteStore::kDefaultChunkSize) - 2, 'x') + "\xD6\xD0yz"
        << QString(int(ByteStore::kDefaultChunkSize) - 2, QLatin1Char('x')) + "中yz"
        << QStringLiteral("78 ").repeated(int(ByteStore::kDefaultChunkSize) - 2) + "D6 D0 79 7A";
}

void PaneViewsTest::copyDecodesSelection() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QFETCH(QString, hex);
    ShownPane shown;
    // The brackets surround the selection, so a copy one byte too long or shifted at either end
    // shows up. For the six bytes of the first row the selection is 1 to 7.
    shown.pane.Append("<" + bytes + ">");
    shown.pane.Select(1, 1 + Offset(bytes.size()));
    // Otherwise text left by an earlier row could satisfy the comparison.
    QApplication::clipboard()->clear();
    QVERIFY(shown.pane.CopySelection(TextPane::CopyAs::Text));
    QTRY_COMPARE(QApplication::clipboard()->text(), text);
    QVERIFY(shown.pane.CopySelection(TextPane::CopyAs::Hex));
    QTRY_COMPARE(QApplication::clipboard()->text(), hex);
}

void PaneViewsTest::copyRefusedAboveTheLimit() {
    ShownPane shown;
    shown.pane.Append(QByteArray(int(TextPane::kMaxCopyBytes) + 1, 'x'));
    QSignalSpy refused(&shown.pane, &TextPane::CopyRefused);
    QApplication::clipboard()->setText(QStringLiteral("before"));
    shown.pane.Select(0, TextPane::kMaxCopyBytes + 1);
    QVERIFY(!shown.pane.CopySelection(TextPane::CopyAs::Text));
    QCOMPARE(refused.count(), 1);
    // Exactly the limit is copied.
    shown.pane.Select(1, TextPane::kMaxCopyBytes + 1);
    QVERIFY(shown.pane.CopySelection(TextPane::CopyAs::Text));
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::clipboard()->text().size(),
                              qsizetype(TextPane::kMaxCopyBytes), 60000);
    QCOMPARE(refused.count(), 1);
}

// The right click opens the menu; the Menu key does not (the window forwards it to the command
// box, as every key typed in a pane).
void PaneViewsTest::menuOnTheRightClickOnly() {
    ShownPane shown;
    shown.pane.Append("hello");
    QAction extra(QStringLiteral("Save Receive Select"));
    shown.pane.AddMenuAction(&extra);
    QStringList seen;
    // Queued before the click is sent: the menu runs inside sendEvent, which returns only once the
    // menu has closed, so code placed after it could not drive the menu.
    QTimer::singleShot(0, [&] {
        QTRY_VERIFY(qobject_cast<QMenu*>(QApplication::activePopupWidget()));
        QMenu* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        for (QAction* action : menu->actions())
            if (!action->isSeparator())
                seen << action->text();
        for (QAction* action : menu->actions())
            if (action->text() == QStringLiteral("Select All"))
                menu->setActiveAction(action);
        // Return triggers the active action and closes the menu, which lets sendEvent below
        // return.
        QTest::keyClick(menu, Qt::Key_Return);
    });
    QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(5, 5),
                            shown.pane.viewport()->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(shown.pane.viewport(), &click);
    // The order counts too: the pane's own actions come first and the added one last.
    QCOMPARE(seen, (QStringList{"Copy", "Copy as Hex", "Select All", "Save Receive Select"}));
    QCOMPARE(shown.pane.SelectedBytes(), QByteArray("hello"));

    QContextMenuEvent key(QContextMenuEvent::Keyboard, QPoint(5, 5),
                          shown.pane.viewport()->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(shown.pane.viewport(), &key);
    // An event left unaccepted is one that Qt offers to the parent widgets, which is how a
    // surrounding window can get to handle the key.
    QVERIFY(!key.isAccepted());
    QVERIFY(!QApplication::activePopupWidget());
}

void PaneViewsTest::darkPalettePainted_data() {
    QTest::addColumn<bool>("hex");
    QTest::newRow("text") << false;
    QTest::newRow("hex") << true;
}

// On a dark palette the ground is dark and the text light, the selection and marks readable; on
// the default palette the pane keeps its look.
void PaneViewsTest::darkPalettePainted() {
    QFETCH(bool, hex);
    ShownPane shown;
    TextPane& pane = shown.pane;
    // The wide letters give plenty of text pixels, and the control byte and the invalid byte bring
    // the two special kinds of character into the painting.
    pane.Append(QByteArray("MMMMMMMM \x01\x80 MMMMMMMM\r\n").repeated(8));
    pane.SetHexView(hex);
    pane.Select(0, 4);
    QPalette dark;
    dark.setColor(QPalette::Base, QColor(20, 20, 24));
    dark.setColor(QPalette::Text, QColor(230, 230, 230));
    dark.setColor(QPalette::Highlight, QColor(40, 80, 160));
    dark.setColor(QPalette::HighlightedText, QColor(255, 255, 255));
    pane.setPalette(dark);
    const QImage image = pane.viewport()->grab().toImage();
    // The thresholds separate the palette's colours by lightness: the base is 22, the text 230,
    // and the highlight, 100, counts as neither. Blended glyph edges may fall between them as
    // well.
    int dark_ = 0, light = 0, highlighted = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor colour = image.pixelColor(x, y);
            if (colour.lightness() < 40)
                ++dark_;
            else if (colour.lightness() > 180)
                ++light;
            // Counted apart from lightness and by exact colour, so only unblended highlight ground
            // is included.
            if (colour == QColor(40, 80, 160))
                ++highlighted;
        }
    QVERIFY2(dark_ > image.width() * image.height() / 2, "the ground is dark");
    QVERIFY2(light > 100, "the text is light");
    QVERIFY2(highlighted > 20, "the selection is painted in the palette's highlight");
    const TextPane::PaneColours colours = pane.Colours();
    // The default invalid red, 200, 0, 0, has a lightness of exactly 100 and would fail here, so a
    // dark palette has to bring a lighter one.
    for (const QColor& colour : {colours.mark, colours.invalid})
        QVERIFY2(colour.lightness() > 100, qPrintable(colour.name()));

    pane.setPalette(QPalette());
    QCOMPARE(pane.Colours().mark, QColor(128, 128, 128));
    QCOMPARE(pane.Colours().invalid, QColor(200, 0, 0));
}

void PaneViewsTest::matchesInViewMarked_data() {
    darkPalettePainted_data();
}

// Each match in view is painted on the match colour, over exactly its cells: two matches of two
// bytes paint twice the pixels of one.
void PaneViewsTest::matchesInViewMarked() {
    QFETCH(bool, hex);
    ShownPane shown;
    TextPane& pane = shown.pane;
    // Three equal groups, so that each two-byte mark, at 0, 3 or 6, covers the same letters ab.
    // Their glyphs hide the same number of ground pixels, which is what makes the exact doubling
    // hold.
    pane.Append("abcabcabc\r\n");
    pane.SetHexView(hex);
    const QColor match = pane.Colours().match.color();
    auto markedPixels = [&] {
        const QImage image = pane.viewport()->grab().toImage();
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                count += image.pixelColor(x, y) == match;
        return count;
    };
    // Shows that the match colour appears nowhere else in the painted pane, so later counts are
    // marks alone.
    QCOMPARE(markedPixels(), 0);
    // SetMarks is given the address of the list, and both lists stay in scope until the marks are
    // removed.
    std::vector<Offset> one{3};
    pane.SetMarks(&one, 2);
    const int single = markedPixels();
    QVERIFY(single > 0);
    std::vector<Offset> two{0, 6};
    pane.SetMarks(&two, 2);
    QCOMPARE(markedPixels(), 2 * single);
    pane.SetMarks(nullptr, 0);
    QCOMPARE(markedPixels(), 0);
}

void PaneViewsTest::accessibleTextIsWhatIsShown() {
    // Small enough that only some of the 40 rows fit, which makes the visible text differ from the
    // whole content.
    ShownPane shown(QSize(300, 120));
    TextPane& pane = shown.pane;
    pane.setAccessibleName(QStringLiteral("Received Content"));
    QByteArray bytes;
    for (int i = 0; i < 40; ++i)
        bytes += "row " + QByteArray::number(i) + " \xD6\xD0\r\n";
    pane.Append(bytes);
    // Puts the caret in the last row, which the checks below expect to be in view.
    pane.PlaceCaret(bytes.indexOf("row 39") + 2);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&pane);
    QVERIFY(accessible);
    QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("Received Content"));
    QVERIFY(accessible->state().readOnly);
    QAccessibleTextInterface* text = accessible->textInterface();
    QVERIFY(text);
    QTRY_COMPARE(text->text(0, text->characterCount()), pane.VisibleRows().join('\n'));
    QVERIFY(text->text(0, text->characterCount()).contains(QStringLiteral("row 39 中")));
    // The caret, two characters into the last row.
    const QString shownText = pane.VisibleRows().join('\n');
    // The pane counts bytes from the start of the store, the interface counts characters from the
    // first visible row. The position therefore has to be found in the shown text, where 中 is one
    // character and not two.
    QCOMPARE(text->cursorPosition(), int(shownText.lastIndexOf(QStringLiteral("row 39")) + 2));
    pane.Select(bytes.indexOf("row 39"), bytes.indexOf("row 39") + 6);
    int start = -1, end = -1;
    text->selection(0, &start, &end);
    QCOMPARE(text->text(start, end), QStringLiteral("row 39"));

    pane.SetHexView(true);
    // The interface obtained before the switch must follow it, as a screen reader may hold on to
    // one.
    QCOMPARE(text->text(0, text->characterCount()), pane.VisibleRows().join('\n'));
    QVERIFY(accessible->text(QAccessible::Description).contains(QStringLiteral("Hex")));
}

// A flood gives a few text-inserted events, not one per batch, and the last text arrives.
void PaneViewsTest::arrivalsReportedRateLimited() {
    // Returns the reporter it replaces, which is put back at the end so that later tests do not
    // record into these lists.
    const pane::AccessibilityReporter previous = pane::SetAccessibilityReporter(RecordEvent);
    ShownPane shown;
    // Cleared after the pane is shown, so events from showing and focusing it do not count.
    g_events.clear();
    g_inserted.clear();
    for (int i = 0; i < 2000; ++i)
        shown.pane.Append("batch " + QByteArray::number(i) + "\r\n");
    // Waits for the end of the last batch, since text held back by the rate limit must still be
    // reported.
    QTRY_VERIFY(!g_inserted.isEmpty() &&
                g_inserted.last().endsWith(QStringLiteral("batch 1999\r\n")));
    QVERIFY2(g_inserted.size() <= 2, qPrintable(QString::number(g_inserted.size())));
    shown.pane.Append("\xD6\xD0");
    // The whole report is the one new character: its two bytes are decoded together, and text
    // already reported is not repeated.
    QTRY_COMPARE(g_inserted.last(), QStringLiteral("中"));
    pane::SetAccessibilityReporter(previous);
}

// A line far longer than the spacing of the store's anchors, without wrapping: scrolled to any
// column, the pane shows what a plain walk of the shown units gives there, in every encoding and
// with colours shown or not (then the sequences are text); a click lands on the unit drawn under
// it; scrolled right to the end, the line's end is in view. Turning colours on or off, or another
// encoding, on the same pane shows each line as a pane that read it so from the start.
void PaneViewsTest::longLineColumnsExact_data() {
    QTest::addColumn<int>("chosen");
    QTest::addColumn<bool>("colours");
    for (const auto chosen :
         {encoding::Encoding::Gb18030, encoding::Encoding::Utf8, encoding::Encoding::Latin1})
        for (const bool colours : {false, true})
            QTest::addRow("%s colours %s", qPrintable(encoding::Name(chosen)),
                          colours ? "on" : "off")
                << int(chosen) << colours;
}

void PaneViewsTest::longLineColumnsExact() {
    QFETCH(int, chosen);
    QFETCH(bool, colours);
    const auto encoding = static_cast<encoding::Encoding>(chosen);
    ShownPane shown(QSize(500, 120));
    TextPane& pane = shown.pane;
    pane.SetWordWrap(false);
    // Every encoding's line, each read first with the other settings, then switched to these.
    const auto other = encoding == encoding::Encoding::Utf8 ? encoding::Encoding::Latin1
                                                            : encoding::Encoding::Utf8;
    pane.SetEncoding(other);
    pane.SetAnsiColours(!colours);
    const LongLine line = MakeLongLine(encoding, colours, 512 * 1024);
    // In pieces of odd sizes, as a device sends it, then a short line after it.
    for (qsizetype at = 0; at < line.bytes.size(); at += 4093)
        pane.Append(line.bytes.mid(at, 4093));
    pane.Append("\r\nend\r\n");
    pane.SetAnsiColours(colours);
    pane.SetEncoding(encoding);
    const Offset view = Offset(pane.CellsInView());
    QVERIFY(view > 20);
    QScrollBar* bar = pane.horizontalScrollBar();
    QCOMPARE(Offset(bar->maximum()), line.cells + 1 - view);

    for (const Offset column :
         {Offset(0), Offset(5000), Offset(60000), Offset(65536), Offset(70001), line.cells / 2,
          line.cells * 3 / 4, line.cells - view / 2, Offset(bar->maximum())}) {
        const Offset left = std::min(column, Offset(bar->maximum()));
        bar->setValue(int(left));
        QCOMPARE(pane.LeftColumn(), left);
        QCOMPARE(pane.VisibleRows().value(0), ShownFrom(line, left, view));
        // A click a little into the first cell of the first unit that starts in view.
        Offset at = 0;
        std::size_t unit = 0;
        while (at < left) {
            at += line.units[unit].cells;
            ++unit;
        }
        if (unit >= line.units.size())
            continue;
        const int x = int((qreal(at - left) + 0.3) * pane.CellWidth());
        QTest::mouseClick(pane.viewport(), Qt::LeftButton, {}, QPoint(x, pane.RowHeight() / 2));
        QCOMPARE(pane.StoredCaret(), line.units[unit].place);
    }
    bar->setValue(bar->maximum());
    QVERIFY(pane.VisibleRows().value(0).endsWith(line.units.back().text));
}

QTEST_MAIN(PaneViewsTest)
#include "tst_paneviews.moc"
