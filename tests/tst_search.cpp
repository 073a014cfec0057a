// Finding bytes in a pane's store: matches only where a character starts, across the pieces the
// store keeps, resumed as the store grows, and a whole 256 MB store searched beside the main
// thread.
#include <QTest>
#include <QThread>
#include <atomic>

#include "pane/bytestore.h"
#include "pane/search.h"
#include "text/escapes.h"

using pane::ByteStore;
using Offset = ByteStore::Offset;
using Starts = std::vector<Offset>;
Q_DECLARE_METATYPE(Starts)

namespace {

Starts FindAll(const ByteStore& store, const QByteArray& pattern, Offset from = 0,
               Offset* resumeAt = nullptr) {
    Starts found;
    const pane::SearchProgress progress =
        pane::FindMatches(store.Snapshot(), from, pattern, [&](Offset at) { found.push_back(at); });
    if (resumeAt)
        *resumeAt = progress.resumeAt;
    return found;
}

}  // namespace

class SearchTest : public QObject {
    Q_OBJECT
private slots:
    void matchesAtCharacterStarts_data();
    void matchesAtCharacterStarts();
    void acrossBatchesAndChunks();
    void resumesAsTheStoreGrows();
    void wholeStoreOffTheMainThread();
    void textAcrossZeros_data();
    void textAcrossZeros();
};

void SearchTest::matchesAtCharacterStarts_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("pattern");
    QTest::addColumn<Starts>("expected");
    QTest::newRow("ascii") << QByteArray("abcabc") << QByteArray("bc") << Starts{1, 4};
    QTest::newRow("overlapping") << QByteArray("aaaa") << QByteArray("aa") << Starts{0, 1, 2};
    // 0x96 0x5C is one character: its second byte is a backslash only to a byte search.
    QTest::newRow("trail byte is ascii")
        << QByteArray("\x96\x5C\\x") << QByteArray("\\") << Starts{2};
    QTest::newRow("trail byte 0x40 is @")
        << QByteArray("\x81\x40@") << QByteArray("@") << Starts{2};
    // The four-byte character 81 30 81 30 holds the digit 0 twice; neither is a character.
    QTest::newRow("four-byte character")
        << QByteArray("\x81\x30\x81\x30") + "0" << QByteArray("0") << Starts{4};
    QTest::newRow("chinese") << QByteArray("\xD6\xD0\xCE\xC4 \xCE\xC4") << QByteArray("\xCE\xC4")
                             << Starts{2, 5};
    // A Chinese pattern whose bytes straddle two characters is no match.
    QTest::newRow("across two characters")
        << QByteArray("\xB0\xA1\xB0\xA1") << QByteArray("\xA1\xB0") << Starts{};
    // A byte that starts no character is one unit; the search goes on right after it.
    QTest::newRow("after an invalid byte")
        << QByteArray("\x80\x41\xFF\x41") << QByteArray("A") << Starts{1, 3};
    QTest::newRow("escape-built pattern")
        << QByteArray("x\x1B[0m y \x1B[1m") << DecodeEscapes("\\x1B[") << Starts{1, 8};
    QTest::newRow("pattern longer than the rest")
        << QByteArray("abc") << QByteArray("bcd") << Starts{};
    QTest::newRow("empty pattern") << QByteArray("abc") << QByteArray() << Starts{};
}

void SearchTest::matchesAtCharacterStarts() {
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, pattern);
    QFETCH(Starts, expected);
    ByteStore store;
    store.Append(bytes);
    QCOMPARE(FindAll(store, pattern), expected);
}

// Small chunks and odd batches: every match straddles a chunk edge somewhere, and a two-byte
// character split by an edge still hides its ASCII-looking trail byte.
void SearchTest::acrossBatchesAndChunks() {
    QByteArray bytes;
    Starts expected;
    for (int i = 0; i < 300; ++i) {
        // A character whose trail byte and the next byte look like the pattern.
        bytes += i % 3 == 0 ? QByteArray("\x96\x5Cn") : QByteArray("z");
        if (i % 7 == 0) {
            expected.push_back(static_cast<Offset>(bytes.size()));
            bytes += "\\n";
        }
    }
    for (Offset chunk : {Offset(4), Offset(8), Offset(64)}) {
        ByteStore store(16, chunk);
        for (int at = 0; at < bytes.size(); at += 5)
            store.Append(bytes.mid(at, 5));
        QCOMPARE(FindAll(store, QByteArray("\\n")), expected);
    }
}

// A search of the store as it was goes on from where it stopped, even inside a character still
// being received or before a match still incomplete.
void SearchTest::resumesAsTheStoreGrows() {
    const QByteArray bytes = QByteArray("ab\x96\x5C") + "ab" + "\xB0\xA1" + "ab" + "\xCE";
    const QByteArray rest = QByteArray("\xC4") + "ab";
    ByteStore whole;
    whole.Append(bytes + rest);
    const Starts expected = FindAll(whole, QByteArray("ab"));
    QCOMPARE(expected, (Starts{0, 4, 8, 12}));
    for (int cut = 1; cut <= bytes.size(); ++cut) {
        ByteStore store;
        store.Append(bytes.left(cut));
        Offset resumeAt = 0;
        Starts found = FindAll(store, QByteArray("ab"), 0, &resumeAt);
        store.Append(bytes.mid(cut) + rest);
        const Starts more = FindAll(store, QByteArray("ab"), resumeAt);
        found.insert(found.end(), more.begin(), more.end());
        QCOMPARE(found, expected);
    }
}

// 256 MB with a match every megabyte, searched on a thread of its own while the main thread
// goes on; the count is exact and a cancel stops it early.
void SearchTest::wholeStoreOffTheMainThread() {
    constexpr Offset kSize = Offset(256) << 20;
    ByteStore store;
    QByteArray megabyte(1 << 20, 'x');
    megabyte.replace(1000, 8, "\xB0\xA1needle");
    for (Offset at = 0; at < kSize; at += megabyte.size())
        store.Append(megabyte);
    QCOMPARE(store.Size(), kSize);

    std::atomic<Offset> count{0};
    std::atomic<bool> done{false};
    std::atomic<bool> onMainThread{false};
    std::atomic<bool> wrongPlace{false};
    const ByteStore::StoredBytes snapshot = store.Snapshot();
    QThread* worker = QThread::create([&] {
        pane::FindMatches(snapshot, 0, QByteArray("needle"), [&](Offset at) {
            if (at % megabyte.size() != 1002)
                wrongPlace = true;
            if (QThread::currentThread() == QCoreApplication::instance()->thread())
                onMainThread = true;
            ++count;
        });
        done = true;
    });
    worker->start();
    // The main thread appends on while the search reads the snapshot.
    store.Append(QByteArray("needle"));
    QTRY_VERIFY_WITH_TIMEOUT(done.load(), 120000);
    worker->wait();
    delete worker;
    QCOMPARE(count.load(), Offset(256));
    QVERIFY(!onMainThread);
    QVERIFY(!wrongPlace);

    std::atomic<bool> cancel{true};
    Offset seen = 0;
    const pane::SearchProgress cancelled = pane::FindMatches(
        snapshot, 0, QByteArray("needle"), [&](Offset) { ++seen; }, &cancel);
    QVERIFY(cancelled.cancelled);
    QVERIFY(seen < 256);
}

using Spans = std::vector<std::pair<Offset, Offset>>;

// The text is searched as if the zeros had never come: a match may have zeros between its bytes
// (its span is then longer than the pattern), a character split by zeros still hides its
// ASCII-looking trail byte, and a search cut off inside zeros goes on where it stopped.
void SearchTest::textAcrossZeros_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("pattern");
    QTest::addColumn<Spans>("expected");
    QTest::newRow("a zero inside") << QByteArray("xA\0B", 4) << QByteArray("AB") << Spans{{1, 4}};
    QTest::newRow("zeros around and inside")
        << QByteArray("\0A\0\0B\0AB", 8) << QByteArray("AB") << Spans{{1, 5}, {6, 8}};
    QTest::newRow("a zero in the pattern is none")
        << QByteArray("AB") << QByteArray("A\0B", 3) << Spans{{0, 2}};
    QTest::newRow("a character split by a zero")
        << QByteArray("\xD6\0\xD0", 3) << QByteArray("\xD6\xD0") << Spans{{0, 3}};
    QTest::newRow("its trail byte is no match")
        << QByteArray("\x96\0\x5Cn \\n", 7) << QByteArray("\\n") << Spans{{5, 7}};
    QTest::newRow("no byte of the pattern is a zero")
        << QByteArray("A\0B", 3) << QByteArray("A\0", 2) << Spans{{0, 1}};
}

void SearchTest::textAcrossZeros() {
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, pattern);
    QFETCH(Spans, expected);
    ByteStore whole;
    whole.Append(bytes);
    Spans found;
    pane::FindMatches(whole.Snapshot(), 0, pattern,
                      [&](Offset begin, Offset end) { found.emplace_back(begin, end); });
    QCOMPARE(found, expected);
    // Cut anywhere and searched on from where the first search stopped: the same.
    for (qsizetype cut = 0; cut <= bytes.size(); ++cut) {
        ByteStore store(16, 4);
        store.Append(bytes.left(cut));
        Spans pieces;
        auto note = [&](Offset begin, Offset end) { pieces.emplace_back(begin, end); };
        const Offset resumeAt = pane::FindMatches(store.Snapshot(), 0, pattern, note).resumeAt;
        store.Append(bytes.mid(cut));
        pane::FindMatches(store.Snapshot(), resumeAt, pattern, note);
        QCOMPARE(pieces, expected);
    }
}

QTEST_GUILESS_MAIN(SearchTest)
#include "tst_search.moc"
