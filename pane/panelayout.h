#pragma once

#include <QString>
#include <algorithm>
#include <climits>

#include "pane/bytestore.h"
#include "text/ansi.h"

namespace pane {

// How a pane lays its bytes out in rows of fixed-width cells: which bytes each row shows and what
// it shows for them, where a position stands and which position stands at a cell. The pane keeps
// the caret, the selection, the scroll position and the frames, and paints; a layout only answers,
// from the store and the view it is given, so that it can be asked without a widget.
class PaneLayout {
public:
    using Offset = ByteStore::Offset;
    using Row = ByteStore::Row;
    static constexpr Offset kNoRow = ByteStore::kNoRow;

    // The view rows are laid out for: the whole rows and cells that fit, and the first cell column
    // in view, for rows that run on to the right.
    struct View {
        int rows = 1;
        int cells = 1;
        Offset left = 0;
    };

    // Text on a row, standing for the byte at `position` and those after it that the text covers
    // (kNoRow: for none), drawn from cell `cell` of the view on (negative: left of the view). A
    // selection or a match of the byte grounds its `cells`; the text may be empty, or wider.
    enum class Style { Plain, Mark, Invalid };
    struct Glyphs {
        long long cell = 0;
        int cells = 0;
        Offset position = kNoRow;
        QString text;
        Style style = Style::Plain;
        bool oneCellEach = false;     // a character a cell, right after the glyphs before: one run
        ansi::Attributes attributes;  // the colours the device gave the text, when shown
    };
    class RowPainter {
    public:
        virtual ~RowPainter() = default;
        // Whether the glyphs begin inside the view; rows that run to the right stop at the first
        // that do not.
        virtual bool Show(const Glyphs& glyphs) = 0;
        // The line break at the row's end, a cell of its own, grounded only when it is selected.
        virtual void LineBreak(long long cell, Offset position) = 0;
    };

    // A scroll bar's range and place, in the bar's own steps.
    struct BarRange {
        int maximum = 0;
        int pageStep = 1;
        int singleStep = 1;
        int value = 0;
    };

    // Where a caret shows in its row, in cells of the view: a hex row shows it twice.
    struct CaretCells {
        int count = 0;
        long long cells[2] = {0, 0};
    };

    // The navigation keys. A step gives the caret's new place and the column that Up, Down and the
    // page keys keep to while they are pressed (-1: none).
    enum class Step { Left, Right, Up, Down, Home, End, PageUp, PageDown };
    struct Moved {
        Offset caret = 0;
        qreal goalColumn = -1;
    };

    virtual ~PaneLayout() = default;

    // What the rows show, in a few words, for a screen reader.
    virtual QString Description() const = 0;
    // The last place of a caret: the end of what can be laid out.
    virtual Offset End() const = 0;

    // A row start that may be scrolled to is not always shown: the empty row after the last full
    // row of hex, for one.
    virtual bool Shows(Offset rowStart) const = 0;
    // The row that starts at rowStart: next is where the next row starts, or kNoRow after the last
    // row shown.
    virtual Row RowAt(Offset rowStart, const View& view) const = 0;
    // The start of the row that holds the position.
    virtual Offset RowStartOf(Offset position, const View& view) const = 0;
    // The row start the given number of rows before or after a row start; the first or the last
    // row at most.
    virtual Offset RowsBack(Offset rowStart, Offset count, const View& view) const = 0;
    virtual Offset RowsForward(Offset rowStart, Offset count, const View& view) const = 0;

    // The vertical scroll bar, for a view whose first row is `top` and can go down to `lowest`;
    // and the first row at a value of that bar.
    virtual BarRange VerticalBar(Offset top, Offset lowest, const View& view) = 0;
    virtual Offset TopAt(int value, const View& view) const = 0;
    // The cells of the widest row and one for a caret after its end; 0 when rows wrap at the
    // view's width, and nothing scrolls sideways.
    virtual Offset RowCells() const = 0;
    // The cell column of a position in its row where the view follows a caret sideways; -1 where
    // it does not.
    virtual long long ColumnToShow(Offset rowStart, Offset position) const = 0;
    // Whether a frame may keep the pixels of the rows that did not change, moving them when the
    // view moved down by whole rows, rather than paint the view whole.
    virtual bool KeepsUnchangedRows() const = 0;

    // The position nearest to a cell of the view (a fraction of cells from its left edge) in the
    // row rowIndex rows below the row `top` (above it when negative).
    virtual Offset PositionAt(Offset top, long long rowIndex, qreal cell,
                              const View& view) const = 0;
    // Where a navigation key takes a caret that stands at most at End().
    virtual Moved Move(Step step, Offset caret, qreal goalColumn, const View& view) const = 0;
    // Where a caret shows in the row that holds it.
    virtual CaretCells CaretIn(const Row& row, Offset caret, const View& view) const = 0;

    // Hands what a row shows to the painter, in drawing order. characterStart is a character start
    // at or before the row, or kNoRow when none is known; it comes back as one for the row after,
    // so that rows shown in order are found quickly.
    virtual void Paint(const Row& row, const View& view, Offset* characterStart,
                       RowPainter& painter) const = 0;
    // The row as the text it shows, for screen readers and tests; characterStart as for Paint.
    virtual QString RowText(const Row& row, const View& view, Offset* characterStart) const = 0;
    // Where a position stands in the row's text (of textLength characters), or -1 when the row
    // does not hold it.
    virtual int IndexInRowText(const Row& row, Offset position, const View& view,
                               int textLength) const = 0;
};

// A count for a scroll bar, which counts in int.
inline int ClampToInt(ByteStore::Offset value) {
    return static_cast<int>(std::min<ByteStore::Offset>(value, INT_MAX));
}

}  // namespace pane
