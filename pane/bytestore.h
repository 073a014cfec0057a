#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace pane {

// The text of a pane: the bytes appended to it, kept exactly (a byte 0 is never stored), and an
// index of them that is extended as bytes arrive, so that any part can be laid out without
// decoding the whole.
//
// The bytes are GB18030. A unit is what takes cells on the screen: a printable ASCII byte (one
// cell), a control byte (two cells, shown as ^X), a two- or four-byte character (two cells) or a
// byte that starts no valid character (one cell, a replacement mark). CR LF, a lone LF and a lone
// CR each end a line.
//
// GB18030 does not resynchronise, so layout starts only from known unit starts: every line start,
// and, inside a long line, an anchor at the first unit start after every anchor spacing.
// Layout within a line restarts at each anchor (a row ends there), which bounds the work of laying
// out any row near any place to about the anchor spacing, 64 KiB unless a test asks for less.
class ByteStore {
public:
    using Offset = std::uint64_t;
    static constexpr Offset kNoRow = ~Offset(0);
    static constexpr Offset kChunkSize = Offset(1) << 20;
    static constexpr Offset kDefaultAnchorSpacing = 64 * 1024;

    enum class UnitKind : std::uint8_t { Ascii, Control, Multi, Invalid };
    struct Unit {
        std::uint8_t length;
        std::uint8_t cells;
        UnitKind kind;
    };

    // A row as laid out: [begin, end) is what it shows; next is where the next row starts (past a
    // line break), or kNoRow after the last row.
    struct Row {
        Offset begin;
        Offset end;
        Offset next;
    };

    explicit ByteStore(Offset anchorSpacing = kDefaultAnchorSpacing);
    ~ByteStore();
    ByteStore(const ByteStore&) = delete;
    ByteStore& operator=(const ByteStore&) = delete;

    // Appends the bytes, dropping every byte 0.
    void Append(QByteArrayView bytes);
    void Clear();

    Offset Size() const { return size_; }
    // The bytes laid out; what follows is a character or a CR LF still being received.
    Offset Complete() const { return scan_; }
    unsigned char At(Offset position) const {
        return static_cast<unsigned char>(chunks_[position / kChunkSize][position % kChunkSize]);
    }
    QByteArray Slice(Offset begin, Offset end) const;
    // Calls the sink with the bytes of [begin, end) in pieces, in order.
    void ForEachPiece(Offset begin, Offset end,
                      const std::function<void(const char*, std::size_t)>& sink) const;

    // The unit that starts at the position, which must be a unit start before Complete().
    Unit UnitAt(Offset position) const;

    Offset LineCount() const { return lines_.size(); }
    Offset LineStart(Offset line) const { return lines_[line]; }
    Offset LineOf(Offset position) const;
    // Where the line's text ends, before its line break.
    Offset LineContentEnd(Offset line) const;
    // The widest line, in cells.
    Offset MaxLineCells() const;

    // Rows for a width in cells; a width of 0 does not wrap (a row is a whole line).
    Row RowAt(Offset rowStart, int width) const;
    // The start of the row that holds the position; a position in a line break belongs to the end
    // of its line.
    Offset RowStartOf(Offset position, int width) const;
    // The start of the row before the given row start, or kNoRow for the first row.
    Offset PreviousRowStart(Offset rowStart, int width) const;
    // The start of the row the given number of rows before a row start (the first row at most).
    Offset RowsBack(Offset rowStart, Offset count, int width) const;
    // The start of the row the given number of rows after a row start (the last row at most).
    Offset RowsForward(Offset rowStart, Offset count, int width) const;
    // The start of the last row.
    Offset LastRowStart(int width) const { return RowStartOf(scan_, width); }

    // Without wrapping: the first unit of the line at or after the cell column, and its column.
    // The line's end when the line is shorter.
    Offset OffsetAtColumn(Offset lineStart, Offset column, Offset* unitColumn) const;
    // The cell column of a unit start within its row.
    Offset ColumnInRow(Offset rowStart, Offset position, int width) const;

private:
    struct Anchor {
        Offset offset;
        Offset column;  // cells from the start of its line
    };

    bool Classify(Offset position, Unit* unit) const;
    void Scan();
    void StartLine(Offset start);
    Offset BlockStart(Offset position) const;
    Offset BlockEnd(Offset blockStart, Offset lineEnd) const;
    std::vector<Offset> RowsInBlock(Offset blockStart, int width) const;

    const Offset anchorSpacing_;
    std::vector<std::unique_ptr<char[]>> chunks_;
    Offset size_ = 0;
    Offset scan_ = 0;            // next unit start to classify
    std::vector<Offset> lines_;  // line starts; the first is 0
    std::vector<Anchor> anchors_;
    Offset blockStart_ = 0;  // where layout last restarted, during the scan
    Offset lineCells_ = 0;   // cells of the line being scanned
    Offset maxCells_ = 0;    // the widest finished line
};

}  // namespace pane
