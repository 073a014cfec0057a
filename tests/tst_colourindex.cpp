// The colour index beside a pane's store: which bytes the colour view hides and what colour the
// rest is, as the bytes arrive in batches split anywhere; the store's rows without the hidden
// bytes; the shown text that copy takes and that find matches.
#include <QStringList>
#include <QTest>

#include "attributenames.h"
#include "pane/bytestore.h"
#include "pane/colourindex.h"

namespace {

using ansi::Attributes;
using ansi::Colour;
using attributenames::Describe;
using pane::ByteStore;
using pane::ColourIndex;
using Offset = ByteStore::Offset;

QString Escaped(unsigned char byte) {
    if (byte == 0x1B)
        return QStringLiteral("\\e");
    if (byte == '\n')
        return QStringLiteral("\\n");
    if (byte < 0x20 || byte >= 0x7F)
        return QStringLiteral("\\x%1").arg(byte, 2, 16, QLatin1Char('0'));
    return QString(QChar(byte));
}

// The stream as the colour view shows it, asked of the index byte by byte: hidden bytes left out,
// each change of attributes written as {...}.
QString Render(const ByteStore& store, const ColourIndex& index) {
    QString shown;
    Attributes current;
    for (Offset at = 0; at < store.Size();) {
        const Offset hidden = index.HiddenEnd(at);
        if (hidden > at) {
            at = hidden;
            continue;
        }
        const Attributes attributes = index.AttributesAt(at);
        if (!(attributes == current))
            shown += QStringLiteral("{") + Describe(attributes) + QStringLiteral("}");
        current = attributes;
        shown += Escaped(store.At(at));
        ++at;
    }
    return shown;
}

// The index of a store filled in the given batches, each fed as the pane feeds it.
struct Indexed {
    ByteStore store;
    ColourIndex index;
    void Append(QByteArrayView bytes) {
        const ByteStore::AppendResult stored = store.Append(bytes);
        index.Feed(store, stored.begin, stored.end);
    }
};

QByteArray LongSequence() {
    return "a\x1B[" + QByteArray(1 << 20, '1') + "mX\n";
}

}  // namespace

Q_DECLARE_METATYPE(encoding::Encoding)

class ColourIndexTest : public QObject {
    Q_OBJECT
private slots:
    void shownAndHidden_data();
    void shownAndHidden();
    void sequenceCutByAClear();
    void rowsWithoutTheHiddenBytes();
    void rowsAskedForWhileColouredLinesCome();
    void shownBytes_data();
    void shownBytes();
    void findsTheTextAsShown_data();
    void findsTheTextAsShown();
    void findResumesWhereTheBytesEnded();
};

void ColourIndexTest::shownAndHidden_data() {
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QString>("shown");
    QTest::newRow("log line") << QByteArray("\x1B[0;32mI (123) wifi: ok\x1B[0m\n")
                              << QStringLiteral("{fg2}I (123) wifi: ok{plain}\\n");
    QTest::newRow("bright, bold and their ends") << QByteArray("\x1B[1;91mE\x1B[22mx\x1B[39m.")
                                                 << QStringLiteral("{fg9 bold}E{fg9}x{plain}.");
    QTest::newRow("256 colours and 24-bit")
        << QByteArray("\x1B[38;5;208ma\x1B[48;2;10;20;30mb\x1B[0mc")
        << QStringLiteral("{fg208}a{fg208 bg#0a141e}b{plain}c");
    QTest::newRow("underline and reverse") << QByteArray("\x1B[4;7mu\x1B[24mr\x1B[27mn")
                                           << QStringLiteral("{under rev}u{rev}r{plain}n");
    QTest::newRow("the colour lasts over lines")
        << QByteArray("\x1B[33mone\ntwo\x1B[m\n") << QStringLiteral("{fg3}one\\ntwo{plain}\\n");
    QTest::newRow("cursor moves and erase hidden, not done") << QByteArray(
                                                                    "a\x1B[2K\x1B[1Ab\x1B[H\x1B"
                                                                    "7c")
                                                             << QStringLiteral("abc");
    QTest::newRow("window title hidden") << QByteArray("\x1B]0;title\x07x") << QStringLiteral("x");
    QTest::newRow("ESC at the very end waits hidden")
        << QByteArray("line\x1B") << QStringLiteral("line");
    QTest::newRow("ESC before a line feed is text")
        << QByteArray("a\x1B\nb") << QStringLiteral("a\\e\\nb");
    QTest::newRow("unterminated, then a line feed")
        << QByteArray("\x1B[31\nred") << QStringLiteral("\\e[31\\nred");
    const QByteArray longSequence = LongSequence();
    QString allText;
    for (char byte : longSequence)
        allText += Escaped(static_cast<unsigned char>(byte));
    QTest::newRow("a 1 MB sequence is text") << longSequence << allText;
    // More sequences than the index keeps in one block of entries.
    QByteArray many;
    QString manyShown;
    for (int i = 0; i < 70000; ++i) {
        const int colour = i % 3 + 1;
        many += "\x1B[3" + QByteArray::number(colour) + "m" + char('a' + i % 26);
        manyShown += QStringLiteral("{fg%1}").arg(colour) + QChar('a' + i % 26);
    }
    QTest::newRow("70000 sequences") << many << manyShown;
}

// Split into two batches at every place (a sample of places for the long one), the stream shows
// the same as in one batch.
void ColourIndexTest::shownAndHidden() {
    QFETCH(QByteArray, stream);
    QFETCH(QString, shown);
    {
        Indexed whole;
        whole.Append(stream);
        QCOMPARE(Render(whole.store, whole.index), shown);
    }
    const qsizetype step = stream.size() > 4096 ? stream.size() / 7 : 1;
    for (qsizetype cut = 1; cut < stream.size(); cut += step) {
        Indexed split;
        split.Append(QByteArrayView(stream).first(cut));
        split.Append(QByteArrayView(stream).sliced(cut));
        if (Render(split.store, split.index) != shown)
            QFAIL(qPrintable(QStringLiteral("cut at %1: %2")
                                 .arg(cut)
                                 .arg(Render(split.store, split.index).left(200))));
    }
    // Byte by byte, as a slow line brings it.
    if (stream.size() < 4096) {
        Indexed bytewise;
        for (char byte : stream)
            bytewise.Append(QByteArrayView(&byte, 1));
        QCOMPARE(Render(bytewise.store, bytewise.index), shown);
    }
}

// A clear drops a sequence half received and the colour: what comes next is read afresh.
void ColourIndexTest::sequenceCutByAClear() {
    Indexed pane;
    pane.Append("\x1B[31mred\x1B[3");
    QCOMPARE(Render(pane.store, pane.index), QStringLiteral("{fg1}red"));
    pane.store.Clear();
    pane.index.Clear();
    pane.Append("2mX\x1B[1mB");
    QCOMPARE(Render(pane.store, pane.index), QStringLiteral("2mX{bold}B"));
}

// With the index set as the store's hidden bytes, rows wrap at what is shown, every shown byte is
// in exactly one row, and columns count only shown cells. A small anchor spacing puts anchors
// inside sequences.
void ColourIndexTest::rowsWithoutTheHiddenBytes() {
    const QByteArray stream =
        QByteArray("\x1B[0;32mabcdefghijkl\x1B[0m\n\x1B[1;33mmn\x1B[0mopq\x1B[2Krs\x1B[0m\n")
            .repeated(3);
    for (const Offset spacing : {ByteStore::kDefaultAnchorSpacing, Offset(5)}) {
        Indexed pane{ByteStore(spacing), ColourIndex()};
        pane.Append(stream);
        pane.store.SetHidden(&pane.index);
        QStringList rows;
        QString all;
        Offset covered = 0;
        for (Offset start = 0; start != ByteStore::kNoRow;) {
            const ByteStore::Row row = pane.store.RowAt(start, 5);
            // Rows follow each other, also where a sequence runs on over an anchor.
            QVERIFY(row.begin >= covered);
            covered = row.end;
            QString text;
            for (Offset at = row.begin; at < row.end;) {
                const ByteStore::Unit unit = pane.store.UnitAt(at);
                if (unit.kind != ByteStore::UnitKind::Hidden)
                    text += QChar(pane.store.At(at));
                at += unit.length;
            }
            rows << text;
            all += text;
            start = row.next;
        }
        QCOMPARE(all, QStringLiteral("abcdefghijklmnopqrs").repeated(3));
        if (spacing == ByteStore::kDefaultAnchorSpacing) {
            QCOMPARE(rows.mid(0, 5), QStringList({"abcde", "fghij", "kl", "mnopq", "rs"}));
            // 'c' is in column 2, and the row of 'q' starts at the sequence before 'm'.
            const Offset c = Offset(stream.indexOf('c'));
            QCOMPARE(pane.store.ColumnInRow(0, c, 0), Offset(2));
            const Offset q = Offset(stream.indexOf('q'));
            QCOMPARE(pane.store.RowStartOf(q, 5), Offset(stream.indexOf('\n') + 1));
            QCOMPARE(pane.store.ColumnInRow(Offset(stream.indexOf('\n') + 1), q, 5), Offset(4));
        }
        for (const QString& row : rows)
            QVERIFY2(row.size() <= 5, qPrintable(row));
        // Without it the sequences take their cells again.
        pane.store.SetHidden(nullptr);
        QCOMPARE(pane.store.UnitAt(0).kind, ByteStore::UnitKind::Control);
    }
}

// A view at the end of long coloured lines asks for the last rows after every batch, split
// anywhere, also inside a sequence, with the colours turned on and off between batches: the rows
// are those of the bytes so far laid out afresh, with the sequences hidden or shown.
void ColourIndexTest::rowsAskedForWhileColouredLinesCome() {
    QByteArray stream;
    for (int i = 0; i < 60; ++i)
        stream += "\x1B[0;3" + QByteArray::number(i % 7) + "m" + QByteArray(i % 23, 'a' + i % 26) +
                  (i % 9 == 8 ? "\x1B[0m\r\n" : "\x1B[1mb\x1B[22m");
    for (const Offset spacing : {ByteStore::kDefaultAnchorSpacing, Offset(40)}) {
        for (const int width : {1, 7, 30}) {
            Indexed growing{ByteStore(spacing), ColourIndex()};
            for (qsizetype at = 0; at < stream.size();) {
                const qsizetype length = std::min<qsizetype>(stream.size() - at, 1 + at % 5);
                growing.Append(QByteArrayView(stream).sliced(at, length));
                at += length;
                Indexed fresh{ByteStore(spacing), ColourIndex()};
                fresh.Append(QByteArrayView(stream).first(at));
                const bool hidden = (at / 50) % 2 == 0;
                growing.store.SetHidden(hidden ? &growing.index : nullptr);
                fresh.store.SetHidden(hidden ? &fresh.index : nullptr);
                const Offset last = growing.store.LastRowStart(width);
                QCOMPARE(last, fresh.store.LastRowStart(width));
                QCOMPARE(growing.store.RowsBack(last, 12, width),
                         fresh.store.RowsBack(last, 12, width));
            }
        }
    }
}

void ColourIndexTest::shownBytes_data() {
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<int>("begin");
    QTest::addColumn<int>("end");
    QTest::addColumn<QByteArray>("shown");
    const QByteArray line("\x1B[0;32mI (1) wifi\x1B[0m\r\n\x1B[0;31mE (2) off\x1B[0m\r\n");
    QTest::newRow("whole") << line << 0 << int(line.size())
                           << QByteArray("I (1) wifi\r\nE (2) off\r\n");
    QTest::newRow("from inside a sequence") << line << 3 << 12 << QByteArray("I (1)");
    QTest::newRow("to inside a sequence") << line << 7 << 19 << QByteArray("I (1) wifi");
    QTest::newRow("second line, from inside its sequence")
        << line << int(line.indexOf("\r\n") + 4) << int(line.size()) << QByteArray("E (2) off\r\n");
    QTest::newRow("a sequence that never ends is text")
        << QByteArray("a\x1B[12\nb") << 0 << 7 << QByteArray("a\x1B[12\nb");
    QTest::newRow("the end cuts a sequence the span ends in")
        << QByteArray("ab\x1B[31mcd") << 0 << 4 << QByteArray("ab");
}

void ColourIndexTest::shownBytes() {
    QFETCH(QByteArray, stream);
    QFETCH(int, begin);
    QFETCH(int, end);
    QFETCH(QByteArray, shown);
    ByteStore store(ByteStore::kDefaultAnchorSpacing, 4);  // chunks of 4 bytes: pieces everywhere
    store.Append(stream);
    const Offset lineStart = store.LineStart(store.LineOf(Offset(begin)));
    QCOMPARE(pane::ShownBytes(store.Snapshot(), lineStart, Offset(begin), Offset(end)), shown);
}

void ColourIndexTest::findsTheTextAsShown_data() {
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QByteArray>("pattern");
    QTest::addColumn<QList<int>>("spans");  // begin, end of each match
    QTest::addColumn<encoding::Encoding>("chosen");
    const auto gb = encoding::Encoding::Gb18030;
    const QByteArray line("\x1B[0;32mI (1) wifi:\x1B[1m ok\x1B[0m\n");
    const int w = int(line.indexOf("wifi"));
    const int k = int(line.indexOf("ok")) + 2;
    QTest::newRow("over a sequence") << line << QByteArray("wifi: ok") << QList<int>{w, k} << gb;
    QTest::newRow("twice") << line.repeated(2) << QByteArray("wifi: ok")
                           << QList<int>{w, k, w + int(line.size()), k + int(line.size())} << gb;
    QTest::newRow("a sequence is not found") << line << QByteArray("\x1B[") << QList<int>{} << gb;
    QTest::newRow("not inside a character")
        << QByteArray("a \x96\x5C[ b") << QByteArray("\\[") << QList<int>{} << gb;
    // A lead byte before a sequence is a byte of its own in the store, not the lead of the
    // character the bytes after the sequence would make.
    QTest::newRow("a character does not run over a sequence")
        << QByteArray("a \x96\x1B[0m\x5C[ b") << QByteArray("\\[") << QList<int>{7, 9} << gb;
    QTest::newRow("a long sequence is text")
        << LongSequence() << QByteArray("111mX")
        << QList<int>{int(LongSequence().size()) - 6, int(LongSequence().size()) - 1} << gb;
    const QByteArray utf8("caf\xC3\xA9 \x1B[31m\xE6\xB8\xA9\xE5\xBA\xA6\x1B[0m");
    QTest::newRow("UTF-8 over a sequence") << utf8 << QByteArray("\xC3\xA9 \xE6\xB8\xA9")
                                           << QList<int>{3, 14} << encoding::Encoding::Utf8;
    QTest::newRow("UTF-8: not inside a character")
        << utf8 << QByteArray("\xA9") << QList<int>{} << encoding::Encoding::Utf8;
}

// Over pieces of every size: the store's chunks are small.
void ColourIndexTest::findsTheTextAsShown() {
    QFETCH(QByteArray, stream);
    QFETCH(QByteArray, pattern);
    QFETCH(QList<int>, spans);
    QFETCH(encoding::Encoding, chosen);
    for (const Offset chunk : {Offset(stream.size() > 4096 ? 4096 : 3), Offset(1) << 20}) {
        ByteStore store(ByteStore::kDefaultAnchorSpacing, chunk);
        store.Append(stream);
        QList<int> found;
        const pane::SearchProgress progress = pane::FindShownMatches(
            store.Snapshot(), 0, pattern,
            [&](Offset begin, Offset end) { found << int(begin) << int(end); }, nullptr, chosen);
        QCOMPARE(found, spans);
        // It goes on from where too few shown bytes are left for a match to be decided.
        const Offset resume = progress.resumeAt;
        QVERIFY(resume <= store.Size());
        QVERIFY(pane::ShownBytes(store.Snapshot(), store.LineStart(store.LineOf(resume)), resume,
                                 store.Size())
                    .size() < pattern.size());
    }
}

// A search of bytes that end in a sequence half received, or in a match half received, goes on
// from where it could not decide, and finds each match once.
void ColourIndexTest::findResumesWhereTheBytesEnded() {
    const QByteArray stream("x ab\x1B[31mab\x1B[0m a");
    const QByteArray pattern("ab");
    for (int cut = 1; cut < stream.size(); ++cut) {
        ByteStore store;
        store.Append(QByteArrayView(stream).first(cut));
        QList<int> found;
        auto take = [&](Offset begin, Offset) { found << int(begin); };
        const pane::SearchProgress first =
            pane::FindShownMatches(store.Snapshot(), 0, pattern, take);
        QVERIFY(first.resumeAt <= Offset(cut));
        store.Append(QByteArrayView(stream).sliced(cut));
        pane::FindShownMatches(store.Snapshot(), first.resumeAt, pattern, take);
        QVERIFY2(found == QList<int>({2, 9}),
                 qPrintable(QStringLiteral("cut %1, resumed at %2").arg(cut).arg(first.resumeAt)));
    }
}

QTEST_GUILESS_MAIN(ColourIndexTest)
#include "tst_colourindex.moc"
