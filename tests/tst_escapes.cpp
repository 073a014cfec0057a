// Escape decoding and the reply-ending check: pure functions over bytes.
#include <QRandomGenerator>
#include <QTest>

#include "text/escapes.h"
#include "text/replyending.h"

class EscapesTest : public QObject {
    Q_OBJECT
private slots:
    void decode_data();
    void decode();
    void decodeProperties();
    void endingAsIfByteByByte();
};

void EscapesTest::decode_data() {
    QTest::addColumn<QByteArray>("typed");
    QTest::addColumn<QByteArray>("bytes");
    // The worked examples.
    QTest::newRow("plain") << QByteArray("<1/") << QByteArray("\x3C\x31\x2F");
    QTest::newRow("one escape") << QByteArray("AT\\r") << QByteArray("\x41\x54\x0D");
    QTest::newRow("upper case") << QByteArray("\\N\\R\\T") << QByteArray("\x0A\x0D\x09");
    QTest::newRow("two hex digits") << QByteArray("A\\x41B") << QByteArray("\x41\x41\x42");
    QTest::newRow("lower-case hex") << QByteArray("\\x1b[2J") << QByteArray("\x1B\x5B\x32\x4A");
    QTest::newRow("non-digit ends it") << QByteArray("\\x7Z") << QByteArray("\x07\x5A");
    QTest::newRow("at most two digits") << QByteArray("\\x123") << QByteArray("\x12\x33");
    QTest::newRow("no digit") << QByteArray("\\xg") << QByteArray("\x67");
    QTest::newRow("value 0") << QByteArray("\\x00") << QByteArray();
    QTest::newRow("backslash ends it") << QByteArray("\\x\\n") << QByteArray("\x0A");
    QTest::newRow("ends inside") << QByteArray("A\\x4") << QByteArray("\x41\x04");
    QTest::newRow("ends after x") << QByteArray("A\\x") << QByteArray("\x41");
    QTest::newRow("not a letter") << QByteArray("a\\qb") << QByteArray("\x61\x62");
    QTest::newRow("escaped backslash") << QByteArray("\\\\n") << QByteArray("\x5C\x6E");
    // The edges.
    QTest::newRow("empty") << QByteArray() << QByteArray();
    QTest::newRow("other letters drop") << QByteArray("\\a\\b\\f\\v\\0\\ \\'") << QByteArray();
    QTest::newRow("0 in any form") << QByteArray("\\x0\\X0\\x00") << QByteArray();
    QTest::newRow("FF in any case") << QByteArray("\\xFF\\xff\\XfF") << QByteArray("\xFF\xFF\xFF");
    QTest::newRow("lone backslash at the end") << QByteArray("AB\\") << QByteArray("AB");
    QTest::newRow("byte 0 ends the input") << QByteArray("A\0\\n", 4) << QByteArray("A");
    // GB2312: a backslash before a Chinese character drops it and its first byte; the second byte
    // is plain.
    QTest::newRow("backslash before a character")
        << QByteArray("\\\xD6\xD0\\n") << QByteArray("\xD0\x0A");
    QTest::newRow("chinese passes")
        << QByteArray("\xD6\xD0\xCE\xC4\\r") << QByteArray("\xD6\xD0\xCE\xC4\x0D");
    // GBK: a second byte 5C is no backslash.
    QTest::newRow("GBK trail byte 5C") << QByteArray("\xBF\x5Cn") << QByteArray("\xBF\x5Cn");
    QTest::newRow("GBK trail 5C, then an escape")
        << QByteArray("\xBF\x5C\\n") << QByteArray("\xBF\x5C\x0A");
    QTest::newRow("backslash before a four-byte character")
        << QByteArray("\\\x81\x30\x81\x30!") << QByteArray("\x30\x81\x30!");
    QTest::newRow("stray lead byte before a backslash")
        << QByteArray("\x81\\n") << QByteArray("\x81\\n");  // 81 5C is one GBK character
    QTest::newRow("hex escape before a character")
        << QByteArray("\\x4\xD6\xD0") << QByteArray("\x04\xD6\xD0");
}

void EscapesTest::decode() {
    QFETCH(QByteArray, typed);
    QFETCH(QByteArray, bytes);
    QCOMPARE(DecodeEscapes(typed), bytes);
}

// On any input: no byte 0 out, never more bytes out than in, and input without a backslash comes
// out unchanged. (Reading past the end is what the sanitizer build watches.)
void EscapesTest::decodeProperties() {
    QRandomGenerator random(404);
    for (int round = 0; round < 3000; ++round) {
        QByteArray input(random.bounded(0, 40), Qt::Uninitialized);
        for (char& byte : input) {
            const int kind = random.bounded(5);
            byte = kind == 0   ? '\\'
                   : kind == 1 ? "xXnrt0123456789abcdefABCDEFg"[random.bounded(28)]
                               : char(random.bounded(1, 256));
        }
        const QByteArray output = DecodeEscapes(input);
        QVERIFY(!output.contains('\0'));
        QVERIFY(output.size() <= input.size());
        QByteArray plain = input;
        plain.replace('\\', '/');
        QCOMPARE(DecodeEscapes(plain), plain);
    }
}

// Checking each batch against the pane's tail finds the ending exactly when comparing the tail
// after every single byte would.
void EscapesTest::endingAsIfByteByByte() {
    QRandomGenerator random(77);
    for (int round = 0; round < 2000; ++round) {
        QByteArray ending(random.bounded(0, 4), Qt::Uninitialized);
        for (char& byte : ending)
            byte = "]>OK"[random.bounded(4)];
        QByteArray text;
        for (int batchCount = random.bounded(1, 6); batchCount > 0; --batchCount) {
            QByteArray batch(random.bounded(1, 8), Qt::Uninitialized);
            for (char& byte : batch)
                byte = "]>OKx"[random.bounded(5)];
            bool byteByByte = false;
            for (qsizetype i = 1; i <= batch.size(); ++i)
                byteByByte = byteByByte || (text + batch.left(i)).endsWith(ending);
            text += batch;
            const qsizetype window =
                std::min(text.size(), batch.size() + std::max<qsizetype>(ending.size() - 1, 0));
            QCOMPARE(ReplyEndingArrived(QByteArrayView(text).last(window), ending), byteByByte);
        }
    }
}

QTEST_GUILESS_MAIN(EscapesTest)
#include "tst_escapes.moc"
