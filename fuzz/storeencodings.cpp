// The pane's byte store read in each encoding: appended in any split, its units, their cells, the
// columns found through its anchors and the widest line agree with a plain walk of the bytes in
// that encoding from each line start, and its rows with those of the bytes appended at once.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "pane/bytestore.h"
#include "tests/support/plainwalk.h"

using encoding::Encoding;
using pane::ByteStore;
using Offset = ByteStore::Offset;

namespace {

void Check(bool condition) {
    if (!condition)
        std::abort();
}

// Walks the bytes in the encoding and checks each unit, line by line, against the store.
void CheckAgainstWalk(const ByteStore& store, const QByteArray& text, Encoding chosen) {
    const plainwalk::Walk walk = plainwalk::WalkBytes(text, chosen);
    Check(store.Complete() == walk.complete && store.LineCount() == Offset(walk.lineStarts.size()));
    Check(store.MaxLineCells() == walk.maxCells);
    for (std::size_t line = 0; line < walk.lines.size(); ++line) {
        const Offset lineStart = walk.lineStarts[line];
        Check(store.LineStart(Offset(line)) == lineStart);
        Offset cells = 0;
        for (const plainwalk::Walk::Unit& unit : walk.lines[line]) {
            const ByteStore::Unit got = store.UnitAt(unit.start);
            Check(int(got.length) == unit.length && int(got.cells) == unit.cells);
            Check(store.ColumnInRow(lineStart, unit.start, 0) == cells);
            Offset unitColumn = 0;
            Check(store.OffsetAtColumn(lineStart, cells + unit.cells - 1, &unitColumn) ==
                      unit.start &&
                  unitColumn == cells);
            cells += unit.cells;
        }
    }
}

std::vector<Offset> RowStarts(const ByteStore& store, int width) {
    std::vector<Offset> starts;
    for (Offset row = 0; row != ByteStore::kNoRow && starts.size() < 100000;
         row = store.RowAt(row, width).next)
        starts.push_back(row);
    return starts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3)
        return 0;
    const Offset spacing = 1 + data[0] % 64;
    const int width = data[1] % 12;
    const unsigned splitSeed = data[2];
    QByteArray input(reinterpret_cast<const char*>(data + 3), qsizetype(size - 3));
    input.removeIf([](char byte) { return byte == '\0'; });

    ByteStore split(spacing, Offset(1) << (splitSeed % 7));
    for (qsizetype at = 0, step = 0; at < input.size(); ++step) {
        const qsizetype length =
            std::min<qsizetype>(input.size() - at, 1 + (splitSeed + step * 7) % 5);
        split.Append(QByteArrayView(input).sliced(at, length));
        at += length;
    }
    for (Encoding chosen : {Encoding::Gb18030, Encoding::Utf8, Encoding::Latin1}) {
        split.SetEncoding(chosen);
        CheckAgainstWalk(split, input, chosen);
        ByteStore whole(spacing);
        whole.SetEncoding(chosen);
        whole.Append(input);
        const std::vector<Offset> rows = RowStarts(split, width);
        Check(rows == RowStarts(whole, width));
        for (Offset row : rows)
            Check(split.RowStartOf(row, width) == row);
    }
    return 0;
}
