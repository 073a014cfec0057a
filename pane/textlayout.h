#pragma once

#include "pane/panelayout.h"

namespace pane {
class ColourIndex;
}

namespace pane {

// The text as received, in the store's encoding: units on the grid (a control byte as ^X, a C1
// control as its two hexadecimal digits, a byte that starts no character as U+FFFD), a row to a
// line, or rows wrapped at the view's width. Unwrapped, the view scrolls sideways and the vertical
// scroll bar counts lines; wrapped, it counts bytes, since the rows of a whole pane are never all
// laid out.
class TextLayout final : public PaneLayout {
public:
    explicit TextLayout(const ByteStore& store) : store_(store) {}

    bool Wraps() const { return wrap_; }
    void SetWrap(bool wrap) { wrap_ = wrap; }
    // The ANSI colours to draw the text with, or null for none. The bytes they hide are hidden by
    // the store (ByteStore::SetHidden), so that rows and columns count only what is shown.
    void SetColours(const ColourIndex* colours) { colours_ = colours; }
    // The cells a row holds before it wraps; 0 when rows do not wrap.
    int Width(const View& view) const { return wrap_ ? std::max(1, view.cells) : 0; }

    QString Description() const override;
    Offset End() const override { return store_.Complete(); }
    bool Shows(Offset rowStart) const override { return rowStart != kNoRow; }
    Row RowAt(Offset rowStart, const View& view) const override;
    Offset RowStartOf(Offset position, const View& view) const override;
    Offset RowsBack(Offset rowStart, Offset count, const View& view) const override;
    Offset RowsForward(Offset rowStart, Offset count, const View& view) const override;
    BarRange VerticalBar(Offset top, Offset lowest, const View& view) override;
    Offset TopAt(int value, const View& view) const override;
    Offset RowCells() const override;
    long long ColumnToShow(Offset rowStart, Offset position) const override;
    bool KeepsUnchangedRows() const override { return true; }
    Offset PositionAt(Offset top, long long rowIndex, qreal cell, const View& view) const override;
    Moved Move(Step step, Offset caret, qreal goalColumn, const View& view) const override;
    CaretCells CaretIn(const Row& row, Offset caret, const View& view) const override;
    void Paint(const Row& row, const View& view, Offset* characterStart,
               RowPainter& painter) const override;
    QString RowText(const Row& row, const View& view, Offset* characterStart) const override;
    int IndexInRowText(const Row& row, Offset position, const View& view,
                       int textLength) const override;

private:
    Offset FirstShown(const Row& row, const View& view, Offset* cells) const;
    Offset PositionInRow(Offset rowStart, qreal column, const View& view) const;
    Offset PreviousPosition(Offset position) const;
    Offset NextPosition(Offset position) const;
    QString UnitText(Offset position, const ByteStore::Unit& unit) const;
    Offset SkipHidden(Offset position) const;

    const ByteStore& store_;
    const ColourIndex* colours_ = nullptr;
    bool wrap_ = false;
    Offset verticalUnit_ = 1;  // bytes per scroll bar step, wrapped
};

}  // namespace pane
