// The pane's byte store read in each encoding: appended in any split, its units, their cells, the
// columns found through its anchors and the widest line agree with a plain walk of the bytes in
// that encoding from each line start, and its rows with those of the bytes appended at once.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "pane/bytestore.h"

using encoding::Encoding;
using pane::ByteStore;
using Offset = ByteStore::Offset;

namespace {

void Check(bool condition) {
    if (!condition)
        std::abort();
}

int CellsOf(Encoding chosen, const unsigned char* bytes, CharacterShape shape) {
    switch (chosen) {
        case Encoding::Utf8:
            return utf8::CellsOf(bytes, shape);
        case Encoding::Latin1:
            return latin1::CellsOf(bytes[0], shape);
        case Encoding::Gb18030:
            break;
    }
    return gb18030::CellsOf(bytes[0], shape);
}

// Walks the bytes in the encoding and checks each unit, line by line, against the store.
void CheckAgainstWalk(const ByteStore& store, const QByteArray& text, Encoding chosen) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.constData());
    const auto size = static_cast<Offset>(text.size());
    Offset at = 0;
    Offset line = 0;
    Offset lineStart = 0;
    Offset cells = 0;
    Offset widest = 0;
    auto endLine = [&](Offset next) {
        widest = std::max(widest, cells);
        cells = 0;
        ++line;
        lineStart = at = next;
        Check(line < store.LineCount() && store.LineStart(line) == next);
    };
    while (at < size) {
        if (bytes[at] == '\n') {
            endLine(at + 1);
            continue;
        }
        if (bytes[at] == '\r') {
            if (at + 1 == size)
                break;
            endLine(at + (bytes[at + 1] == '\n' ? 2 : 1));
            continue;
        }
        const CharacterShape shape = encoding::ShapeOf(chosen, bytes + at, size - at);
        if (shape.length == 0)
            break;
        const int unitCells = CellsOf(chosen, bytes + at, shape);
        const ByteStore::Unit unit = store.UnitAt(at);
        Check(unit.length == shape.length && unit.cells == unitCells);
        Check(store.ColumnInRow(lineStart, at, 0) == cells);
        Offset unitColumn = 0;
        Check(store.OffsetAtColumn(lineStart, cells + unitCells - 1, &unitColumn) == at &&
              unitColumn == cells);
        cells += unitCells;
        at += shape.length;
    }
    widest = std::max(widest, cells);
    Check(store.Complete() == at && store.LineCount() == line + 1);
    Check(store.MaxLineCells() == widest);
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
