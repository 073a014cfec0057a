// The character shapes of device text: UTF-8 and Latin-1 beside GB18030, walked from a character
// start as the pane walks its bytes, whole and with the bytes ending at every place.
#include <QStringList>
#include <QTest>

#include "text/gb18030.h"
#include "text/latin1.h"
#include "text/utf8.h"

namespace {

// The characters of the bytes from the start, each as "code/cells" (hexadecimal code point) or
// "bad" for a byte that starts none; "wait:N" for N bytes at the end that decide nothing yet.
QStringList WalkUtf8(const QByteArray& input) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(input.constData());
    const auto size = static_cast<std::size_t>(input.size());
    QStringList walked;
    std::size_t at = 0;
    while (at < size) {
        const utf8::CharacterShape shape = utf8::ShapeOf(bytes + at, size - at);
        if (shape.length == 0) {
            walked << QStringLiteral("wait:%1").arg(size - at);
            break;
        }
        const int cells = utf8::CellsOf(bytes + at, shape);
        walked << (shape.valid ? QStringLiteral("%1/%2")
                                     .arg(quint32(utf8::CodePointOf(bytes + at, shape)), 0, 16)
                                     .arg(cells)
                               : QStringLiteral("bad/%1").arg(cells));
        at += static_cast<std::size_t>(shape.length);
    }
    return walked;
}

// Every shape decided from a shorter part of the bytes is the one decided from all of them: a
// character split over two batches comes out whole.
template <typename Shape, typename ShapeOf>
void CheckSplitsAgree(const QByteArray& input, ShapeOf shapeOf) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(input.constData());
    const auto size = static_cast<std::size_t>(input.size());
    for (std::size_t at = 0; at < size;) {
        const Shape whole = shapeOf(bytes + at, size - at);
        for (std::size_t available = 0; available < size - at; ++available) {
            const Shape part = shapeOf(bytes + at, available);
            const bool agrees =
                part.length == 0 || (part.length == whole.length && part.valid == whole.valid);
            if (!agrees)
                QFAIL(qPrintable(QStringLiteral("at %1 of %2, from %3 bytes: %4 instead of %5")
                                     .arg(at)
                                     .arg(QString::fromLatin1(input.toHex(' ')))
                                     .arg(available)
                                     .arg(part.length)
                                     .arg(whole.length)));
            if (whole.valid && available >= std::size_t(whole.length) && part.length == 0)
                QFAIL(qPrintable(QStringLiteral("at %1 of %2: undecided from the %3 bytes it takes")
                                     .arg(at)
                                     .arg(QString::fromLatin1(input.toHex(' ')))
                                     .arg(available)));
        }
        if (whole.length == 0)
            break;
        at += static_cast<std::size_t>(whole.length);
    }
}

}  // namespace

class EncodingsTest : public QObject {
    Q_OBJECT
private slots:
    void utf8Shapes_data();
    void utf8Shapes();
    void utf8EveryLeadByte();
    void latin1Shapes();
    void gb18030SplitsAgree_data();
    void gb18030SplitsAgree();
};

void EncodingsTest::utf8Shapes_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("walked");
    auto row = [](const char* name, const QByteArray& bytes, const QString& walked) {
        QTest::newRow(name) << bytes << walked.split(' ', Qt::SkipEmptyParts);
    };
    // Valid characters, one of each length, and their widths.
    row("ascii", "Az~", "41/1 7a/1 7e/1");
    row("two bytes", "\xC2\xA9\xD0\x96", "a9/1 416/1");
    row("three bytes", "\xE2\x82\xAC", "20ac/1");
    row("four bytes", "\xF0\x9F\x98\x80", "1f600/2");
    row("smallest of each length", QByteArray("\xC2\x80\xE0\xA0\x80\xF0\x90\x80\x80"),
        "80/2 800/1 10000/1");
    row("largest of each length", "\xDF\xBF\xEF\xBF\xBF\xF4\x8F\xBF\xBF", "7ff/1 ffff/1 10ffff/1");
    row("around the surrogates", "\xED\x9F\xBF\xEE\x80\x80", "d7ff/1 e000/1");
    // Widths: East Asian wide and fullwidth two cells; combining, zero-width and ambiguous one.
    row("CJK ideographs", "\xE4\xB8\xAD\xE6\x96\x87", "4e2d/2 6587/2");
    row("hangul syllable", "\xEA\xB0\x80", "ac00/2");
    row("hangul jamo lead", "\xE1\x84\x80", "1100/2");
    row("fullwidth A", "\xEF\xBC\xA1", "ff21/2");
    row("halfwidth katakana", "\xEF\xBD\xB1", "ff71/1");
    row("ideographic space", "\xE3\x80\x80", "3000/2");
    row("unassigned in plane 2", "\xF0\xAF\xBF\xBD", "2fffd/2");
    row("plane 2 noncharacter", "\xF0\xAF\xBF\xBE", "2fffe/1");
    row("combining acute after e", "e\xCC\x81", "65/1 301/1");
    row("zero-width joiner", "\xE2\x80\x8D", "200d/1");
    row("byte order mark", "\xEF\xBB\xBF", "feff/1");
    row("ambiguous: greek alpha", "\xCE\xB1", "3b1/1");
    row("emoji presentation", "\xE2\x8C\x9A", "231a/2");
    row("replacement character itself", "\xEF\xBF\xBD", "fffd/1");
    // Controls: C0 and DEL two cells (^X), C1 two cells.
    row("C0 controls", QByteArray("\x00\x01\t\x1B", 4), "0/2 1/2 9/2 1b/2");
    row("DEL", "\x7F", "7f/2");
    row("C1 controls", "\xC2\x80\xC2\x9B\xC2\x9F\xC2\xA0", "80/2 9b/2 9f/2 a0/1");
    // An invalid byte takes one byte and one cell; what follows is read afresh.
    row("stray continuation bytes",
        "\x80\xBF"
        "A",
        "bad/1 bad/1 41/1");
    row("overlong two bytes", "\xC0\xAF\xC1\xBF", "bad/1 bad/1 bad/1 bad/1");
    row("overlong three bytes", "\xE0\x80\xAF", "bad/1 bad/1 bad/1");
    row("overlong four bytes", "\xF0\x8F\xBF\xBF", "bad/1 bad/1 bad/1 bad/1");
    row("surrogate", "\xED\xA0\x80", "bad/1 bad/1 bad/1");
    row("above U+10FFFF", "\xF4\x90\x80\x80", "bad/1 bad/1 bad/1 bad/1");
    row("F5 to FF", "\xF5\xF8\xFE\xFF", "bad/1 bad/1 bad/1 bad/1");
    row("lead byte before ASCII",
        "\xE2"
        "A",
        "bad/1 41/1");
    row("lead byte before a lead byte", "\xC3\xC3\xA9", "bad/1 e9/1");
    row("three-byte lead cut after two",
        "\xE2\x82"
        "A",
        "bad/1 bad/1 41/1");
    row("four-byte lead cut after three",
        "\xF0\x9F\x98"
        "A",
        "bad/1 bad/1 bad/1 41/1");
    row("cut before a line feed", "\xE4\xB8\n", "bad/1 bad/1 a/2");
    // A character not yet whole at the end waits; a lead byte already wrong does not.
    row("lead at the end", "A\xE4", "41/1 wait:1");
    row("two of three at the end", "A\xE4\xB8", "41/1 wait:2");
    row("three of four at the end", "\xF0\x9F\x98", "wait:3");
    row("wrong second byte at the end", "\xE0\x80", "bad/1 bad/1");
    row("stray byte at the end", "A\x80", "41/1 bad/1");
}

void EncodingsTest::utf8Shapes() {
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, walked);
    QCOMPARE(WalkUtf8(bytes), walked);
    CheckSplitsAgree<utf8::CharacterShape>(bytes, utf8::ShapeOf);
}

// Every lead byte with every second byte: a valid pair exactly where the well-formed ranges put
// it, decided as soon as the second byte is there.
void EncodingsTest::utf8EveryLeadByte() {
    for (int lead = 0; lead < 256; ++lead) {
        for (int second = 0; second < 256; ++second) {
            const unsigned char bytes[4] = {static_cast<unsigned char>(lead),
                                            static_cast<unsigned char>(second), 0x80, 0x80};
            const utf8::CharacterShape shape = utf8::ShapeOf(bytes, 4);
            int length = 1;
            bool valid = lead < 0x80;
            const bool continuation = second >= 0x80 && second <= 0xBF;
            if (lead >= 0xC2 && lead <= 0xDF)
                length = 2, valid = continuation;
            else if (lead == 0xE0)
                length = 3, valid = second >= 0xA0 && second <= 0xBF;
            else if (lead == 0xED)
                length = 3, valid = second >= 0x80 && second <= 0x9F;
            else if (lead >= 0xE1 && lead <= 0xEF)
                length = 3, valid = continuation;
            else if (lead == 0xF0)
                length = 4, valid = second >= 0x90 && second <= 0xBF;
            else if (lead == 0xF4)
                length = 4, valid = second >= 0x80 && second <= 0x8F;
            else if (lead >= 0xF1 && lead <= 0xF3)
                length = 4, valid = continuation;
            if (!valid && lead >= 0x80)
                length = 1;
            const QByteArray where =
                QByteArray::number(lead, 16) + ' ' + QByteArray::number(second, 16);
            QVERIFY2(shape.length == length && shape.valid == valid, where.constData());
            if (lead >= 0xC2 && lead <= 0xF4)
                QVERIFY2(utf8::ShapeOf(bytes, 1).length == 0, where.constData());
            if (shape.valid)
                QVERIFY2(utf8::ShapeOf(bytes, 2).length == (length <= 2 ? length : 0),
                         where.constData());
            else
                QVERIFY2(utf8::ShapeOf(bytes, 2).length == 1, where.constData());
        }
    }
}

void EncodingsTest::latin1Shapes() {
    const struct {
        unsigned char byte;
        int cells;
    } cases[] = {{0x00, 2}, {0x0A, 2}, {0x1F, 2}, {0x20, 1}, {'A', 1},  {0x7E, 1},
                 {0x7F, 2}, {0x80, 2}, {0x9F, 2}, {0xA0, 1}, {0xE9, 1}, {0xFF, 1}};
    for (const auto& c : cases) {
        const latin1::CharacterShape shape = latin1::ShapeOf(&c.byte, 1);
        QVERIFY(shape.length == 1 && shape.valid);
        QCOMPARE(latin1::CellsOf(c.byte, shape), c.cells);
    }
    QCOMPARE(latin1::ShapeOf(nullptr, 0).length, 0);
}

// The GB18030 shapes keep the same rule for a character split over two batches.
void EncodingsTest::gb18030SplitsAgree_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("two-byte characters") << QByteArray("\xD6\xD0\xCE\xC4");
    QTest::newRow("four-byte character") << QByteArray(
        "A\x81\x30\x81\x30"
        "B");
    QTest::newRow("wrong third byte") << QByteArray("\x81\x30\x20\x30");
    QTest::newRow("wrong fourth byte") << QByteArray("\x81\x30\x81\x20");
    QTest::newRow("lone lead at the end") << QByteArray("A\x81");
    QTest::newRow("80 and FF") << QByteArray("\x80\xFF");
}

void EncodingsTest::gb18030SplitsAgree() {
    QFETCH(QByteArray, bytes);
    CheckSplitsAgree<gb18030::CharacterShape>(bytes, gb18030::ShapeOf);
}

QTEST_GUILESS_MAIN(EncodingsTest)
#include "tst_encodings.moc"
