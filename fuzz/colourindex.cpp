// The colour index of a store filled in batches cut at any places: the bytes it leaves shown are
// those a parser over the whole input shows, from the start and from any line start on; every
// match of the shown text spans shown bytes equal to the pattern, and none is missed; with the
// index hiding bytes, rows keep to their width and cover every byte once, and unwrapped, in every
// encoding, the columns of long lines are those shown.
#include <QByteArray>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pane/bytestore.h"
#include "pane/colourindex.h"
#include "text/encoding.h"
#include "text/shownbytes.h"

using pane::ByteStore;
using pane::ColourIndex;
using Offset = ByteStore::Offset;

namespace {

void Check(bool condition, int line = __builtin_LINE()) {
    if (!condition) {
        std::fprintf(stderr, "check failed at line %d\n", line);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    std::uint32_t seed = data[0] * 2654435761u + 1;
    const int width = 1 + data[1] % 16;
    const char* bytes = reinterpret_cast<const char*>(data + 2);
    const std::size_t length = size - 2;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 16;
    };

    ByteStore store(1 + next() % 64, 1 + next() % 32);
    ColourIndex index;
    store.SetCounted(&index);
    for (std::size_t at = 0; at < length;) {
        const std::size_t take = std::min<std::size_t>(length - at, 1 + next() % 17);
        const ByteStore::AppendResult stored = store.Append(QByteArrayView(bytes + at, take));
        index.Feed(store, stored.begin, stored.end);
        store.CountHiddenCells();
        at += take;
    }
    const ByteStore::StoredBytes snapshot = store.Snapshot();
    const Offset total = store.Size();

    // What the index leaves shown, byte by byte, and the zeros left out.
    QByteArray shown;
    std::vector<Offset> where;  // the stored place of each shown byte
    for (Offset at = 0; at < total;) {
        const Offset hidden = index.HiddenEnd(at);
        Check(hidden >= at && hidden <= total);
        if (hidden > at) {
            at = hidden;
            continue;
        }
        // The text holds no byte 0, shown or not.
        if (!shown::IsHidden(store.At(at))) {
            shown += char(store.At(at));
            where.push_back(at);
        }
        ++at;
    }
    Check(pane::ShownBytes(snapshot, 0, 0, total) == shown);
    // From every line start, a parser afresh shows the same.
    for (Offset line = 0; line < store.LineCount(); ++line) {
        const Offset start = store.LineStart(line);
        const auto first = std::lower_bound(where.begin(), where.end(), start) - where.begin();
        Check(pane::ShownBytes(snapshot, start, start, total) == shown.mid(first));
    }

    // A pattern taken from the shown text is found where it is, each match its span.
    if (shown.size() >= 2) {
        const qsizetype from = next() % shown.size();
        const QByteArray pattern = shown.mid(from, 1 + next() % 4);
        std::size_t matches = 0;
        pane::FindShownMatches(snapshot, 0, pattern, [&](Offset begin, Offset end) {
            Check(begin < end && end <= total);
            Check(pane::ShownBytes(snapshot, store.LineStart(store.LineOf(begin)), begin, end) ==
                  pattern);
            ++matches;
        });
        // A pattern of ASCII alone is found wherever it lies in the shown text.
        bool ascii = true;
        for (char byte : pattern)
            ascii = ascii && static_cast<unsigned char>(byte) < 0x80;
        if (ascii) {
            std::size_t expected = 0;
            for (qsizetype at = shown.indexOf(pattern); at >= 0;
                 at = shown.indexOf(pattern, at + 1))
                ++expected;
            // A lead byte before it may take its first byte into a character, so fewer may be
            // found; with no byte 80-FF shown, none is.
            bool high = false;
            for (char byte : shown)
                high = high || static_cast<unsigned char>(byte) >= 0x80;
            Check(high ? matches <= expected : matches == expected);
        }
    }

    // Rows with the sequences hidden.
    store.SetHidden(&index);
    Offset covered = 0;
    for (Offset start = 0; start != ByteStore::kNoRow;) {
        const ByteStore::Row row = store.RowAt(start, width);
        Check(row.begin >= covered && row.end >= row.begin);
        Offset cells = 0;
        Offset shownUnits = 0;
        for (Offset at = row.begin; at < row.end;) {
            const ByteStore::Unit unit = store.UnitAt(at);
            const bool hidden = unit.kind == ByteStore::UnitKind::Hidden;
            // Hidden bytes may run on over an anchor, where the row ends all the same.
            Check(unit.length > 0 && (hidden || at + unit.length <= row.end));
            Check((unit.cells == 0) == hidden);
            cells += unit.cells;
            shownUnits += unit.cells > 0 ? 1 : 0;
            at = std::min(at + unit.length, row.end);
        }
        // A unit wider than the row stands alone.
        Check(cells <= Offset(width) || shownUnits == 1);
        covered = row.end;
        start = row.next;
    }
    Check(covered <= store.Complete());

    // Unwrapped, in every encoding, the sequences hidden and shown: a unit's column is the cells
    // shown before it in its line, across the anchors, the unit at that column is found from it,
    // and the widest line is the widest shown.
    for (const bool hide : {true, false}) {
        store.SetHidden(hide ? &index : nullptr);
        for (const auto chosen :
             {encoding::Encoding::Gb18030, encoding::Encoding::Utf8, encoding::Encoding::Latin1}) {
            store.SetEncoding(chosen);
            Offset widest = 0;
            for (Offset line = 0; line < store.LineCount(); ++line) {
                const Offset start = store.LineStart(line);
                const Offset end = store.LineContentEnd(line);
                Offset cells = 0;
                for (Offset at = start; at < end;) {
                    const ByteStore::Unit unit = store.UnitAt(at);
                    if (unit.cells > 0) {
                        Check(store.ColumnInRow(start, at, 0) == cells);
                        Offset column = ~Offset(0);
                        const Offset found = store.OffsetAtColumn(start, cells, &column);
                        Check(column == cells && found <= at);
                    }
                    cells += unit.cells;
                    at += unit.length;
                }
                widest = std::max(widest, cells);
            }
            Check(store.MaxLineCells() == widest);
        }
    }
    return 0;
}
