#pragma once

#include <QString>
#include <QStringList>

#include "pane/bytestore.h"
#include "pane/panelayout.h"

namespace pane {

// The hex view of a pane: rows that are fixed 16-byte spans of the store, so that any row is found
// without laying anything out. A row shows its offset, its bytes in hex, and a character column:
// a printable ASCII byte as itself, a GB18030 character where it lies whole in the row (on the
// cell of its first byte; it is two cells wide), a dot for every other byte.
constexpr int kHexRowBytes = 16;

struct HexRow {
    using Offset = ByteStore::Offset;
    Offset begin = 0;
    Offset end = 0;
    QString offset;      // the row's first byte offset, in hex
    QString hex;         // "41 42 ..." with a wider gap after the eighth byte
    QStringList glyphs;  // one per byte: its character, a dot, or empty under a character's tail
    // The character column as one text.
    QString Characters() const { return glyphs.join(QString()); }
};

// The cells of a row: offset, gap, hex, gap, characters.
int HexOffsetDigits(ByteStore::Offset size);
int HexCellOfByte(int offsetDigits, int index);     // the first of the byte's two hex digits
int HexCharacterCell(int offsetDigits, int index);  // the byte's cell in the character column
int HexRowCells(int offsetDigits);

// Formats the row that starts at rowStart, a multiple of 16. unitStart is a character start at or
// before the row start (0 will do, at a cost); it comes back as the first character start at or
// after the row's end, to format the next row with.
HexRow FormatHexRow(const ByteStore& store, ByteStore::Offset rowStart,
                    ByteStore::Offset* unitStart);

// A character start at or before the position, found with the store's index.
ByteStore::Offset CharacterStartNear(const ByteStore& store, ByteStore::Offset position);

// The pane in hex: rows are 16-byte spans, the vertical scroll bar counts rows, the view scrolls
// sideways by cells of the row, and the caret steps by bytes.
class HexLayout final : public PaneLayout {
public:
    explicit HexLayout(const ByteStore& store) : store_(store) {}

    QString Description() const override;
    Offset End() const override { return store_.Size(); }
    bool Shows(Offset rowStart) const override;
    Row RowAt(Offset rowStart, const View& view) const override;
    Offset RowStartOf(Offset position, const View& view) const override;
    Offset RowsBack(Offset rowStart, Offset count, const View& view) const override;
    Offset RowsForward(Offset rowStart, Offset count, const View& view) const override;
    BarRange VerticalBar(Offset top, Offset lowest, const View& view) override;
    Offset TopAt(int value, const View& view) const override;
    Offset RowCells() const override;
    long long ColumnToShow(Offset, Offset) const override { return -1; }
    // The offset column widens with the store, and every row with it.
    bool KeepsUnchangedRows() const override { return false; }
    Offset PositionAt(Offset top, long long rowIndex, qreal cell, const View& view) const override;
    Moved Move(Step step, Offset caret, qreal goalColumn, const View& view) const override;
    CaretCells CaretIn(const Row& row, Offset caret, const View& view) const override;
    void Paint(const Row& row, const View& view, Offset* characterStart,
               RowPainter& painter) const override;
    QString RowText(const Row& row, const View& view, Offset* characterStart) const override;
    int IndexInRowText(const Row& row, Offset position, const View& view,
                       int textLength) const override;

private:
    HexRow Format(const Row& row, Offset* characterStart) const;

    const ByteStore& store_;
};

}  // namespace pane
