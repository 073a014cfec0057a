// The hex view: its rows, and how the pane lays them out, scrolls them and steps its caret.
#include "pane/hexview.h"

#include <algorithm>

namespace pane {

using Offset = ByteStore::Offset;

// At least 8 digits, one more for each further hex digit of the size: 0x100000000 gives 9. Testing
// digits < 16 first also keeps the shift below 64 bits, where it would be undefined.
int HexOffsetDigits(Offset size) {
    int digits = 8;
    while (digits < 16 && (size >> (4 * digits)) != 0)
        ++digits;
    return digits;
}

// The offset and two spaces come first, then three cells a byte, with one extra before byte 8.
// With 8 digits, byte 0 is at cell 10, byte 7 at 31 and byte 8 at 35. Index 16 is valid too and
// gives cell 59, where the character column starts.
int HexCellOfByte(int offsetDigits, int index) {
    return offsetDigits + 2 + index * 3 + (index >= 8 ? 1 : 0);
}

int HexCharacterCell(int offsetDigits, int index) {
    return HexCellOfByte(offsetDigits, kHexRowBytes) + index;
}

int HexRowCells(int offsetDigits) {
    return HexCharacterCell(offsetDigits, kHexRowBytes);
}

Offset CharacterStartNear(const ByteStore& store, Offset position) {
    if (position >= store.Complete())
        return store.Complete();
    // Laid out one unit to a row, a row start is a unit start.
    return store.RowStartOf(position, 1);
}

HexRow FormatHexRow(const ByteStore& store, Offset rowStart, Offset* unitStart) {
    HexRow row;
    row.begin = rowStart;
    row.end = std::min<Offset>(rowStart + kHexRowBytes, store.Size());
    row.offset =
        QStringLiteral("%1").arg(rowStart, HexOffsetDigits(store.Size()), 16, QChar('0')).toUpper();
    static const char kDigits[] = "0123456789ABCDEF";
    for (Offset position = row.begin; position < row.end; ++position) {
        const unsigned char byte = store.At(position);
        if (position > row.begin)
            row.hex += position - row.begin == 8 ? QStringLiteral("  ") : QStringLiteral(" ");
        row.hex += QChar(kDigits[byte >> 4]);
        row.hex += QChar(kDigits[byte & 15]);
    }

    Offset unit = *unitStart;
    const Offset complete = store.Complete();
    for (Offset position = row.begin; position < row.end;) {
        while (unit < position && unit < complete)
            unit += store.UnitAt(unit).length;
        const unsigned char byte = store.At(position);
        if (unit != position || position >= complete) {
            // Inside a character that began in the row before, or not yet known.
            row.glyphs << QStringLiteral(".");
            ++position;
            continue;
        }
        const ByteStore::Unit shape = store.UnitAt(position);
        // A character with hidden bytes between its own shows as the dots of its bytes.
        const QByteArray bytes = shape.kind == ByteStore::UnitKind::Multi
                                     ? store.TextSlice(position, position + shape.length)
                                     : QByteArray();
        if (shape.kind == ByteStore::UnitKind::Multi && position + shape.length <= row.end &&
            bytes.size() == qsizetype(shape.length)) {
            row.glyphs << encoding::DecodeCharacter(
                store.TextEncoding(), reinterpret_cast<const unsigned char*>(bytes.constData()),
                {int(shape.length), true});
            for (std::uint32_t i = 1; i < shape.length; ++i)
                row.glyphs << QString();
        } else if (shape.kind == ByteStore::UnitKind::Ascii) {
            row.glyphs << QString(QChar(byte));
        } else {
            // A control byte, a hidden byte, a byte that starts no character, or a character cut by
            // the row's end: a dot for each of its bytes in the row.
            const Offset inRow = std::min<Offset>(shape.length, row.end - position);
            for (Offset i = 0; i < inRow; ++i)
                row.glyphs << QStringLiteral(".");
        }
        position += shape.length;
    }
    while (unit < row.end && unit < complete)
        unit += store.UnitAt(unit).length;
    *unitStart = unit;
    return row;
}

QString HexLayout::Description() const {
    return QStringLiteral("Hex view: offset, bytes, characters");
}

// The rows after the last byte are not shown, but for the one row of an empty store: the caret
// after a last full row stands on a row that is scrolled to and not painted.
bool HexLayout::Shows(Offset rowStart) const {
    return rowStart < store_.Size() || rowStart == 0;
}

ByteStore::Row HexLayout::RowAt(Offset rowStart, const View&) const {
    const Offset next = rowStart + kHexRowBytes;
    return {rowStart, std::min(next, store_.Size()), next < store_.Size() ? next : kNoRow};
}

Offset HexLayout::RowStartOf(Offset position, const View&) const {
    return std::min(position, store_.Size()) / kHexRowBytes * kHexRowBytes;
}

Offset HexLayout::RowsBack(Offset rowStart, Offset count, const View&) const {
    const Offset by = count * kHexRowBytes;
    return rowStart > by ? rowStart - by : 0;
}

Offset HexLayout::RowsForward(Offset rowStart, Offset count, const View& view) const {
    return std::min(rowStart + count * kHexRowBytes, RowStartOf(store_.Size(), view));
}

PaneLayout::BarRange HexLayout::VerticalBar(Offset top, Offset lowest, const View& view) {
    return {ClampToInt(lowest / kHexRowBytes), view.rows, 1, ClampToInt(top / kHexRowBytes)};
}

Offset HexLayout::TopAt(int value, const View&) const {
    return Offset(value) * kHexRowBytes;
}

Offset HexLayout::RowCells() const {
    return static_cast<Offset>(HexRowCells(HexOffsetDigits(store_.Size())) + 1);
}

// A cell of the hex digits stands for its byte; one in the character column for the byte under it.
Offset HexLayout::PositionAt(Offset top, long long rowIndex, qreal cell, const View& view) const {
    const long long index = static_cast<long long>(top / kHexRowBytes) + rowIndex;
    const Offset row = index < 0 ? 0 : Offset(index) * kHexRowBytes;
    const int digits = HexOffsetDigits(store_.Size());
    cell += qreal(view.left);
    int byte = 0;
    if (cell >= HexCharacterCell(digits, 0) - 0.5) {
        byte = static_cast<int>(cell - HexCharacterCell(digits, 0) + 0.5);
    } else {
        for (byte = 0; byte < kHexRowBytes; ++byte)
            if (cell < HexCellOfByte(digits, byte) + 1)
                break;
    }
    byte = std::clamp(byte, 0, kHexRowBytes);
    return std::min(row + Offset(byte), store_.Size());
}

// Up and Down move by 16 bytes, or stay where that leaves the store.
PaneLayout::Moved HexLayout::Move(Step step, Offset caret, qreal, const View& view) const {
    const Offset size = store_.Size();
    const Offset page = static_cast<Offset>(std::max(1, view.rows - 1)) * kHexRowBytes;
    const Offset rowStart = caret / kHexRowBytes * kHexRowBytes;
    switch (step) {
        case Step::Left:
            return {caret > 0 ? caret - 1 : 0};
        case Step::Right:
            return {std::min(caret + 1, size)};
        case Step::Up:
            return {caret >= kHexRowBytes ? caret - kHexRowBytes : caret};
        case Step::Down:
            return {caret + kHexRowBytes <= size ? caret + kHexRowBytes : caret};
        case Step::Home:
            return {rowStart};
        case Step::End:
            return {std::min(rowStart + kHexRowBytes - 1, size)};
        case Step::PageUp:
            return {caret >= page ? caret - page : caret % kHexRowBytes};
        case Step::PageDown:
            return {caret + page <= size ? caret + page : caret};
    }
    return {caret};
}

PaneLayout::CaretCells HexLayout::CaretIn(const Row& row, Offset caret, const View& view) const {
    const int digits = HexOffsetDigits(store_.Size());
    const int index = static_cast<int>(caret - row.begin);
    const auto left = static_cast<long long>(view.left);
    return {2, {HexCellOfByte(digits, index) - left, HexCharacterCell(digits, index) - left}};
}

HexRow HexLayout::Format(const Row& row, Offset* characterStart) const {
    if (*characterStart == kNoRow)
        *characterStart = CharacterStartNear(store_, row.begin);
    return FormatHexRow(store_, row.begin, characterStart);
}

// Each byte's digits and its cell in the character column are grounded apart; a character stands
// on the cell of its first byte, a dot in the colour of marks unless it is a full stop.
void HexLayout::Paint(const Row& row, const View& view, Offset* characterStart,
                      RowPainter& painter) const {
    const HexRow hex = Format(row, characterStart);
    const int digits = HexOffsetDigits(store_.Size());
    const auto left = static_cast<long long>(view.left);
    Glyphs glyphs;
    glyphs.cell = -left;
    glyphs.cells = digits;
    glyphs.text = hex.offset;
    glyphs.style = Style::Mark;
    painter.Show(glyphs);
    for (Offset position = hex.begin; position < hex.end; ++position) {
        const int index = static_cast<int>(position - hex.begin);
        glyphs.position = position;
        glyphs.cell = HexCellOfByte(digits, index) - left;
        glyphs.cells = 2;
        glyphs.text = hex.hex.mid(HexCellOfByte(0, index) - 2, 2);
        glyphs.style = Style::Plain;
        painter.Show(glyphs);
        glyphs.cell = HexCharacterCell(digits, index) - left;
        glyphs.cells = 1;
        glyphs.text = hex.glyphs[index];
        glyphs.style = glyphs.text == QStringLiteral(".") && store_.At(position) != '.'
                           ? Style::Mark
                           : Style::Plain;
        painter.Show(glyphs);
    }
}

QString HexLayout::RowText(const Row& row, const View&, Offset* characterStart) const {
    const HexRow hex = Format(row, characterStart);
    return hex.offset + QStringLiteral("  ") + hex.hex.leftJustified(16 * 3, QLatin1Char(' ')) +
           QStringLiteral(" ") + hex.Characters();
}

// A byte stands where its hex digits do.
int HexLayout::IndexInRowText(const Row& row, Offset position, const View&, int) const {
    if (position < row.begin || position >= row.begin + kHexRowBytes)
        return -1;
    return HexCellOfByte(HexOffsetDigits(store_.Size()), static_cast<int>(position - row.begin));
}

}  // namespace pane
