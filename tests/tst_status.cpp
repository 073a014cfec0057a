// The status label of the caption strip: what the additions report, ordered by urgency, shortened
// and thinned out for a narrow window, and placed right of "Received Content" without moving it.
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTest>

#include "app/statusline.h"
#include "formfixture.h"

namespace {

using Urgency = StatusBoard::Urgency;

QFont FixedFont() {
    QFont font(QStringLiteral("Liberation Mono"));
    font.setPixelSize(10);
    return font;
}

// The pixel width of the text in the fixed font, for widths given in characters.
int Width(const QString& text) {
    return QFontMetrics(FixedFont()).horizontalAdvance(text);
}

void SetThreeEntries(StatusBoard& board) {
    board.Set(QStringLiteral("record"), Urgency::Activity,
              QStringLiteral("Recording log.txt 12 KB"), QStringLiteral("Rec 12 KB"));
    board.Set(QStringLiteral("device"), Urgency::Attention,
              QStringLiteral("Device gone, waiting for it"), QStringLiteral("Waiting"));
    board.Set(QStringLiteral("list"), Urgency::Activity, QStringLiteral("setup.txt 3 of 40"));
}

}  // namespace

class StatusTest : public QObject {
    Q_OBJECT
private slots:
    void lineForTheRoom_data();
    void lineForTheRoom();
    void entriesReplacedAndCleared();
    void labelInTheCaptionStrip();
};

void StatusTest::lineForTheRoom_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("line");
    const QString dot = QStringLiteral(" \u00B7 ");
    const QString all = QStringLiteral("Device gone, waiting for it") + dot +
                        QStringLiteral("Recording log.txt 12 KB") + dot +
                        QStringLiteral("setup.txt 3 of 40");
    QTest::newRow("room for all") << Width(all) << all;
    // The least urgent entry has no short text, so the next one up shortens.
    const QString recordShort = QStringLiteral("Device gone, waiting for it") + dot +
                                QStringLiteral("Rec 12 KB") + dot +
                                QStringLiteral("setup.txt 3 of 40");
    QTest::newRow("one shortened") << Width(recordShort) << recordShort;
    const QString allShort = QStringLiteral("Waiting") + dot + QStringLiteral("Rec 12 KB") + dot +
                             QStringLiteral("setup.txt 3 of 40");
    QTest::newRow("all shortened") << Width(allShort) << allShort;
    const QString twoLeft = QStringLiteral("Waiting") + dot + QStringLiteral("Rec 12 KB");
    QTest::newRow("least urgent left out") << Width(twoLeft) << twoLeft;
    QTest::newRow("the most urgent alone")
        << Width(QStringLiteral("Waiting")) << QStringLiteral("Waiting");
}

void StatusTest::lineForTheRoom() {
    QFETCH(int, width);
    QFETCH(QString, line);
    StatusBoard board;
    SetThreeEntries(board);
    QCOMPARE(StatusLine(board, QFontMetrics(FixedFont()), width), line);
}

void StatusTest::entriesReplacedAndCleared() {
    StatusBoard board;
    SetThreeEntries(board);
    const QFontMetrics metrics(FixedFont());
    // Too narrow even for the most urgent short text: it is cut, never dropped.
    const QString cut = StatusLine(board, metrics, Width(QStringLiteral("Wait")));
    QVERIFY(cut.endsWith(QChar(0x2026)));
    QVERIFY(QStringLiteral("Waiting").startsWith(cut.chopped(1)));

    // Whoever shows the board hears of each change, and only of changes.
    QSignalSpy changes(&board, &StatusBoard::Changed);
    board.Set(QStringLiteral("device"), Urgency::Note, QStringLiteral("ttyUSB0 back"));
    board.Set(QStringLiteral("device"), Urgency::Note, QStringLiteral("ttyUSB0 back"));
    board.Clear(QStringLiteral("nothing set"));
    QCOMPARE(changes.count(), 1);
    QCOMPARE(board.Details(), QStringLiteral("Recording log.txt 12 KB\nsetup.txt 3 of "
                                             "40\nttyUSB0 back"));
    board.Clear(QStringLiteral("record"));
    board.Clear(QStringLiteral("list"));
    QCOMPARE(StatusLine(board, metrics, 1000), QStringLiteral("ttyUSB0 back"));
    board.Clear(QStringLiteral("device"));
    QVERIFY(board.IsEmpty());
}

// The label sits right of "Received Content" within the strip, at every width, and goes away when
// nothing is to be told; the specified caption stays where it was.
void StatusTest::labelInTheCaptionStrip() {
    FormFixture fixture;
    TMainForm& form = fixture.Open();
    QVERIFY(!form.StatusLabel->isVisible());
    const QPoint captionPlace = form.ReceiveLable->pos();

    form.Session.Status.Set(QStringLiteral("device"), Urgency::Attention,
                            QStringLiteral("Device gone, waiting for it to come back"),
                            QStringLiteral("Waiting"));
    QVERIFY(form.StatusLabel->isVisible());
    QCOMPARE(form.ReceiveLable->pos(), captionPlace);
    QCOMPARE(form.ReceiveLable->text(), QStringLiteral("Received Content "));
    QCOMPARE(form.StatusLabel->toolTip(),
             QStringLiteral("Device gone, waiting for it to come back"));

    for (const QSize& size : {QSize(640, 431), QSize(1001, 777), QSize(648, 477)}) {
        form.resize(size.width(), size.height() + form.menuBar()->height());
        QTRY_COMPARE(form.ClientArea()->size(), size);
        const QRect label = form.StatusLabel->geometry();
        QVERIFY(label.left() > form.ReceiveLable->geometry().right());
        QVERIFY(label.right() < form.TrReLables->width());
        const int needed =
            form.StatusLabel->fontMetrics().horizontalAdvance(form.StatusLabel->text());
        QVERIFY2(needed <= label.width(), qPrintable(form.StatusLabel->text()));
        QVERIFY(!form.StatusLabel->text().isEmpty());
    }

    form.Session.Status.Clear(QStringLiteral("device"));
    QVERIFY(!form.StatusLabel->isVisible());
}

QTEST_MAIN(StatusTest)
#include "tst_status.moc"
