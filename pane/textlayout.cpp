#include "pane/textlayout.h"

#include <cmath>

#include "pane/colourindex.h"
#include "text/shownbytes.h"

namespace pane {

using Offset = ByteStore::Offset;

QString TextLayout::Description() const {
    return QStringLiteral("Text as received");
}

ByteStore::Row TextLayout::RowAt(Offset rowStart, const View& view) const {
    return store_.RowAt(rowStart, Width(view));
}

Offset TextLayout::RowStartOf(Offset position, const View& view) const {
    return store_.RowStartOf(position, Width(view));
}

Offset TextLayout::RowsBack(Offset rowStart, Offset count, const View& view) const {
    return store_.RowsBack(rowStart, count, Width(view));
}

Offset TextLayout::RowsForward(Offset rowStart, Offset count, const View& view) const {
    return store_.RowsForward(rowStart, count, Width(view));
}

// Unwrapped, the bar counts lines; wrapped, bytes, scaled to fit an int.
PaneLayout::BarRange TextLayout::VerticalBar(Offset top, Offset lowest, const View& view) {
    if (!wrap_)
        return {ClampToInt(store_.LineOf(lowest)), view.rows, 1, ClampToInt(store_.LineOf(top))};
    const int width = Width(view);
    verticalUnit_ = store_.Complete() / (Offset(1) << 30) + 1;
    return {ClampToInt(lowest / verticalUnit_),
            std::max(1, ClampToInt(Offset(view.rows) * width / verticalUnit_)),
            std::max(1, ClampToInt(Offset(width) / verticalUnit_)),
            ClampToInt(top / verticalUnit_)};
}

Offset TextLayout::TopAt(int value, const View& view) const {
    return wrap_ ? store_.RowStartOf(Offset(value) * verticalUnit_, Width(view))
                 : store_.LineStart(std::min<Offset>(value, store_.LineCount() - 1));
}

Offset TextLayout::RowCells() const {
    return wrap_ ? 0 : store_.MaxLineCells() + 1;
}

long long TextLayout::ColumnToShow(Offset rowStart, Offset position) const {
    return wrap_ ? -1 : static_cast<long long>(store_.ColumnInRow(rowStart, position, 0));
}

// The first unit of the row in view and its column: unwrapped, the units left of the view are
// skipped.
Offset TextLayout::FirstShown(const Row& row, const View& view, Offset* cells) const {
    *cells = 0;
    return wrap_ ? row.begin : store_.OffsetAtColumn(row.begin, view.left, cells);
}

// The unit boundary nearest to a cell column of a row.
Offset TextLayout::PositionInRow(Offset rowStart, qreal column, const View& view) const {
    const Row row = store_.RowAt(rowStart, Width(view));
    Offset position = row.begin;
    Offset cells = 0;
    if (!wrap_)
        position = store_.OffsetAtColumn(row.begin, static_cast<Offset>(std::max<qreal>(0, column)),
                                         &cells);
    // Hidden units before a unit go with it: a place before them is the place before it.
    Offset hiddenFrom = kNoRow;
    while (position < row.end) {
        const ByteStore::Unit unit = store_.UnitAt(position);
        if (unit.kind == ByteStore::UnitKind::Hidden) {
            hiddenFrom = std::min(hiddenFrom, position);
            position += unit.length;
            continue;
        }
        if (qreal(cells) + unit.cells / 2.0 > column)
            return std::min(hiddenFrom, position);
        hiddenFrom = kNoRow;
        cells += unit.cells;
        position += unit.length;
    }
    return std::min(hiddenFrom, row.end);
}

Offset TextLayout::PositionAt(Offset top, long long rowIndex, qreal cell, const View& view) const {
    const int width = Width(view);
    const Offset row = rowIndex < 0 ? store_.RowsBack(top, static_cast<Offset>(-rowIndex), width)
                                    : store_.RowsForward(top, static_cast<Offset>(rowIndex), width);
    return PositionInRow(row, cell + (wrap_ ? 0 : qreal(view.left)), view);
}

// Left and Right step over a unit, and over a line break at once; hidden bytes, which take no
// cells, are stepped over with the unit next to them.
Offset TextLayout::PreviousPosition(Offset position) const {
    position = std::min(position, store_.Complete());
    if (position == 0)
        return 0;
    const Offset line = store_.LineOf(position);
    if (position == store_.LineStart(line))
        return store_.LineContentEnd(line - 1);
    // Laid out one unit to a row, the row before the position is the unit before it (with the
    // hidden units after it, which take no cell).
    return store_.RowStartOf(position - 1, 1);
}

// Past the hidden units at the position, which a caret steps over with the unit before them.
Offset TextLayout::SkipHidden(Offset position) const {
    const Offset end = store_.Complete();
    while (position < end) {
        const ByteStore::Unit unit = store_.UnitAt(position);
        if (unit.kind != ByteStore::UnitKind::Hidden)
            break;
        position += unit.length;
    }
    return position;
}

Offset TextLayout::NextPosition(Offset position) const {
    position = std::min(position, store_.Complete());
    const Offset line = store_.LineOf(position);
    const Offset lineEnd = store_.LineContentEnd(line);
    const Offset from = SkipHidden(position);
    if (from >= lineEnd)
        return line + 1 < store_.LineCount() ? store_.LineStart(line + 1) : position;
    return std::min(SkipHidden(from + store_.UnitAt(from).length), lineEnd);
}

// Up, Down and the page keys keep to one column; on the first and last row they stay.
PaneLayout::Moved TextLayout::Move(Step step, Offset caret, qreal goalColumn,
                                   const View& view) const {
    const int width = Width(view);
    const Offset row = store_.RowStartOf(caret, width);
    const Offset page = static_cast<Offset>(std::max(1, view.rows - 1));
    auto toRow = [&](Offset target) {
        const qreal column =
            goalColumn >= 0 ? goalColumn : qreal(store_.ColumnInRow(row, caret, width));
        return Moved{target == row ? caret : PositionInRow(target, column, view), column};
    };
    switch (step) {
        case Step::Left:
            return {PreviousPosition(caret)};
        case Step::Right:
            return {NextPosition(caret)};
        case Step::Up:
            return toRow(store_.RowsBack(row, 1, width));
        case Step::Down:
            return toRow(store_.RowsForward(row, 1, width));
        case Step::Home:
            return {row};
        case Step::End:
            return {store_.RowAt(row, width).end};
        case Step::PageUp:
            return toRow(store_.RowsBack(row, page, width));
        case Step::PageDown:
            return toRow(store_.RowsForward(row, page, width));
    }
    return {caret};
}

PaneLayout::CaretCells TextLayout::CaretIn(const Row& row, Offset caret, const View& view) const {
    const long long column =
        static_cast<long long>(store_.ColumnInRow(row.begin, caret, Width(view)));
    return {1, {column - (wrap_ ? 0 : static_cast<long long>(view.left)), 0}};
}

QString TextLayout::UnitText(Offset position, const ByteStore::Unit& unit) const {
    const unsigned char lead = store_.At(position);
    switch (unit.kind) {
        case ByteStore::UnitKind::Ascii:
            return QString(QChar(lead));
        case ByteStore::UnitKind::Control: {
            if (lead < 0x80)
                return QStringLiteral("^") + QChar(lead == 0x7F ? '?' : char(lead + 0x40));
            // A C1 control, U+0080-U+009F: its last byte is its value in both encodings that
            // have one.
            const unsigned char value = store_.At(position + unit.length - 1);
            return QStringLiteral("%1").arg(value, 2, 16, QChar('0')).toUpper();
        }
        case ByteStore::UnitKind::Invalid:
            return QString(QChar(0xFFFD));
        case ByteStore::UnitKind::Hidden:
            return QString();
        case ByteStore::UnitKind::Multi: {
            // The character's bytes, without the hidden ones it reads past.
            unsigned char bytes[4];
            int length = 0;
            for (std::uint32_t i = 0; i < unit.length && length < 4; ++i)
                if (const unsigned char byte = store_.At(position + i); !shown::IsHidden(byte))
                    bytes[length++] = byte;
            return encoding::DecodeCharacter(store_.TextEncoding(), bytes, {length, true});
        }
    }
    return QString();
}

void TextLayout::Paint(const Row& row, const View& view, Offset*, RowPainter& painter) const {
    Offset cells = 0;
    Offset position = FirstShown(row, view, &cells);
    const long long left = wrap_ ? 0 : static_cast<long long>(view.left);
    Glyphs glyphs;
    if (colours_)
        glyphs.attributes = colours_->AttributesAt(position);
    while (position < row.end) {
        const ByteStore::Unit unit = store_.UnitAt(position);
        if (unit.kind == ByteStore::UnitKind::Hidden) {
            // A control sequence: not drawn; the text after it takes the colours it set.
            position += unit.length;
            if (colours_)
                glyphs.attributes = colours_->AttributesAt(position);
            continue;
        }
        glyphs.cell = static_cast<long long>(cells) - left;
        glyphs.cells = unit.cells;
        glyphs.position = position;
        glyphs.text = UnitText(position, unit);
        glyphs.style = unit.kind == ByteStore::UnitKind::Invalid   ? Style::Invalid
                       : unit.kind == ByteStore::UnitKind::Control ? Style::Mark
                                                                   : Style::Plain;
        glyphs.oneCellEach =
            unit.kind == ByteStore::UnitKind::Ascii || unit.kind == ByteStore::UnitKind::Control;
        if (!painter.Show(glyphs))
            break;
        cells += unit.cells;
        position += unit.length;
    }
    if (row.end < row.next && row.next != kNoRow)
        painter.LineBreak(static_cast<long long>(cells) - left, row.end);
}

QString TextLayout::RowText(const Row& row, const View& view, Offset*) const {
    Offset cells = 0;
    Offset position = FirstShown(row, view, &cells);
    QString shown;
    while (position < row.end && (wrap_ || cells < view.left + Offset(view.cells))) {
        const ByteStore::Unit unit = store_.UnitAt(position);
        shown += UnitText(position, unit);
        cells += unit.cells;
        position += unit.length;
    }
    return shown;
}

int TextLayout::IndexInRowText(const Row& row, Offset position, const View& view,
                               int textLength) const {
    Offset cells = 0;
    Offset unit = FirstShown(row, view, &cells);
    if (position < unit || position > row.end)
        return -1;
    int inRow = 0;
    while (unit < position && unit < row.end && inRow < textLength) {
        const ByteStore::Unit shape = store_.UnitAt(unit);
        inRow += static_cast<int>(UnitText(unit, shape).size());
        unit += shape.length;
    }
    return std::min(inRow, textLength);
}

}  // namespace pane
