// The pane's byte store and index: bytes appended in any split come back exactly, zeros included,
// and are laid out as they are when appended at once; rows found from any place agree with the
// rows walked from the start; and the text, laid out, is what a store of the bytes without their
// zeros lays out. All of it in each encoding.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "pane/bytestore.h"

using pane::ByteStore;
using Offset = ByteStore::Offset;

namespace {

void Check(bool condition) {
    if (!condition)
        std::abort();
}

std::vector<ByteStore::Row> Rows(const ByteStore& text, int width) {
    std::vector<ByteStore::Row> rows;
    for (Offset start = 0; start != ByteStore::kNoRow && rows.size() < 100000;) {
        rows.push_back(text.RowAt(start, width));
        start = rows.back().next;
    }
    return rows;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3)
        return 0;
    const Offset spacing = 1 + data[0] % 64;
    const int width = data[1] % 12;
    const unsigned splitSeed = data[2];
    const QByteArray input(reinterpret_cast<const char*>(data + 3), qsizetype(size - 3));
    const QByteArray expected = input;
    QByteArray text = input;
    text.removeIf([](char byte) { return byte == '\0'; });

    ByteStore whole(spacing);
    whole.Append(input);
    // Small chunks, so that pieces and characters cross chunk ends.
    ByteStore split(spacing, Offset(1) << (splitSeed % 7));
    for (qsizetype at = 0, step = 0; at < input.size(); ++step) {
        const qsizetype length =
            std::min<qsizetype>(input.size() - at, 1 + (splitSeed + step * 7) % 5);
        split.Append(QByteArrayView(input).sliced(at, length));
        at += length;
    }
    Check(split.Slice(0, split.Size()) == expected);
    Check(split.Snapshot().Slice(0, split.Size()) == expected);
    Check(split.LineCount() == whole.LineCount());
    for (Offset a = 0; a <= split.Size(); a += 1 + split.Size() / 7)
        for (Offset b = a; b <= split.Size(); b += 1 + split.Size() / 5)
            Check(split.Slice(a, b) == expected.mid(qsizetype(a), qsizetype(b - a)));

    Check(split.TextSlice(0, split.Size()) == text);
    ByteStore plain(spacing);
    plain.Append(text);
    // The same in every encoding: the zeros are passed over by each one's scan alike.
    for (encoding::Encoding chosen :
         {encoding::Encoding::Gb18030, encoding::Encoding::Utf8, encoding::Encoding::Latin1}) {
        whole.SetEncoding(chosen);
        split.SetEncoding(chosen);
        plain.SetEncoding(chosen);
        Check(split.Complete() == whole.Complete() &&
              split.TextPosition(split.Complete()) == plain.Complete());
        const std::vector<ByteStore::Row> rows = Rows(split, width);
        const std::vector<ByteStore::Row> wholeRows = Rows(whole, width);
        Check(rows.size() == wholeRows.size());
        for (size_t i = 0; i < rows.size(); ++i) {
            Check(rows[i].begin == wholeRows[i].begin && rows[i].end == wholeRows[i].end);
            Check(split.RowStartOf(rows[i].begin, width) == rows[i].begin);
            // The end of a row belongs to it where a line ends; a wrap point starts the next row.
            if (rows[i].next != rows[i].end)
                Check(split.RowStartOf(rows[i].end, width) == rows[i].begin);
            if (i > 0)
                Check(split.PreviousRowStart(rows[i].begin, width) == rows[i - 1].begin);
        }
        Check(split.LastRowStart(width) == rows.back().begin);

        // The text side: the same lines, cells and rows as the bytes without their zeros, each row
        // holding the same text, at the same place of the text.
        Check(split.LineCount() == plain.LineCount() &&
              split.MaxLineCells() == plain.MaxLineCells());
        for (Offset line = 0; line < split.LineCount(); ++line)
            Check(split.TextPosition(split.LineStart(line)) == plain.LineStart(line) &&
                  split.TextPosition(split.LineContentEnd(line)) == plain.LineContentEnd(line));
        const std::vector<ByteStore::Row> plainRows = Rows(plain, width);
        Check(rows.size() == plainRows.size());
        for (size_t i = 0; i < rows.size(); ++i)
            Check(split.TextSlice(rows[i].begin, rows[i].end) ==
                      plain.Slice(plainRows[i].begin, plainRows[i].end) &&
                  split.TextPosition(rows[i].begin) == plainRows[i].begin);
        for (Offset p = 0; p <= plain.Size(); p += 1 + plain.Size() / 11)
            Check(split.TextPosition(split.StorePosition(p)) == p);
    }
    return 0;
}
