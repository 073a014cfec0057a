// History past the memory budget on disk, with a budget of a few megabytes and small chunks: the
// bytes, lines, rows, arrival times and finds of a store that moved most of itself to disk are
// those of a store that kept everything; snapshots taken before the move still read right; a file
// that cannot grow (a real file size limit) loses only the counted oldest chunks and the store
// goes on receiving; clearing gives the file back; the file never has a name, not even after the
// process is killed.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <thread>

#include "pane/arrivaltimes.h"
#include "pane/bytestore.h"
#include "pane/colourindex.h"
#include "pane/search.h"
#include "pane/spill.h"
#include "platform/spillfile.h"

using pane::ArrivalTimes;
using pane::ByteStore;
using pane::ColourIndex;
using Offset = ByteStore::Offset;

namespace {

constexpr Offset kChunk = 64 * 1024;
constexpr Offset kSpacing = 300;  // anchors inside long lines, many of them
constexpr std::uint64_t kBudget = std::uint64_t(2) << 20;
constexpr int kWidth = 37;
constexpr std::int64_t kFirstTime = 1'700'000'000'000'000;

// Device output of about `lines` 80-column lines: numbered, some ending in CR LF, some with
// GB18030 characters, and now and then a long line without a break or a control byte.
QByteArray DeviceText(int lines, int seed) {
    QByteArray out;
    out.reserve(qsizetype(lines) * 82);
    for (int i = 0; i < lines; ++i) {
        QByteArray line = QByteArray::number(seed) + " line " + QByteArray::number(i) + " ";
        if (i % 7 == 3)
            line += "\xD6\xD0\xCE\xC4 ";  // two GB18030 characters
        if (i % 11 == 5)
            line += '\x07';
        while (line.size() < 80)
            line += char('a' + (i + line.size()) % 26);
        if (i % 1500 == 700)
            line += QByteArray(9000 + i % 500, char('A' + i % 26));
        out += line;
        out += i % 3 == 0 ? "\r\n" : "\n";
    }
    return out;
}

// A store and its line times, fed in reads of varying sizes, each stamped a millisecond later.
struct Pane {
    ByteStore store{kSpacing, kChunk};
    ArrivalTimes times;

    void Feed(const QByteArray& text, std::int64_t firstTime = kFirstTime) {
        std::int64_t time = firstTime;
        for (qsizetype at = 0, read = 1; at < text.size(); at += read, read = read * 7 % 20011) {
            const auto stored = store.Append(
                QByteArrayView(text.constData() + at, std::min(read, text.size() - at)));
            times.StampLines(store, {ArrivalTimes::Mark{stored.begin, time}});
            time += 1000;
        }
    }
};

// Everything the pane reads of a store, as lists to compare whole.
struct Reading {
    QByteArray bytes;
    std::vector<Offset> lineStarts;
    std::vector<Offset> lineEnds;
    std::vector<std::int64_t> times;
    std::vector<Offset> rows;        // wrapped at kWidth, walked forward
    std::vector<Offset> rowsBack;    // the same, walked back from the last
    std::vector<Offset> rowOfPlace;  // the row that holds every 997th byte
    std::vector<Offset> columns;     // an unwrapped line's unit at column 50, and its column
    std::vector<Offset> matches;
    std::vector<Offset> textPositions;   // of every 991st byte
    std::vector<Offset> storePositions;  // of every 991st byte of the text
    std::vector<Offset> textFrom;        // of every 991st byte
    Offset maxCells = 0;
};

Reading Read(const Pane& pane, bool withRows = true) {
    const ByteStore& store = pane.store;
    Reading r;
    r.bytes = store.Snapshot().Slice(0, store.Size());
    for (Offset line = 0; line < store.LineCount(); ++line) {
        r.lineStarts.push_back(store.LineStart(line));
        r.lineEnds.push_back(store.LineContentEnd(line));
        r.times.push_back(pane.times.At(line));
        Offset column = 0;
        r.columns.push_back(store.OffsetAtColumn(store.LineStart(line), 50, &column));
        r.columns.push_back(column);
    }
    r.maxCells = store.MaxLineCells();
    for (Offset place = 0; place <= store.Size(); place += 991) {
        r.textPositions.push_back(store.TextPosition(place));
        r.storePositions.push_back(store.StorePosition(place));
        r.textFrom.push_back(store.TextFrom(place));
    }
    pane::FindMatches(store.Snapshot(), 0, "ine 99",
                      [&r](Offset start) { r.matches.push_back(start); });
    if (!withRows)
        return r;
    for (Offset row = 0; row != ByteStore::kNoRow; row = store.RowAt(row, kWidth).next)
        r.rows.push_back(row);
    for (Offset row = store.LastRowStart(kWidth); row != ByteStore::kNoRow;
         row = store.PreviousRowStart(row, kWidth))
        r.rowsBack.push_back(row);
    std::reverse(r.rowsBack.begin(), r.rowsBack.end());
    for (Offset place = 0; place < store.Complete(); place += 997)
        r.rowOfPlace.push_back(store.RowStartOf(place, kWidth));
    return r;
}

void Compare(const Reading& got, const Reading& want) {
    QCOMPARE(got.bytes.size(), want.bytes.size());
    QVERIFY(got.bytes == want.bytes);
    QCOMPARE(got.lineStarts, want.lineStarts);
    QCOMPARE(got.lineEnds, want.lineEnds);
    QCOMPARE(got.times, want.times);
    QCOMPARE(got.columns, want.columns);
    QCOMPARE(got.maxCells, want.maxCells);
    QCOMPARE(got.matches, want.matches);
    QVERIFY(!want.matches.empty());
    QCOMPARE(got.textPositions, want.textPositions);
    QCOMPARE(got.storePositions, want.storePositions);
    QCOMPARE(got.textFrom, want.textFrom);
    QCOMPARE(got.rows, want.rows);
    QCOMPARE(got.rowsBack, want.rowsBack);
    QCOMPARE(got.rowOfPlace, want.rowOfPlace);
}

// The reading of the text by a store that keeps everything in memory.
Reading ReadInMemory(const QByteArray& text, bool withRows = true) {
    const std::uint64_t budget = pane::history::Budget();
    pane::history::SetBudget(~std::uint64_t(0));
    Pane pane;
    pane.Feed(text);
    Reading reading = Read(pane, withRows);
    pane::history::SetBudget(budget);
    return reading;
}

// The files this process holds open in the folder, and the mappings of files in it.
int FilesOpenIn(const QString& folder, pid_t process = ::getpid()) {
    int count = 0;
    const QString fds = QStringLiteral("/proc/%1/fd").arg(process);
    for (const QString& fd :
         QDir(fds).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System)) {
        char target[4096];
        const ssize_t length =
            ::readlink((fds + '/' + fd).toLocal8Bit().constData(), target, sizeof target);
        if (length > 0 && QString::fromLocal8Bit(target, length).startsWith(folder + '/'))
            ++count;
    }
    return count;
}
int MappingsIn(const QString& folder) {
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return -1;
    return int(maps.readAll().count((folder + '/').toUtf8()));
}
QStringList NamesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden |
                                  QDir::System);
}

// A file size limit for this process while it lives: a write past it fails with EFBIG, as on a
// full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        previous_ = ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{bytes, old_.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        ::signal(SIGXFSZ, previous_);
    }

private:
    rlimit old_{};
    sighandler_t previous_ = nullptr;
};

}  // namespace

class TestSpill : public QObject {
    Q_OBJECT
    QTemporaryDir folder_;
    std::uint64_t heldBefore_ = 0;

private slots:
    void initTestCase() {
        QVERIFY(folder_.isValid());
        pane::history::SetFolder(folder_.path().toStdString());
        pane::history::SetBudget(kBudget);
    }
    void init() { heldBefore_ = pane::history::Held(); }
    void cleanup() {
        // Nothing of a test stays held in memory or on disk after it.
        QCOMPARE(pane::history::Held(), heldBefore_);
        QTRY_COMPARE(FilesOpenIn(folder_.path()), 0);
        QTRY_COMPARE(MappingsIn(folder_.path()), 0);
        QCOMPARE(NamesIn(folder_.path()), QStringList());
    }

    // Runs first, before the tests start threads: a child fills a store past the budget and is
    // killed; its file was never in the folder by name and is gone with it.
    void killedProcessLeavesNothing() {
        const QByteArray text = DeviceText(60000, 1);
        int ready[2];
        QCOMPARE(::pipe(ready), 0);
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            Pane pane;
            pane.Feed(text);
            const char byte = pane.store.BytesOnDisk() > 0 ? 'y' : 'n';
            [[maybe_unused]] const ssize_t written = ::write(ready[1], &byte, 1);
            for (;;)
                ::pause();
        }
        ::close(ready[1]);
        const auto killChild = qScopeGuard([child] { ::kill(child, SIGKILL); });
        char byte = 0;
        QCOMPARE(::read(ready[0], &byte, 1), ssize_t(1));
        ::close(ready[0]);
        QCOMPARE(byte, 'y');
        QVERIFY(FilesOpenIn(folder_.path(), child) > 0);
        QCOMPARE(NamesIn(folder_.path()), QStringList());
        ::kill(child, SIGKILL);
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY(WIFSIGNALED(status));
        QCOMPARE(NamesIn(folder_.path()), QStringList());
    }

    // Across the boundary between disk and memory everything reads as in a store in memory, and
    // the store holds no more than the budget.
    void readsAcrossTheBoundary() {
        const QByteArray text = DeviceText(200000, 2);
        const Reading want = ReadInMemory(text);
        Pane pane;
        pane.Feed(text);
        QVERIFY(pane.store.BytesOnDisk() > Offset(text.size()) * 8 / 10);
        QCOMPARE(pane.store.DroppedBytes(), Offset(0));
        // The indexes went too: what stays is within the budget, give or take the blocks being
        // filled.
        QVERIFY(pane::history::Held() - heldBefore_ <= kBudget + 4 * 512 * 1024);
        QVERIFY(FilesOpenIn(folder_.path()) > 0);
        QCOMPARE(NamesIn(folder_.path()), QStringList());
        Compare(Read(pane), want);
    }

    // A binary device that sends a byte 0 every few bytes: the list of the runs of zeros goes to
    // disk with the rest, and the text's positions, lines, rows and finds read across the boundary
    // as in memory, runs of zeros inside characters and CR LF included.
    void zeroRunsAcrossTheBoundary() {
        const QByteArray text = DeviceText(50000, 3);
        QByteArray zeroed;
        zeroed.reserve(text.size() * 5 / 4);
        for (qsizetype at = 0; at < text.size(); ++at) {
            zeroed += text[at];
            if (at % 5 == 2)
                zeroed += QByteArray(at % 3 == 0 ? 3 : 1, '\0');
        }
        const Reading want = ReadInMemory(zeroed);
        QVERIFY(want.textPositions.back() < Offset(zeroed.size()) * 9 / 10);
        Pane pane;
        pane.Feed(zeroed);
        QVERIFY(pane.store.BytesOnDisk() > Offset(zeroed.size()) * 7 / 10);
        // Some 800,000 runs of zeros: 13 MB of index in memory, were they not history too.
        QVERIFY(pane.store.IndexMemoryBytes() <= kBudget);
        QVERIFY(pane::history::Held() - heldBefore_ <= kBudget + 4 * 512 * 1024);
        Compare(Read(pane), want);
    }

    // A colour index past the budget: where each sequence lies, what each place is drawn with and
    // what it hides are as in memory.
    void coloursAcrossTheBoundary() {
        QByteArray text;
        for (int i = 0; i < 150000; ++i)
            text += "\x1B[3" + QByteArray::number(i % 8) + "m" + QByteArray::number(i) +
                    (i % 5 == 0 ? "\x1B[1;4" + QByteArray::number(i % 7) + "m" : "") +
                    " value\x1B[0m ok\r\n";
        std::uint64_t held = 0;
        auto read = [&text, &held](std::vector<ColourIndex::Sequence>& sequences,
                                   std::vector<ansi::Attributes>& attributes,
                                   std::vector<Offset>& hidden, ByteStore::Offset* onDisk) {
            ByteStore store(kSpacing, kChunk);
            ColourIndex index;
            for (qsizetype at = 0; at < text.size(); at += 5000) {
                const auto stored = store.Append(
                    QByteArrayView(text).sliced(at, std::min<qsizetype>(5000, text.size() - at)));
                index.Feed(store, stored.begin, stored.end);
            }
            for (std::size_t i = 0; i < index.SequenceCount(); ++i)
                sequences.push_back(index.SequenceAt(i));
            for (Offset place = 0; place < store.Size(); place += 101) {
                attributes.push_back(index.AttributesAt(place));
                hidden.push_back(index.HiddenEnd(place));
            }
            *onDisk = store.BytesOnDisk();
            held = index.MemoryBytes();
        };
        std::vector<ColourIndex::Sequence> wantSequences, gotSequences;
        std::vector<ansi::Attributes> wantAttributes, gotAttributes;
        std::vector<Offset> wantHidden, gotHidden;
        Offset onDisk = 0;
        const std::uint64_t budget = pane::history::Budget();
        pane::history::SetBudget(~std::uint64_t(0));
        read(wantSequences, wantAttributes, wantHidden, &onDisk);
        pane::history::SetBudget(budget);
        QCOMPARE(onDisk, Offset(0));
        read(gotSequences, gotAttributes, gotHidden, &onDisk);
        QVERIFY(onDisk > 0);
        // The sequences went too (megabytes of them): two blocks of them stay at most.
        QVERIFY2(held <= (std::uint64_t(2) << 20), qPrintable(QString::number(held)));
        QVERIFY(wantSequences.size() > 3 * (1 << 16));  // more than three blocks of them
        QCOMPARE(gotSequences.size(), wantSequences.size());
        for (std::size_t i = 0; i < wantSequences.size(); ++i) {
            QCOMPARE(gotSequences[i].begin, wantSequences[i].begin);
            QCOMPARE(gotSequences[i].end, wantSequences[i].end);
            QCOMPARE(gotSequences[i].before, wantSequences[i].before);
        }
        QVERIFY(gotAttributes == wantAttributes);
        QCOMPARE(gotHidden, wantHidden);
    }

    // A snapshot taken before chunks went to disk, or while they go, still reads what it held;
    // one taken after reads the disk, also after the store is cleared.
    void snapshotsAcrossTheMove() {
        const QByteArray text = DeviceText(150000, 3);
        const QByteArray stored = ReadInMemory(text, false).bytes;
        Pane pane;
        pane.Feed(text.left(kChunk * 3 + 100));
        const ByteStore::StoredBytes before = pane.store.Snapshot();
        QCOMPARE(pane.store.BytesOnDisk(), Offset(0));
        std::atomic<bool> done{false};
        std::atomic<int> wrong{0};
        std::thread reader([&] {
            while (!done.load()) {
                const ByteStore::StoredBytes now = pane.store.Snapshot();
                const Offset from = now.Size() > 100000 ? now.Size() - 100000 : 0;
                if (now.Slice(0, 4096) != stored.left(4096) ||
                    now.Slice(from, now.Size()) != stored.mid(from, now.Size() - from))
                    ++wrong;
            }
        });
        pane.Feed(text.mid(kChunk * 3 + 100));
        done = true;
        reader.join();
        QCOMPARE(wrong.load(), 0);
        QVERIFY(pane.store.BytesOnDisk() > 0);
        QVERIFY(before.Slice(0, before.Size()) == stored.left(before.Size()));
        const ByteStore::StoredBytes after = pane.store.Snapshot();
        pane.store.Clear();
        QVERIFY(after.Slice(0, after.Size()) == stored);
    }

    // A file that cannot grow: the store goes on receiving, gives up its oldest chunks in memory
    // and counts them; every other byte, every line and every time is kept. Once the file grows
    // again, chunks go to disk again.
    void fileThatCannotGrow() {
        const QByteArray text = DeviceText(200000, 4);
        const Reading want = ReadInMemory(text, false);
        Pane pane;
        {
            const FileSizeLimit limit(3 << 20);
            pane.Feed(text);
        }
        const ByteStore& store = pane.store;
        QCOMPARE(store.Size(), Offset(want.bytes.size()));
        QVERIFY(store.BytesOnDisk() > 0);
        QVERIFY(store.BytesOnDisk() <= Offset(3) << 20);
        QVERIFY(store.DroppedBytes() > Offset(text.size()) / 2);
        QVERIFY(pane::history::Held() - heldBefore_ <= kBudget + 8 * 512 * 1024);
        // Chunk by chunk: as received, or given up whole and counted; the given-up ones follow
        // those on disk, and the newest are kept.
        const QByteArray got = store.Snapshot().Slice(0, store.Size());
        Offset dropped = 0;
        Offset lastDropped = 0;
        Offset firstDropped = ~Offset(0);
        for (Offset at = 0; at < store.Size(); at += kChunk) {
            const QByteArray chunk = got.mid(at, kChunk);
            if (chunk == want.bytes.mid(at, kChunk))
                continue;
            QCOMPARE(chunk, QByteArray(kChunk, ByteStore::kDroppedByte));
            dropped += kChunk;
            firstDropped = std::min(firstDropped, at);
            lastDropped = at;
        }
        QCOMPARE(dropped, store.DroppedBytes());
        QCOMPARE(lastDropped - firstDropped + kChunk, dropped);
        QVERIFY(firstDropped >= store.BytesOnDisk());
        QVERIFY(Offset(got.size()) - lastDropped > kBudget / 2);
        const Reading read = Read(pane, false);
        QCOMPARE(read.lineStarts, want.lineStarts);
        QCOMPARE(read.times, want.times);
        // Room again: the next chunks go to disk, nothing more is given up.
        const Offset onDisk = store.BytesOnDisk();
        pane.Feed(DeviceText(20000, 5), kFirstTime + 1'000'000'000);
        QVERIFY(store.BytesOnDisk() > onDisk);
        QCOMPARE(store.DroppedBytes(), dropped);
    }

    // Clearing gives the disk and the memory back and counts nothing given up; the store fills
    // again as a new one.
    void clearAndFillAgain() {
        Pane pane;
        {
            const FileSizeLimit limit(1 << 20);
            pane.Feed(DeviceText(100000, 6));
        }
        QVERIFY(pane.store.DroppedBytes() > 0);
        QVERIFY(FilesOpenIn(folder_.path()) > 0);
        pane.store.Clear();
        pane.times.Clear();
        QCOMPARE(pane.store.DroppedBytes(), Offset(0));
        QCOMPARE(pane.store.BytesOnDisk(), Offset(0));
        QTRY_COMPARE(FilesOpenIn(folder_.path()), 0);
        QTRY_COMPARE(MappingsIn(folder_.path()), 0);
        const std::uint64_t heldByNew = [] {
            const Pane fresh;
            return pane::history::Held();
        }() - pane::history::Held();
        QCOMPARE(pane::history::Held() - heldBefore_, heldByNew);
        const QByteArray text = DeviceText(150000, 7);
        pane.Feed(text);
        QVERIFY(pane.store.BytesOnDisk() > 0);
        Compare(Read(pane), ReadInMemory(text));
    }

    // A folder that takes no file: the files go to $TMPDIR.
    void folderThatTakesNoFile() {
        QTemporaryDir fallback;
        const QByteArray oldTemporary = qgetenv("TMPDIR");
        qputenv("TMPDIR", fallback.path().toLocal8Bit());
        pane::history::SetFolder((folder_.path() + "/not-a-folder/comterm").toStdString());
        QFile blocker(folder_.path() + "/not-a-folder");
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        {
            Pane pane;
            pane.Feed(DeviceText(60000, 8));
            QVERIFY(pane.store.BytesOnDisk() > 0);
            QVERIFY(FilesOpenIn(fallback.path()) > 0);
            QCOMPARE(NamesIn(fallback.path()), QStringList());
        }
        QCOMPARE(FilesOpenIn(fallback.path()), 0);
        QFile::remove(blocker.fileName());
        pane::history::SetFolder(folder_.path().toStdString());
        qputenv("TMPDIR", oldTemporary);
    }

    // The cache folder the files go to by default.
    void defaultFolders_data() {
        QTest::addColumn<QByteArray>("cache");
        QTest::addColumn<QByteArray>("home");
        QTest::addColumn<QString>("folder");
        QTest::newRow("XDG_CACHE_HOME") << QByteArray("/c/x") << QByteArray("/h") << "/c/x/comterm";
        QTest::newRow("home") << QByteArray() << QByteArray("/h") << "/h/.cache/comterm";
        QTest::newRow("relative cache")
            << QByteArray("c") << QByteArray("/h") << "/h/.cache/comterm";
    }
    void defaultFolders() {
        QFETCH(QByteArray, cache);
        QFETCH(QByteArray, home);
        QFETCH(QString, folder);
        const QByteArray oldCache = qgetenv("XDG_CACHE_HOME");
        const QByteArray oldHome = qgetenv("HOME");
        if (cache.isEmpty())
            qunsetenv("XDG_CACHE_HOME");
        else
            qputenv("XDG_CACHE_HOME", cache);
        qputenv("HOME", home);
        const QString got = QString::fromStdString(platform::SpillFolder());
        qputenv("HOME", oldHome);
        if (oldCache.isNull())
            qunsetenv("XDG_CACHE_HOME");
        else
            qputenv("XDG_CACHE_HOME", oldCache);
        QCOMPARE(got, folder);
    }
};

QTEST_GUILESS_MAIN(TestSpill)
#include "tst_spill.moc"
