// A byte 0 from the device, with a pty as the device: the hex view, its offsets, a span selected
// there, Copy as Hex and a save of it keep every byte; the text view, Save Received Data, a copy
// as text, find, the caret and the reply-ending check pass over the zeros, just as a pane that
// never got them.
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>

#include "app/findwindow.h"
#include "pane/hexview.h"
#include "platform/simplecombo.h"
#include "portfixture.h"
#include "scripteddialog.h"

using Offset = pane::TextPane::Offset;

namespace {

// What the device sends: the bytes of the report, then text with zeros inside characters, inside a
// CR LF, inside the reply ending and at a line's start.
const QByteArray kHead("\x0D\x0A\x00\x01\x02\x7F\xFF\xFE", 8);
const QByteArray kTail("\r\nA\0B \xD6\0\xD0\r\0\n\0next\r\n", 19);

QByteArray WithoutZeros(QByteArray bytes) {
    bytes.removeIf([](char byte) { return byte == '\0'; });
    return bytes;
}

QByteArray ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(no file)");
}

// A pane of the window's size and font that was given the bytes without their zeros: what the
// receive pane showed before it kept them.
struct ReferencePane {
    ReferencePane(const pane::TextPane& like, const QByteArray& bytes) {
        pane.setFont(like.font());
        pane.SetWordWrap(like.WordWrap());
        pane.resize(like.size());
        pane.show();
        pane.Append(WithoutZeros(bytes));
    }
    pane::TextPane pane;
};

}  // namespace

class ZerosTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void hexViewShowsTheZeros();
    void textViewAsWithoutThem();
    void hexSpanKeepsThemTextSpanDoesNot();
    void caretStepsOverThem();
    void findMatchesAcrossThem();
    void replyEndingAcrossThem_data();
    void replyEndingAcrossThem();

private:
    // Opens the port and has the device send the bytes; waits until the pane holds them all.
    void Receive(const QByteArray& bytes);
    std::unique_ptr<PortFixture> port_;
};

void ZerosTest::init() {
    port_ = std::make_unique<PortFixture>();
    port_->Open();
}

void ZerosTest::cleanup() {
    port_.reset();
}

void ZerosTest::Receive(const QByteArray& bytes) {
    const Offset before = port_->form.Receive->Text().Size();
    port_->pty.Write(bytes);
    QTRY_COMPARE(port_->form.Receive->Text().Size(), before + Offset(bytes.size()));
}

// Every byte in its row, at its offset: the zero included, so the bytes after it stand where the
// device put them.
void ZerosTest::hexViewShowsTheZeros() {
    TMainForm& form = port_->form;
    Receive(kHead + kTail);
    const QByteArray all = kHead + kTail;
    form.HexReceiveView->trigger();
    QVERIFY(form.Receive->HexView());
    form.Receive->horizontalScrollBar()->setValue(0);
    form.Receive->resize(900, 200);
    const QStringList rows = form.Receive->VisibleRows();
    QVERIFY(rows.size() >= 2);
    QVERIFY2(rows[0].startsWith(QStringLiteral("00000000  0D 0A 00 01 02 7F FF FE  0D 0A 41 00")),
             qPrintable(rows[0]));
    QVERIFY2(rows[1].startsWith(QStringLiteral("00000010  D0 0D 00 0A 00 6E 65 78  74 0D 0A")),
             qPrintable(rows[1]));
    // Each row's bytes are the stream's from its offset on.
    pane::ByteStore::Offset unit = 0;
    for (Offset row = 0; row < Offset(all.size()); row += pane::kHexRowBytes) {
        const pane::HexRow hex = pane::FormatHexRow(form.Receive->Text(), row, &unit);
        QCOMPARE(
            hex.hex.split(' ', Qt::SkipEmptyParts).join(' '),
            QString::fromLatin1(all.mid(qsizetype(row), pane::kHexRowBytes).toHex(' ').toUpper()));
        QCOMPARE(hex.glyphs.size(), qsizetype(std::min<Offset>(16, all.size() - row)));
    }
    // The zero shows as a dot in the character column, as other bytes that are no character.
    const pane::HexRow first = pane::FormatHexRow(form.Receive->Text(), 0, &(unit = 0));
    QCOMPARE(first.glyphs[2], QStringLiteral("."));
}

// The text view, its scroll range and what a screen reader reads: those of a pane that never got
// a zero. Save Received Data writes the text without them.
void ZerosTest::textViewAsWithoutThem() {
    TMainForm& form = port_->form;
    const QByteArray all = kHead + kTail;
    // In pieces, so that the zeros fall at the ends of batches too.
    for (qsizetype at = 0; at < all.size(); at += 3)
        Receive(all.mid(at, 3));
    for (bool wrap : {true, false}) {
        form.Receive->SetWordWrap(wrap);
        ReferencePane reference(*form.Receive, all);
        QCOMPARE(form.Receive->VisibleRows(), reference.pane.VisibleRows());
        QCOMPARE(form.Receive->VisibleText(), reference.pane.VisibleText());
        QCOMPARE(form.Receive->Text().LineCount(), reference.pane.Text().LineCount());
        QCOMPARE(form.Receive->Text().MaxLineCells(), reference.pane.Text().MaxLineCells());
        QCOMPARE(form.Receive->verticalScrollBar()->maximum() > 0,
                 reference.pane.verticalScrollBar()->maximum() > 0);
    }
    QVERIFY(!form.Receive->VisibleText().contains(QChar(0)));
    QCOMPARE(form.Receive->Bytes(), WithoutZeros(all));
    QCOMPARE(form.Receive->Length(), Offset(WithoutZeros(all).size()));

    ScriptedSaveDialog dialog;
    const QString path = port_->fixture.Folder() + QStringLiteral("/all.ser");
    dialog.script = ScriptedSaveDialog::Choose(path);
    form.SaveReceivedData->trigger();
    QCOMPARE(ReadFile(path), WithoutZeros(all));
}

// The same span of the store, selected with the mouse in the hex view: Copy as Hex and Save
// Receive Select keep the zero; in the text view Copy and Save Receive Select give the text.
void ZerosTest::hexSpanKeepsThemTextSpanDoesNot() {
    TMainForm& form = port_->form;
    const QByteArray all = kHead + kTail;
    Receive(all);
    form.HexReceiveView->trigger();
    form.Receive->resize(900, 200);
    form.Receive->horizontalScrollBar()->setValue(0);
    const qreal cell = form.Receive->CellWidth();
    const int rowHeight = form.Receive->RowHeight();
    // From byte 1 (0A) to byte 12 (after "A\0"), in the hex digits.
    const QPoint from(int((pane::HexCellOfByte(8, 1) + 0.5) * cell), rowHeight / 2);
    const QPoint to(int((pane::HexCellOfByte(8, 12) + 0.5) * cell), rowHeight / 2);
    QTest::mousePress(form.Receive->viewport(), Qt::LeftButton, {}, from);
    QTest::mouseMove(form.Receive->viewport(), to);
    QTest::mouseRelease(form.Receive->viewport(), Qt::LeftButton, {}, to);
    QCOMPARE(form.Receive->StoredSelectionStart(), Offset(1));
    QCOMPARE(form.Receive->StoredSelectionEnd(), Offset(12));

    QApplication::clipboard()->clear();
    QVERIFY(form.Receive->CopySelection(pane::TextPane::CopyAs::Hex));
    QTRY_COMPARE(QApplication::clipboard()->text(),
                 QStringLiteral("0A 00 01 02 7F FF FE 0D 0A 41 00"));
    ScriptedSaveDialog dialog;
    const QString hexPath = port_->fixture.Folder() + QStringLiteral("/hex.ser");
    dialog.script = ScriptedSaveDialog::Choose(hexPath);
    form.SaveReceiveSelect1->trigger();
    QCOMPARE(ReadFile(hexPath), all.mid(1, 11));

    // The text view shows the same selection; as text it has no zero.
    form.HexReceiveView->trigger();
    QVERIFY(!form.Receive->HexView());
    QCOMPARE(form.Receive->SelectedBytes(), WithoutZeros(all.mid(1, 11)));
    QApplication::clipboard()->clear();
    QVERIFY(form.Receive->CopySelection(pane::TextPane::CopyAs::Text));
    QTRY_VERIFY(!QApplication::clipboard()->text().isEmpty());
    QVERIFY(!QApplication::clipboard()->text().contains(QChar(0)));
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("\n\x01\x02\x7F") + QChar(0xFFFD) +
                                                    QChar(0xFFFD) + QStringLiteral("\r\nA"));
    const QString textPath = port_->fixture.Folder() + QStringLiteral("/text.ser");
    dialog.script = ScriptedSaveDialog::Choose(textPath);
    form.SaveReceiveSelect1->trigger();
    QCOMPARE(ReadFile(textPath), WithoutZeros(all.mid(1, 11)));
}

// Left and Right step over a character and the zeros beside it at once, over a zero inside a
// character and a CR LF too; the text's positions count no zero.
void ZerosTest::caretStepsOverThem() {
    TMainForm& form = port_->form;
    Receive(QByteArray("\0A\0\0B\xD6\0\xD0\r\0\nC", 12));
    form.Receive->PlaceCaret(0);
    form.Receive->setFocus();
    std::vector<Offset> right;
    for (int i = 0; i < 6; ++i) {
        QTest::keyClick(form.Receive, Qt::Key_Right);
        right.push_back(form.Receive->Caret());
    }
    // A, B, the character, the line break, C, and the end.
    QCOMPARE(right, std::vector<Offset>({1, 2, 4, 6, 7, 7}));
    std::vector<Offset> left;
    for (int i = 0; i < 6; ++i) {
        QTest::keyClick(form.Receive, Qt::Key_Left);
        left.push_back(form.Receive->Caret());
    }
    QCOMPARE(left, std::vector<Offset>({6, 4, 2, 1, 0, 0}));
    // Each press moved the caret on the screen: no step stopped between a zero and its neighbour.
    QTest::keyClick(form.Receive, Qt::Key_End);
    QCOMPARE(form.Receive->Caret(), Offset(4));
    QCOMPARE(form.Receive->Text().At(form.Receive->StoredCaret() - 1) == '\0', false);
}

// A pattern matches the text across a zero, and the match selected is the whole span.
void ZerosTest::findMatchesAcrossThem() {
    TMainForm& form = port_->form;
    Receive(QByteArray("xA\0B A\0\0B AB \xD6\0\xD0", 16));
    form.Command->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F, Qt::ControlModifier);
    FindWindow* finder = form.Finder();
    QVERIFY(finder);
    finder->PatternEdit()->setText(QStringLiteral("AB"));
    QTRY_VERIFY(finder->Finished());
    QCOMPARE(finder->Matches(), std::vector<Offset>({1, 5, 10}));
    form.Receive->PlaceCaret(0);
    QTest::keyClick(finder->PatternEdit(), Qt::Key_Return);
    QCOMPARE(form.Receive->StoredSelectionStart(), Offset(1));
    QCOMPARE(form.Receive->StoredSelectionEnd(), Offset(4));
    QCOMPARE(form.Receive->SelectedBytes(), QByteArray("AB"));
    QTest::keyClick(finder->PatternEdit(), Qt::Key_Return);
    QCOMPARE(form.Receive->StoredSelectionEnd(), Offset(9));
    // The character split by a zero is found whole.
    finder->PatternEdit()->setText(QStringLiteral("中"));
    QTRY_VERIFY(finder->Finished());
    QCOMPARE(finder->Matches(), std::vector<Offset>({13}));
    QTest::keyClick(finder->PatternEdit(), Qt::Key_Escape);
}

void ZerosTest::replyEndingAcrossThem_data() {
    QTest::addColumn<QList<QByteArray>>("batches");
    QTest::addColumn<QList<bool>>("replied");
    QTest::newRow("zero inside the ending")
        << QList<QByteArray>{QByteArray("O\0", 2), QByteArray("K", 1)} << QList<bool>{false, true};
    QTest::newRow("zeros between the ending's bytes, each alone")
        << QList<QByteArray>{QByteArray("O", 1), QByteArray("\0", 1), QByteArray("\0\0", 2),
                             QByteArray("K", 1)}
        << QList<bool>{false, false, false, true};
    // The pane's tail is the ending, then only a zero comes: no change, so no reply.
    QTest::newRow("ending before the command, then a zero")
        << QList<QByteArray>{QByteArray("\0", 1)} << QList<bool>{false};
}

// With "Wait for replay" ticked, the ending arrives when its bytes arrive, whatever zeros come
// between them; a zero alone is no change of the pane.
void ZerosTest::replyEndingAcrossThem() {
    QFETCH(QList<QByteArray>, batches);
    QFETCH(QList<bool>, replied);
    TMainForm& form = port_->form;
    Receive("before OK");
    form.WaitingText->setText(QStringLiteral("OK"));
    form.Wait->setChecked(true);
    form.Command->SetText(QStringLiteral("ask"));
    form.Command->setFocus();
    QTest::keyClick(form.Command->Edit(), Qt::Key_Return);
    QVERIFY(!form.ReplyReceived);
    for (qsizetype i = 0; i < batches.size(); ++i) {
        Receive(batches[i]);
        QCOMPARE(form.ReplyReceived, replied[i]);
    }
}

QTEST_MAIN(ZerosTest)
#include "tst_zeros.moc"
