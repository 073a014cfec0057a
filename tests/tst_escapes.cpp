// Escape decoding, composing a command and the reply-ending matcher: pure cores over bytes.
#include <QRandomGenerator>
#include <QTest>
#include <optional>

#include "text/command.h"
#include "text/escapes.h"
#include "text/replyending.h"

class EscapesTest : public QObject {
    Q_OBJECT
private slots:
    void decode_data();
    void decode();
    void decodeProperties();
    void compose_data();
    void compose();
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

void EscapesTest::compose_data() {
    QTest::addColumn<QByteArray>("prefix");
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QByteArray>("suffix");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("worked example") << QByteArray("<1/") << QByteArray("ABC") << QByteArray("\\r")
                                    << QByteArray("\x3C\x31\x2F\x41\x42\x43\x0D");
    QTest::newRow("all empty") << QByteArray() << QByteArray() << QByteArray() << QByteArray();
    QTest::newRow("empty command")
        << QByteArray("[") << QByteArray("\\q") << QByteArray("]") << QByteArray("[]");
    // Each part is decoded by itself: an escape never reaches into the next part.
    QTest::newRow("backslash ends the command")
        << QByteArray() << QByteArray("A\\") << QByteArray("\\r") << QByteArray("A\r");
    QTest::newRow("backslash ends the prefix")
        << QByteArray("\\") << QByteArray("n") << QByteArray() << QByteArray("n");
    QTest::newRow("hex digits stop at the part's end")
        << QByteArray("\\x4") << QByteArray("1") << QByteArray()
        << QByteArray(
               "\x04"
               "1");
    QTest::newRow("lead byte ends the command")
        << QByteArray() << QByteArray("\xBF") << QByteArray("\\n") << QByteArray("\xBF\n");
    QTest::newRow("byte 0 ends only its part")
        << QByteArray("P\0Q", 3) << QByteArray("C") << QByteArray("S") << QByteArray("PCS");
}

void EscapesTest::compose() {
    QFETCH(QByteArray, prefix);
    QFETCH(QByteArray, command);
    QFETCH(QByteArray, suffix);
    QFETCH(QByteArray, bytes);
    QCOMPARE(ComposeCommand(prefix, command, suffix), bytes);
}

// Fed each batch as the pane stored it, the matcher finds the ending exactly when comparing the
// pane's tail after every single byte would: across batches, after bytes that came while nobody
// waited, after the pane was emptied, and when the ending is changed during the wait, also to one
// longer than the matcher's own tail.
void EscapesTest::endingAsIfByteByByte() {
    QRandomGenerator random(77);
    QByteArray pane;  // the pane's bytes: the matcher reads from here as from the store
    int storeReads = 0;
    auto readStore = [&](std::uint64_t begin, std::uint64_t end) {
        ++storeReads;
        return pane.mid(qsizetype(begin), qsizetype(end - begin));
    };
    std::optional<ReplyEndingMatcher> matcher(std::in_place, readStore);
    int found = 0;
    int foundLong = 0;
    bool longEndings = false;
    for (int round = 0; round < 20000; ++round) {
        if (random.bounded(60) == 0) {
            pane.clear();
            matcher->Restart();
            QByteArray ending = random.bounded(2) ? QByteArray() : QByteArray("]");
            QCOMPARE(matcher->Feed(QByteArrayView(), ending), ending.isEmpty());
            continue;
        }
        // Now and then a spell of long endings, runs of O's over batches of O's.
        if (random.bounded(20) == 0)
            longEndings = !longEndings;
        // A matcher that saw the pane go by in one batch has only its short tail: the first long
        // ending it is given needs the store.
        if (longEndings && random.bounded(8) == 0) {
            matcher.emplace(readStore);
            matcher->Pass(pane);
        }
        QByteArray ending;
        if (longEndings) {
            ending.fill('O', random.bounded(ReplyEndingMatcher::kTailBytes,
                                            3 * ReplyEndingMatcher::kTailBytes));
        } else {
            ending.resize(random.bounded(0, 4));
            for (char& byte : ending)
                byte = "]>OK"[random.bounded(4)];
        }
        QByteArray batch(random.bounded(1, random.bounded(2) ? 8 : 100), Qt::Uninitialized);
        for (char& byte : batch)
            byte = longEndings && random.bounded(200) ? 'O' : "]>OKx"[random.bounded(5)];
        const qsizetype before = pane.size();
        pane += batch;
        bool byteByByte = false;
        for (qsizetype i = 1; i <= batch.size(); ++i)
            byteByByte = byteByByte || QByteArrayView(pane).first(before + i).endsWith(ending);
        if (random.bounded(4) == 0) {
            matcher->Pass(batch);  // nobody waits
            continue;
        }
        const int readsBefore = storeReads;
        QCOMPARE(matcher->Feed(batch, ending), byteByByte);
        found += byteByByte;
        foundLong += byteByByte && ending.size() > ReplyEndingMatcher::kTailBytes;
        // The store is read only for an ending longer than the tail.
        if (ending.size() <= ReplyEndingMatcher::kTailBytes + 1)
            QCOMPARE(storeReads, readsBefore);
    }
    QVERIFY(found > 1000);
    QVERIFY(foundLong > 50);
    QVERIFY(storeReads > 20);
}

QTEST_GUILESS_MAIN(EscapesTest)
#include "tst_escapes.moc"
