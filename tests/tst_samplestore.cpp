// The samples of plotted lines: channels, times, the min/max summary per column, CSV.
#include <QTest>
#include <cmath>
#include <limits>

#include "session/samplestore.h"

using session::SampleStore;
using text::PlotValue;

namespace {

constexpr double kGap = std::numeric_limits<double>::quiet_NaN();

QList<PlotValue> Values(std::initializer_list<double> values) {
    QList<PlotValue> list;
    for (double value : values)
        list.append({QString(), value});
    return list;
}

QString Times(std::int64_t time) {
    return QString::number(time);
}

// One channel of the values 0, 1, 2, ... count-1 at the times 0, 10, 20, ...: a value's time
// is ten times it.
void Ramp(SampleStore& store, int count, double (*value)(int)) {
    for (int i = 0; i < count; ++i)
        store.Append(Values({value(i)}), std::int64_t(i) * 10);
}

double Same(int i) {
    return i;
}
// A zigzag, so that no block's min or max sits at its edge.
double Zigzag(int i) {
    return (i * 37) % 101 - 50;
}

}  // namespace

Q_DECLARE_METATYPE(SampleStore::Column)

class SampleStoreTest : public QObject {
    Q_OBJECT
private slots:
    void channels();
    void timesRise();
    void countTimes();
    void summary_data();
    void summary();
    void rangeMatchesAPlainScan_data();
    void rangeMatchesAPlainScan();
    void columnCacheEqualsSummary_data();
    void columnCacheEqualsSummary();
    void preparedColumns_data();
    void preparedColumns();
    void valueAt();
    void csv_data();
    void csv();
    void channelLimit();
    void memoryPerSample();
};

void SampleStoreTest::channels() {
    SampleStore store;
    store.Append({{QStringLiteral("temp"), 21.5}, {QStringLiteral("hum"), 40}}, 100);
    store.Append({{QStringLiteral("hum"), 41}, {QString(), 7}, {QStringLiteral("temp"), 22}}, 200);
    store.Append(Values({kGap, kGap}), 300);  // nothing: no line stored
    QCOMPARE(store.ChannelNames(),
             QStringList({QStringLiteral("temp"), QStringLiteral("hum"), QStringLiteral("2")}));
    QCOMPARE(store.Channel(QStringLiteral("hum")), 1);
    QCOMPARE(store.Channel(QStringLiteral("none")), -1);
    QCOMPARE(store.SampleCount(0), 2u);
    QCOMPARE(store.At(0, 1).value, 22.0);
    QCOMPARE(store.At(2, 0).time, 200);
    QCOMPARE(store.Lines(), 2);
    QCOMPARE(store.TotalSamples(), 5u);
    QCOMPARE(store.FirstTime(), 100);
    QCOMPARE(store.LastTime(), 200);
}

// A line at the time of the one before, or before it, comes one after it.
void SampleStoreTest::timesRise() {
    SampleStore store;
    QCOMPARE(store.Append(Values({1}), 1000), 1000);
    QCOMPARE(store.Append(Values({2}), 1000), 1001);
    QCOMPARE(store.Append(Values({3}), 500), 1002);
    QCOMPARE(store.Append(Values({4}), 2000), 2000);
}

void SampleStoreTest::countTimes() {
    SampleStore store;
    QCOMPARE(store.Append(Values({1})), 0);
    store.Append(Values({kGap}));
    QCOMPARE(store.Append(Values({kGap, 3})), 1);
    QCOMPARE(store.Csv(Times), QStringLiteral("time,1,2\n0,1,\n1,,3\n"));
}

void SampleStoreTest::summary_data() {
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<int>("columns");
    QTest::addColumn<QList<SampleStore::Column>>("expected");
    using C = SampleStore::Column;
    // The samples 0..9 at times 0, 10, ... 90.
    QTest::newRow("all in one") << 0 << 100 << 1 << QList<C>{{10, 0, 9, 0, 9}};
    QTest::newRow("halves") << 0 << 100 << 2 << QList<C>{{5, 0, 4, 0, 4}, {5, 5, 9, 5, 9}};
    QTest::newRow("end excluded") << 0 << 90 << 1 << QList<C>{{9, 0, 8, 0, 8}};
    QTest::newRow("empty columns")
        << 0 << 40 << 4
        << QList<C>{{1, 0, 0, 0, 0}, {1, 1, 1, 1, 1}, {1, 2, 2, 2, 2}, {1, 3, 3, 3, 3}};
    QTest::newRow("more columns than samples")
        << 0 << 20 << 4 << QList<C>{{1, 0, 0, 0, 0}, {}, {1, 1, 1, 1, 1}, {}};
    QTest::newRow("before the first") << -100 << 0 << 2 << QList<C>{{}, {}};
    QTest::newRow("after the last") << 95 << 200 << 1 << QList<C>{{}};
    QTest::newRow("uneven parts") << 5 << 95 << 3
                                  << QList<C>{{3, 1, 3, 1, 3}, {3, 4, 6, 4, 6}, {3, 7, 9, 7, 9}};
    QTest::newRow("no span") << 50 << 50 << 3 << QList<C>{};
    // Two columns a time unit: a sample is in the column its time starts.
    QList<C> fine(40);
    fine[0] = {1, 0, 0, 0, 0};
    fine[20] = {1, 1, 1, 1, 1};
    QTest::newRow("columns finer than the times") << 0 << 20 << 40 << fine;
}

void SampleStoreTest::summary() {
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(int, columns);
    QFETCH(QList<SampleStore::Column>, expected);
    SampleStore store;
    Ramp(store, 10, Same);
    QCOMPARE(store.Summary(0, from, to, columns), expected);
}

// Ranges against a scan of the samples, with their edges at every level of the pyramid's blocks
// (32 values at its first level, 2048 at its second, 131072 at its third): on both sides of a
// block's edge and of the one after, whole blocks, into the last blocks only partly filled. The
// values rise (a range's least is at its start, its greatest at its end), fall, or lie in no
// order; with infinities; and in a store cleared and filled again.
void SampleStoreTest::rangeMatchesAPlainScan_data() {
    QTest::addColumn<QString>("values");
    for (const char* values : {"rising", "falling", "scattered", "infinite", "refilled"})
        QTest::newRow(values) << QString::fromLatin1(values);
}

void SampleStoreTest::rangeMatchesAPlainScan() {
    QFETCH(QString, values);
    // Two blocks of the third level, three of the second, five of the first and 7 values.
    const int count = 2 * 131072 + 3 * 2048 + 5 * 32 + 7;
    std::vector<double> value(count);
    for (int i = 0; i < count; ++i)
        value[i] = values == QStringLiteral("rising") ? i
                   : values == QStringLiteral("falling")
                       ? -i
                       : double((std::int64_t(i) * 7919 + 13) % 1000003) / 7;
    if (values == QStringLiteral("infinite")) {
        value[5000] = INFINITY;
        value[7000] = -INFINITY;
    }
    SampleStore store;
    if (values == QStringLiteral("refilled")) {
        // Greater than any value to come: a pyramid kept from before shows.
        Ramp(store, count, [](int i) { return 1e9 + i; });
        store.Clear();
    }
    for (int i = 0; i < count; ++i)
        store.Append(Values({value[i]}), std::int64_t(i) * 10);
    // The edges: each block's edge and the one after it, at each level, and a step on either side.
    std::vector<int> edges{5000, 7000, 7001, count + 5};
    for (int block : {32, 2048, 131072})
        for (int at = 0; at <= count; at += block)
            if (at <= 2 * block || at + 2 * block >= count || block == 131072)
                for (int edge : {at, at + block})
                    for (int step : {-1, 0, 1})
                        if (edge + step >= 0 && edge + step <= count)
                            edges.push_back(edge + step);
    // A block's first and last at the level below a block's edge there: parts of one entry.
    for (int block : {32, 2048})
        for (int above : {64 * block, 2 * 64 * block})
            for (int edge : {above - block, above + block})
                for (int step : {-1, 0, 1})
                    edges.push_back(edge + step);
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
    for (std::size_t b = 0; b < edges.size(); ++b) {
        // A scan from the range's start, compared at each end.
        SampleStore::Column expected;
        int at = edges[b];
        for (std::size_t e = b; e < edges.size(); ++e) {
            for (; at < std::min(edges[e], count); ++at) {
                expected.min = expected.count == 0 ? value[at] : std::min(expected.min, value[at]);
                expected.max = expected.count == 0 ? value[at] : std::max(expected.max, value[at]);
                expected.first = expected.count == 0 ? value[at] : expected.first;
                expected.last = value[at];
                ++expected.count;
            }
            QVERIFY2(store.Range(0, std::size_t(edges[b]), std::size_t(edges[e])) == expected,
                     qPrintable(QStringLiteral("[%1, %2)").arg(edges[b]).arg(edges[e])));
        }
    }
}

// The columns kept from call to call equal those summed up from scratch, as samples come and the
// view follows them, stays, pans back, changes its step, or the store is cleared.
void SampleStoreTest::columnCacheEqualsSummary_data() {
    QTest::addColumn<int>("step");  // time units a column (a sample every 10)
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("chunk");     // samples added before each call
    QTest::addColumn<QString>("view");  // how the view moves
    QTest::newRow("following, a sample a column") << 10 << 50 << 3 << "follow";
    QTest::newRow("following, blocks in a column") << 700 << 40 << 97 << "follow";
    QTest::newRow("following, a big jump") << 70 << 30 << 1000 << "follow";
    QTest::newRow("following, columns finer than samples") << 3 << 64 << 5 << "follow";
    QTest::newRow("standing still while samples come") << 50 << 40 << 7 << "stay";
    QTest::newRow("panning back") << 30 << 40 << 11 << "back";
    QTest::newRow("the step changes") << 40 << 40 << 13 << "rescale";
    QTest::newRow("cleared and filled again") << 20 << 40 << 17 << "clear";
    QTest::newRow("shifted by part of a column") << 20 << 40 << 9 << "offgrid";
}

void SampleStoreTest::columnCacheEqualsSummary() {
    QFETCH(int, step);
    QFETCH(int, columns);
    QFETCH(int, chunk);
    QFETCH(QString, view);
    SampleStore store;
    session::ColumnCache caches[2];
    int next = 0;
    for (int call = 0; call < 40; ++call) {
        if (view == QStringLiteral("clear") && call == 20) {
            store.Clear();
            next = 0;
        }
        // The second channel has a gap every third sample.
        for (int i = 0; i < chunk; ++i, ++next)
            store.Append(Values({Zigzag(next), next % 3 ? Zigzag(next * 7) : kGap}),
                         std::int64_t(next) * 10);
        const std::int64_t last = store.LastTime();
        std::int64_t from = last / step * step - std::int64_t(columns - 1) * step;
        if (view == QStringLiteral("stay"))
            from = 0;
        if (view == QStringLiteral("back"))
            from = std::int64_t(std::max(0, 20 - call)) * step;
        std::int64_t width = step;
        if (view == QStringLiteral("rescale"))
            width = call % 10 < 5 ? step : 2 * step;
        if (view == QStringLiteral("offgrid"))
            from += call % 2 ? step / 2 : 0;
        for (int channel = 0; channel < store.ChannelCount(); ++channel) {
            const QList<SampleStore::Column> expected =
                store.Summary(channel, from, from + width * columns, columns);
            QCOMPARE(caches[channel].Summary(store, channel, from, width, columns), expected);
            // Following, only the columns the new samples fell in, and the one before them that
            // was the last.
            const int touched = std::min(columns, chunk * 10 / step + 2);
            if (view == QStringLiteral("follow") && call > 0)
                QVERIFY2(caches[channel].Computed() <= touched,
                         qPrintable(QString::number(caches[channel].Computed())));
        }
    }
}

// Columns summed up ahead, a few at a time as samples come: what the cache then gives equals the
// summary from scratch, and it sums up only the columns not yet prepared.
void SampleStoreTest::preparedColumns_data() {
    QTest::addColumn<int>("step");  // time units a column (a sample every 10)
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("chunk");  // samples added before each call
    QTest::addColumn<int>("most");   // columns prepared a call
    QTest::addColumn<int>("clearAt");
    QTest::newRow("fewer prepared than come") << 70 << 40 << 30 << 3 << -1;
    QTest::newRow("more prepared than come") << 70 << 40 << 30 << 9 << -1;
    QTest::newRow("all at once") << 70 << 40 << 30 << 1000 << -1;
    QTest::newRow("none") << 70 << 40 << 30 << 0 << -1;
    QTest::newRow("many samples a column") << 2000 << 30 << 700 << 4 << -1;
    QTest::newRow("columns finer than samples") << 3 << 64 << 2 << 5 << -1;
    QTest::newRow("the store cleared") << 70 << 40 << 30 << 5 << 6;
}

void SampleStoreTest::preparedColumns() {
    QFETCH(int, step);
    QFETCH(int, columns);
    QFETCH(int, chunk);
    QFETCH(int, most);
    QFETCH(int, clearAt);
    SampleStore store;
    session::ColumnCache cache;
    int next = 0, prepared = 0;
    for (int call = 0; call < 30; ++call) {
        if (call == clearAt) {
            store.Clear();
            next = prepared = 0;
        }
        for (int i = 0; i < chunk; ++i, ++next)
            store.Append(Values({Zigzag(next)}), std::int64_t(next) * 10);
        cache.Prepare(store, 0, 0, step, columns, most);
        // The columns that end by the last sample, as many as were prepared by now.
        const int final = int(std::min<std::int64_t>(columns, (store.LastTime() + 1) / step));
        prepared = std::min(final, prepared + most);
        session::ColumnCache used = cache;
        QCOMPARE(used.Summary(store, 0, 0, step, columns),
                 store.Summary(0, 0, std::int64_t(step) * columns, columns));
        QCOMPARE(used.Computed(), columns - prepared);
    }
}

void SampleStoreTest::valueAt() {
    SampleStore store;
    Ramp(store, 10, Same);
    SampleStore::Sample sample;
    QVERIFY(!store.ValueAt(0, -1, &sample));
    QVERIFY(store.ValueAt(0, 0, &sample));
    QCOMPARE(sample.value, 0.0);
    QVERIFY(store.ValueAt(0, 39, &sample));
    QCOMPARE(sample.value, 3.0);
    QVERIFY(store.ValueAt(0, 40, &sample));
    QCOMPARE(sample.value, 4.0);
    QVERIFY(store.ValueAt(0, 1000, &sample));
    QCOMPARE(sample.time, 90);
}

void SampleStoreTest::csv_data() {
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("csv");
    QTest::newRow("none") << QStringList() << "time\n";
    QTest::newRow("positions") << QStringList{"1,2", "3,4"} << "time,1,2\n0,1,2\n10,3,4\n";
    QTest::newRow("channels that come and go") << QStringList{"a:1", "b:2", "a:3 b:4", "c=5"}
                                               << "time,a,b,c\n0,1,,\n10,,2,\n20,3,4,\n30,,,5\n";
    QTest::newRow("count changes")
        << QStringList{"1", "1 2 3", "4 5"} << "time,1,2,3\n0,1,,\n10,1,2,3\n20,4,5,\n";
    QTest::newRow("a name twice in a line")
        << QStringList{"a:1 b:2 a:3", "a:4"} << "time,a,b\n0,1,2\n10,4,\n";
    QTest::newRow("a gap in the middle") << QStringList{"1 1e999 3"} << "time,1,2,3\n0,1,,3\n";
    QTest::newRow("skipped lines keep no row")
        << QStringList{"1", "none", "2"} << "time,1\n0,1\n20,2\n";
    QTest::newRow("shortest exact values") << QStringList{"0.1 -2.5e-7 1e21 123456789012"}
                                           << "time,1,2,3,4\n0,0.1,-2.5e-07,1e+21,123456789012\n";
}

void SampleStoreTest::csv() {
    QFETCH(QStringList, lines);
    QFETCH(QString, csv);
    text::PlotLineParser parser;
    SampleStore store;
    for (int i = 0; i < lines.size(); ++i)
        store.Append(parser.Parse(lines[i]), std::int64_t(i) * 10);
    QCOMPARE(store.Csv(Times), csv);
}

void SampleStoreTest::channelLimit() {
    SampleStore store;
    for (int i = 0; i < SampleStore::kMaxChannels + 10; ++i)
        store.Append({{QStringLiteral("n%1").arg(i), double(i)}}, i);
    QCOMPARE(store.ChannelCount(), SampleStore::kMaxChannels);
    QCOMPARE(store.Lines(), SampleStore::kMaxChannels);
    QCOMPARE(store.Channel(QStringLiteral("n%1").arg(SampleStore::kMaxChannels)), -1);
}

// A million samples of one channel take about 16 bytes each, their pyramid (a 32nd more) included.
void SampleStoreTest::memoryPerSample() {
    SampleStore store;
    const int count = 1 << 20;
    for (int i = 0; i < count; ++i)
        store.Append(Values({double(i)}), i);
    const double perSample = double(store.MemoryBytes()) / count;
    QVERIFY2(perSample >= 16 && perSample < 16.6, qPrintable(QString::number(perSample)));
}

QTEST_APPLESS_MAIN(SampleStoreTest)
#include "tst_samplestore.moc"
