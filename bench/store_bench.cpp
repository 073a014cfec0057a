// The receive store alone, without a window: appends device-like data in 4000-byte batches, as
// the pane takes them, to a fresh store a number of times, and prints the rate of each shape, the
// median with the lowest and the highest. The index of every encoding is extended at each append,
// whichever one is read, so one store serves all three. The shapes are bench::Pattern's 80-column
// lines and text without breaks, with the Chinese in GB18030 or in UTF-8, and "binary": a device
// that sends a byte 0 every few bytes.
//
// Under callgrind, give one shape and one run, and collect only the scan:
//   valgrind --tool=callgrind --toggle-collect='pane::ByteStore::Scan()'
//       build/bench/store_bench 64 1 lines
// and divide the instructions by the bytes appended (printed).
//
//   store_bench [megabytes, default 256] [runs, default 5] [shape ...]
#include <QByteArray>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "benchdata.h"
#include "pane/bytestore.h"
#include "pane/spill.h"

namespace {

QByteArray Binary() {
    QRandomGenerator random(7);
    QByteArray data;
    while (data.size() < 1 << 20) {
        data += char(0);
        for (int n = random.bounded(1, 8); n > 0; --n)
            data += char(random.bounded(1, 256));
    }
    return data;
}

QByteArray ShapeData(const QByteArray& shape) {
    if (shape == "binary")
        return Binary();
    return bench::Pattern(shape.startsWith("lines"), shape.endsWith("-utf8"));
}

// Seconds to append the data to a fresh store until it holds the size.
double AppendAll(const QByteArray& data, qint64 target) {
    pane::ByteStore store;
    QElapsedTimer clock;
    clock.start();
    qint64 offset = 0;
    for (qint64 appended = 0; appended < target;) {
        const qint64 size = std::min<qint64>(4000, target - appended);
        if (offset + size <= data.size()) {
            store.Append(QByteArrayView(data).sliced(offset, size));
        } else {
            QByteArray batch = data.mid(offset) + data.left(size - (data.size() - offset));
            store.Append(batch);
        }
        offset = (offset + size) % data.size();
        appended += size;
    }
    return clock.nsecsElapsed() / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
    const qint64 target = (argc > 1 ? QByteArray(argv[1]).toLongLong() : 256) << 20;
    const int runs = argc > 2 ? QByteArray(argv[2]).toInt() : 5;
    std::vector<QByteArray> shapes;
    for (int i = 3; i < argc; ++i)
        shapes.emplace_back(argv[i]);
    if (shapes.empty())
        shapes = {"lines", "lines-utf8", "nobreak", "nobreak-utf8", "binary"};
    // The whole store in memory, as the default budget keeps 256 MB.
    pane::history::SetBudget(std::uint64_t(target) * 2 + (std::uint64_t(64) << 20));
    for (const QByteArray& shape : shapes) {
        const QByteArray data = ShapeData(shape);
        std::vector<double> rates;
        for (int run = 0; run < runs; ++run)
            rates.push_back(target / 1048576.0 / AppendAll(data, target));
        std::sort(rates.begin(), rates.end());
        const std::size_t n = rates.size();
        const double median = n % 2 ? rates[n / 2] : (rates[n / 2 - 1] + rates[n / 2]) / 2;
        std::printf("store %s: %lld bytes a run, %.0f MB/s median (%.0f-%.0f over %d runs)\n",
                    shape.constData(), static_cast<long long>(target), median, rates.front(),
                    rates.back(), runs);
        std::fflush(stdout);
    }
    return 0;
}
