// The hex view: its rows, and the pane's painting, scrolling and caret while it shows them.
#include "pane/hexview.h"

#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStringDecoder>
#include <algorithm>
#include <climits>

#include "pane/panescrollbar.h"
#include "pane/textpane.h"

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

// On entry unitStart must be a unit start at or before the row, or one already past its start when
// a character runs over from the row before. On return it is the first unit start at or after the
// row's end, or Complete() if that comes sooner, so successive rows can be formatted without
// searching again. The glyph list gets exactly one entry for each byte of the row, which PaintHex
// relies on to index it.
HexRow FormatHexRow(const ByteStore& store, Offset rowStart, Offset* unitStart) {
    HexRow row;
    row.begin = rowStart;
    row.end = std::min<Offset>(rowStart + kHexRowBytes, store.Size());
    row.offset =
        QStringLiteral("%1").arg(rowStart, HexOffsetDigits(store.Size()), 16, QChar('0')).toUpper();
    static const char kDigits[] = "0123456789ABCDEF";
    for (Offset position = row.begin; position < row.end; ++position) {
        const unsigned char byte = store.At(position);
        // The double space before byte 8 matches the extra cell in HexCellOfByte; change both
        // together.
        if (position > row.begin)
            row.hex += position - row.begin == 8 ? QStringLiteral("  ") : QStringLiteral(" ");
        row.hex += QChar(kDigits[byte >> 4]);
        row.hex += QChar(kDigits[byte & 15]);
    }

    QStringDecoder decoder("GB18030");
    Offset unit = *unitStart;
    const Offset complete = store.Complete();
    for (Offset position = row.begin; position < row.end;) {
        // Stepping by whole units is what tells a character's first byte from its later ones,
        // since GB18030 bytes cannot be classified alone.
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
        // A character is decoded only if it fits in the row; its later bytes get empty entries. A
        // four-byte character at offset 14 gives dots for 14 and 15 here, and the next row,
        // entered with unit 18, gives dots for 16 and 17.
        if (shape.kind == ByteStore::UnitKind::Multi && position + shape.length <= row.end) {
            const QByteArray bytes = store.Slice(position, position + shape.length);
            row.glyphs << decoder.decode(bytes);
            for (int i = 1; i < shape.length; ++i)
                row.glyphs << QString();
        } else if (shape.kind == ByteStore::UnitKind::Ascii) {
            row.glyphs << QString(QChar(byte));
        } else {
            // A control byte, a byte that starts no character, or a character cut by the row's
            // end: a dot for each of its bytes in the row.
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

// The pane in hex: rows are 16-byte spans, the scroll bar counts rows, the left column counts
// cells of the row.

Offset TextPane::HexLowestTop() const {
    // The end position counts as part of a row, so 32 bytes make 3 rows. With 100 bytes and 5 rows
    // in view, there are 7 rows and the lowest top is 32.
    const Offset rows = text_.Size() / kHexRowBytes + 1;
    const Offset view = static_cast<Offset>(RowsInView());
    return rows > view ? (rows - view) * kHexRowBytes : 0;
}

void TextPane::UpdateHexScrollBars() {
    settingScrollBars_ = true;
    const Offset lowest = HexLowestTop();
    // Rounds the top down to a row start before limiting it; both values are multiples of 16,
    // which the other hex methods need of top_.
    top_ = std::min(top_ / kHexRowBytes * kHexRowBytes, lowest);
    // The bar takes int values, so row numbers are capped at INT_MAX instead of wrapping in the
    // cast.
    static_cast<PaneScrollBar*>(verticalScrollBar())
        ->Set(static_cast<int>(std::min<Offset>(lowest / kHexRowBytes, INT_MAX)), RowsInView(), 1,
              static_cast<int>(std::min<Offset>(top_ / kHexRowBytes, INT_MAX)));
    const int cells = HexRowCells(HexOffsetDigits(text_.Size())) + 1;
    auto* horizontal = static_cast<PaneScrollBar*>(horizontalScrollBar());
    const int maximum = std::max(0, cells - CellsInView());
    left_ = std::min<Offset>(left_, static_cast<Offset>(maximum));
    horizontal->Set(maximum, CellsInView(), horizontal->singleStep(), static_cast<int>(left_));
    settingScrollBars_ = false;
}

// Scrolls as little as possible: a row above the view becomes the first, a row below it the last.
// With 10 rows in view from 0, position 200 lies in row 192, so the top becomes 48. Only top_
// changes here, not the scroll bars.
void TextPane::EnsureHexVisible(Offset position) {
    const Offset row = std::min(position, text_.Size()) / kHexRowBytes * kHexRowBytes;
    const Offset view = static_cast<Offset>(RowsInView());
    if (row < top_)
        top_ = row;
    else if (row >= top_ + view * kHexRowBytes)
        top_ = row - (view - 1) * kHexRowBytes;
}

Offset TextPane::HexPositionAt(QPoint point) const {
    // Rounds down for points above the view, where plain division would round towards zero: y = -1
    // gives row -1, not 0.
    const long long index =
        point.y() < 0 ? -1 - (-point.y() - 1) / rowHeight_ : point.y() / rowHeight_;
    const long long rowIndex = static_cast<long long>(top_ / kHexRowBytes) + index;
    const Offset row = rowIndex < 0 ? 0 : Offset(rowIndex) * kHexRowBytes;
    const int digits = HexOffsetDigits(text_.Size());
    const qreal cell = point.x() / cellWidth_ + qreal(left_);
    int byte = 0;
    // In the character column the nearest gap between cells wins: with 8 digits, cell 61.7 gives
    // byte 3.
    if (cell >= HexCharacterCell(digits, 0) - 0.5) {
        byte = static_cast<int>(cell - HexCharacterCell(digits, 0) + 0.5);
    } else {
        // In the hex column a byte's first digit picks that byte and its second digit the next
        // one: with 8 digits, cell 10.9 gives byte 0 and 11.2 gives byte 1. A point in the offset
        // column gives 0, and one past the last byte's first digit gives 16, the start of the next
        // row.
        for (byte = 0; byte < kHexRowBytes; ++byte)
            if (cell < HexCellOfByte(digits, byte) + 1)
                break;
    }
    byte = std::clamp(byte, 0, kHexRowBytes);
    return std::min(row + Offset(byte), text_.Size());
}

// Returns false for a key it does not handle. A page is one row less than the view, so that a row
// of context stays.
bool TextPane::HexKey(QKeyEvent* event) {
    const Offset size = text_.Size();
    const Offset caret = std::min(caret_, size);
    const Offset page = static_cast<Offset>(std::max(1, RowsInView() - 1)) * kHexRowBytes;
    const Offset rowStart = caret / kHexRowBytes * kHexRowBytes;
    // A step that would leave the store keeps the caret in place, so Up and Down never change its
    // column: with 40 bytes, Down from 30 stays at 30.
    auto back = [&](Offset by) { return caret >= by ? caret - by : caret; };
    auto forward = [&](Offset by) { return caret + by <= size ? caret + by : caret; };
    switch (event->key()) {
        case Qt::Key_Left:
            MoveCaret(caret > 0 ? caret - 1 : 0, false);
            return true;
        case Qt::Key_Right:
            MoveCaret(std::min(caret + 1, size), false);
            return true;
        case Qt::Key_Up:
            MoveCaret(back(kHexRowBytes), false);
            return true;
        case Qt::Key_Down:
            MoveCaret(forward(kHexRowBytes), false);
            return true;
        case Qt::Key_Home:
            MoveCaret(rowStart, false);
            return true;
        case Qt::Key_End:
            MoveCaret(std::min(rowStart + kHexRowBytes - 1, size), false);
            return true;
        case Qt::Key_PageUp:
            SetTop(top_ >= page ? top_ - page : 0);
            // Within the first page the caret goes to the same column of the first row.
            MoveCaret(caret >= page ? caret - page : caret % kHexRowBytes, false);
            return true;
        case Qt::Key_PageDown:
            SetTop(top_ + page);
            MoveCaret(caret + page <= size ? caret + page : caret, false);
            return true;
        default:
            return false;
    }
}

QString TextPane::HexRowText(const HexRow& row) const {
    QString characters;
    for (const QString& glyph : row.glyphs)
        characters += glyph;
    // A full row's hex is 48 characters, so padding a short last row to 48 keeps its characters in
    // the column HexCharacterCell gives.
    return row.offset + QStringLiteral("  ") + row.hex.leftJustified(16 * 3, QLatin1Char(' ')) +
           QStringLiteral(" ") + characters;
}

QStringList TextPane::VisibleHexRows() const {
    QStringList rows;
    Offset unit = CharacterStartNear(text_, top_);
    for (int i = 0; i < RowsInView(); ++i) {
        const Offset start = top_ + Offset(i) * kHexRowBytes;
        // No row starts at the end of the data, except in an empty store, which still shows one
        // row with offset 0.
        if (start > text_.Size() || (start == text_.Size() && start != 0))
            break;
        rows << HexRowText(FormatHexRow(text_, start, &unit));
    }
    return rows;
}

void TextPane::PaintHex(QPainter& painter, const QRect& dirty) {
    const PaneColours colours = Colours();
    const int digits = HexOffsetDigits(text_.Size());
    const qreal origin = -qreal(left_) * cellWidth_;
    const Offset selectionStart = SelectionStart();
    const Offset selectionEnd = SelectionEnd();
    const Offset caret = std::min(caret_, text_.Size());
    Offset unit = CharacterStartNear(text_, top_);
    qint64 highest = -1;
    for (int i = 0, y = 0; y <= dirty.bottom(); ++i, y += rowHeight_) {
        const Offset start = top_ + Offset(i) * kHexRowBytes;
        if (start > text_.Size() || (start == text_.Size() && start != 0))
            break;
        const HexRow row = FormatHexRow(text_, start, &unit);
        highest = static_cast<qint64>(row.end);
        // Rows above the dirty area are formatted before they are skipped, because that carries
        // the unit start on to the next row.
        if (y + rowHeight_ <= dirty.top())
            continue;
        painter.setPen(colours.mark);
        painter.drawText(QPointF(origin, y + ascent_), row.offset);
        for (Offset position = row.begin; position < row.end; ++position) {
            const int index = static_cast<int>(position - row.begin);
            const qreal hexX = origin + HexCellOfByte(digits, index) * cellWidth_;
            const qreal charX = origin + HexCharacterCell(digits, index) * cellWidth_;
            const bool selected = position >= selectionStart && position < selectionEnd;
            const bool marked = IsMarked(position);
            if (selected || marked) {
                // The selection's colour wins over a match's. Both the hex digits and the
                // character cell are filled.
                const QBrush brush = selected ? colours.selection : colours.match;
                painter.fillRect(QRectF(hexX, y, 2 * cellWidth_, rowHeight_), brush);
                painter.fillRect(QRectF(charX, y, cellWidth_, rowHeight_), brush);
            }
            painter.setPen(selected ? colours.selectedText : colours.text);
            const unsigned char byte = text_.At(position);
            painter.drawText(QPointF(hexX, y + ascent_),
                             row.hex.mid(HexCellOfByte(0, index) - 2, 2));
            const QString& glyph = row.glyphs[index];
            if (!glyph.isEmpty()) {
                // A dot that stands in for another byte is drawn in the mark colour, to tell it
                // from a real full stop.
                if (glyph == QStringLiteral(".") && !(byte == '.'))
                    painter.setPen(selected ? colours.selectedText : colours.mark);
                painter.drawText(QPointF(charX, y + ascent_), glyph);
            }
        }
        // The upper bound puts the caret in one row only. At the end of a short last row it stands
        // after the last byte: with 20 bytes, caret 20 is at index 4 of row 16.
        if (hasFocus() && caret >= row.begin && (caret < row.begin + kHexRowBytes) &&
            caret <= text_.Size()) {
            const int index = static_cast<int>(caret - row.begin);
            painter.fillRect(
                QRectF(origin + HexCellOfByte(digits, index) * cellWidth_, y, 1, rowHeight_),
                colours.text);
            painter.fillRect(
                QRectF(origin + HexCharacterCell(digits, index) * cellWidth_, y, 1, rowHeight_),
                colours.text);
        }
    }
    if (highest >= 0)
        emit Painted(highest);
}

}  // namespace pane
