#include "pane/textpane.h"

#include "pane/paneaccessible.h"
#include "pane/panescrollbar.h"
#include "platform/panefont.h"

#include <QFocusEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>

namespace pane {
namespace {

constexpr int kFrameMilliseconds = 16;

int ClampToInt(TextPane::Offset value) {
    return static_cast<int>(std::min<TextPane::Offset>(value, INT_MAX));
}

}  // namespace

TextPane::TextPane(QWidget* parent) : QAbstractScrollArea(parent) {
    // First: the scroll bars are updated as PaneScrollBar from any change of the pane on.
    setVerticalScrollBar(new PaneScrollBar(Qt::Vertical));
    setHorizontalScrollBar(new PaneScrollBar(Qt::Horizontal));
    setFocusPolicy(Qt::StrongFocus);
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setBackgroundRole(QPalette::Base);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    viewport()->setCursor(Qt::IBeamCursor);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFont(platform::PaneFont());
    MeasureFont();

    MakeAccessible(this);

    frame_.setSingleShot(true);
    connect(&frame_, &QTimer::timeout, this, &TextPane::Frame);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (settingScrollBars_)
            return;
        if (hexView_) {
            top_ = std::min(Offset(value) * 16, HexLowestTop());
            viewport()->update();
            return;
        }
        const Offset target = wordWrap_
                                  ? text_.RowStartOf(Offset(value) * verticalUnit_, Width())
                                  : text_.LineStart(std::min<Offset>(value, text_.LineCount() - 1));
        top_ = std::min(target, LowestTop());
        viewport()->update();
    });
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (settingScrollBars_)
            return;
        left_ = static_cast<Offset>(value);
        viewport()->update();
    });
}

void TextPane::SetWordWrap(bool wrap) {
    wordWrap_ = wrap;
    left_ = 0;
    if (!hexView_)
        top_ = text_.RowStartOf(top_, Width());
    UpdateScrollBars();
    viewport()->update();
}

TextPane::AppendResult TextPane::Append(const QByteArray& bytes, std::vector<Offset>* places) {
    const Offset shownEnd = text_.Complete();
    const AppendResult stored = text_.Append(bytes, places);
    if (stored.end == stored.begin)
        return stored;
    MarkChanged(shownEnd);
    // Unless a byte 0 was dropped, what was stored is what was given, shared rather than copied.
    emit Appended(stored.end - stored.begin == Offset(bytes.size())
                      ? bytes
                      : text_.Slice(stored.begin, stored.end));
    return stored;
}

void TextPane::Clear() {
    if (text_.Size() == 0)
        return;
    text_.Clear();
    times_.Clear();
    top_ = left_ = caret_ = anchor_ = 0;
    scrollToCaret_ = false;
    UpdateScrollBars();
    viewport()->update();
    emit Cleared();
}

void TextPane::Select(Offset anchor, Offset caret) {
    anchor_ = std::min(anchor, text_.Size());
    caret_ = std::min(caret, text_.Size());
    NoteSelection();
    viewport()->update();
}

void TextPane::SelectAll() {
    Select(0, text_.Size());
}

void TextPane::PlaceCaret(Offset position) {
    const Offset previous = std::min({caret_, anchor_, text_.Complete()});
    const bool selected = caret_ != anchor_;
    caret_ = anchor_ = std::min(position, text_.Size());
    scrollToCaret_ = true;
    // Without the focus no caret is drawn: only a selection that goes away is painted again.
    MarkChanged(hasFocus() || selected ? std::min(previous, std::min(caret_, text_.Complete()))
                                       : ByteStore::kNoRow);
}

TextPane::Offset TextPane::TopRow() const {
    const_cast<TextPane*>(this)->Settle();
    return top_;
}

TextPane::Offset TextPane::LeftColumn() const {
    const_cast<TextPane*>(this)->Settle();
    return left_;
}

int TextPane::RowsInView() const {
    return std::max(1, viewport()->height() / rowHeight_);
}

int TextPane::CellsInView() const {
    return std::max(1, static_cast<int>(viewport()->width() / cellWidth_));
}

void TextPane::MeasureFont() {
    const QFontMetricsF metrics(font());
    cellWidth_ = std::max<qreal>(1, metrics.horizontalAdvance(QLatin1Char('M')));
    rowHeight_ = std::max(1, static_cast<int>(std::ceil(metrics.lineSpacing())));
    ascent_ = static_cast<int>(std::ceil(metrics.ascent()));
}

// The first change after a quiet spell is shown at once, later ones a frame after the last paint.
void TextPane::ScheduleFrame() {
    if (frame_.isActive())
        return;
    const qint64 wait =
        sinceFrame_.isValid() ? std::max<qint64>(0, kFrameMilliseconds - sinceFrame_.elapsed()) : 0;
    frame_.start(static_cast<int>(wait));
}

// The rows from the one that holds the position on need painting again.
void TextPane::MarkChanged(Offset from) {
    changedFrom_ = std::min(changedFrom_, from);
    unsettled_ = true;
    ScheduleFrame();
}

void TextPane::Frame() {
    sinceFrame_.start();
    const Offset changed = std::exchange(changedFrom_, ByteStore::kNoRow);
    Settle();
    if (hexView_) {
        // Hex rows cost the same anywhere: the view is painted whole.
        viewport()->update();
        return;
    }
    if (left_ != pixelsLeft_ || top_ < pixelsTop_) {
        viewport()->update();
        return;
    }
    if (top_ > pixelsTop_) {
        // Following the end, the view moves down by a few rows: those still in view move up as
        // pixels, and what comes into view below is painted.
        const int width = Width();
        const int rowsInView = RowsInView();
        int rows = 0;
        Offset row = pixelsTop_;
        while (row != top_ && row != ByteStore::kNoRow && rows < rowsInView) {
            row = text_.RowAt(row, width).next;
            ++rows;
        }
        if (row != top_ || rows >= rowsInView) {
            viewport()->update();
            return;
        }
        viewport()->scroll(0, -rows * rowHeight_);
        pixelsTop_ = top_;
        // The row that was cut off at the bottom moved up whole.
        const int cutRow = (rowsInView - rows) * rowHeight_;
        viewport()->update(0, cutRow, viewport()->width(), viewport()->height() - cutRow);
    }
    UpdateRowsFrom(changed);
}

// Repaints the rows in view from the one that holds the position down to the bottom.
void TextPane::UpdateRowsFrom(Offset position) {
    if (position == ByteStore::kNoRow)
        return;
    if (position <= top_) {
        viewport()->update();
        return;
    }
    const int width = Width();
    Offset row = top_;
    for (int y = 0; y < viewport()->height() && row != ByteStore::kNoRow; y += rowHeight_) {
        const Offset next = text_.RowAt(row, width).next;
        if (next == ByteStore::kNoRow || position < next) {
            viewport()->update(0, y, viewport()->width(), viewport()->height() - y);
            return;
        }
        row = next;
    }
}

// Brings what was deferred to the frame up to date: appends and caret placements. Everything else
// updates the scroll bars at once.
void TextPane::Settle() {
    if (!unsettled_)
        return;
    unsettled_ = false;
    if (scrollToCaret_) {
        scrollToCaret_ = false;
        EnsureVisible(caret_);
    }
    UpdateScrollBars();
}

// The highest first row that still fills the view down to the last row.
TextPane::Offset TextPane::LowestTop() const {
    if (hexView_)
        return HexLowestTop();
    const int width = Width();
    return text_.RowsBack(text_.LastRowStart(width), RowsInView() - 1, width);
}

// The vertical scroll bar counts lines when the pane does not wrap; when it wraps, it counts
// bytes (scaled to fit an int), since the rows of a whole pane are never all laid out.
void TextPane::UpdateScrollBars() {
    if (hexView_) {
        UpdateHexScrollBars();
        return;
    }
    settingScrollBars_ = true;
    const Offset lowest = LowestTop();
    top_ = std::min(top_, lowest);
    auto* vertical = static_cast<PaneScrollBar*>(verticalScrollBar());
    if (wordWrap_) {
        verticalUnit_ = text_.Complete() / (Offset(1) << 30) + 1;
        vertical->Set(ClampToInt(lowest / verticalUnit_),
                      std::max(1, ClampToInt(Offset(RowsInView()) * Width() / verticalUnit_)),
                      std::max(1, ClampToInt(Offset(Width()) / verticalUnit_)),
                      ClampToInt(top_ / verticalUnit_));
    } else {
        vertical->Set(ClampToInt(text_.LineOf(lowest)), RowsInView(), 1,
                      ClampToInt(text_.LineOf(top_)));
    }
    auto* horizontal = static_cast<PaneScrollBar*>(horizontalScrollBar());
    if (wordWrap_) {
        horizontal->Set(0, horizontal->pageStep(), horizontal->singleStep(), 0);
    } else {
        // One cell more than the widest line, for the caret at its end.
        const Offset cells = text_.MaxLineCells() + 1;
        const Offset view = static_cast<Offset>(CellsInView());
        const int maximum = ClampToInt(cells > view ? cells - view : 0);
        left_ = std::min<Offset>(left_, static_cast<Offset>(maximum));
        horizontal->Set(maximum, CellsInView(), horizontal->singleStep(), ClampToInt(left_));
    }
    settingScrollBars_ = false;
}

void TextPane::SetTop(Offset top) {
    top_ = top;
    UpdateScrollBars();
    viewport()->update();
}

void TextPane::ScrollRows(long long rows) {
    if (hexView_) {
        const Offset by = Offset(rows < 0 ? -rows : rows) * 16;
        SetTop(rows < 0 ? (top_ > by ? top_ - by : 0) : top_ + by);
        return;
    }
    const int width = Width();
    SetTop(rows < 0 ? text_.RowsBack(top_, static_cast<Offset>(-rows), width)
                    : text_.RowsForward(top_, static_cast<Offset>(rows), width));
}

void TextPane::EnsureVisible(Offset position) {
    if (hexView_) {
        EnsureHexVisible(position);
        return;
    }
    const int width = Width();
    position = std::min(position, text_.Complete());
    const Offset row = text_.RowStartOf(position, width);
    if (row < top_) {
        top_ = row;
    } else if (row > text_.RowsForward(top_, RowsInView() - 1, width)) {
        top_ = text_.RowsBack(row, RowsInView() - 1, width);
    }
    if (!wordWrap_) {
        const Offset column = text_.ColumnInRow(row, position, 0);
        const Offset view = static_cast<Offset>(CellsInView());
        if (column < left_)
            left_ = column;
        else if (column >= left_ + view)
            left_ = column - view + 1;
    }
}

void TextPane::MoveCaret(Offset caret, bool keepAnchor) {
    caret_ = caret;
    goalColumn_ = -1;
    if (!keepAnchor)
        anchor_ = caret;
    NoteSelection();
    EnsureVisible(caret_);
    UpdateScrollBars();
    viewport()->update();
}

// The unit boundary nearest to a cell column of a row.
TextPane::Offset TextPane::PositionInRow(Offset rowStart, qreal column) const {
    const ByteStore::Row row = text_.RowAt(rowStart, Width());
    Offset position = row.begin;
    Offset cells = 0;
    if (!wordWrap_)
        position = text_.OffsetAtColumn(row.begin, static_cast<Offset>(std::max<qreal>(0, column)),
                                        &cells);
    while (position < row.end) {
        const ByteStore::Unit unit = text_.UnitAt(position);
        if (qreal(cells) + unit.cells / 2.0 > column)
            return position;
        cells += unit.cells;
        position += unit.length;
    }
    return row.end;
}

TextPane::Offset TextPane::PositionAt(QPoint point) const {
    if (hexView_)
        return HexPositionAt(point);
    const int width = Width();
    const long long index = static_cast<long long>(std::floor(qreal(point.y()) / rowHeight_));
    const Offset row = index < 0 ? text_.RowsBack(top_, static_cast<Offset>(-index), width)
                                 : text_.RowsForward(top_, static_cast<Offset>(index), width);
    const qreal column = point.x() / cellWidth_ + (wordWrap_ ? 0 : qreal(left_));
    return PositionInRow(row, column);
}

TextPane::Offset TextPane::PreviousPosition(Offset position) const {
    position = std::min(position, text_.Complete());
    if (position == 0)
        return 0;
    const Offset line = text_.LineOf(position);
    if (position == text_.LineStart(line))
        return text_.LineContentEnd(line - 1);
    // Laid out one unit to a row, the row before the position is the unit before it.
    return text_.RowStartOf(position - 1, 1);
}

TextPane::Offset TextPane::NextPosition(Offset position) const {
    position = std::min(position, text_.Complete());
    const Offset line = text_.LineOf(position);
    if (position >= text_.LineContentEnd(line))
        return line + 1 < text_.LineCount() ? text_.LineStart(line + 1) : position;
    return position + text_.UnitAt(position).length;
}

QString TextPane::UnitText(Offset position, const ByteStore::Unit& unit) const {
    const unsigned char lead = text_.At(position);
    switch (unit.kind) {
        case ByteStore::UnitKind::Ascii:
            return QString(QChar(lead));
        case ByteStore::UnitKind::Control:
            return QStringLiteral("^") + QChar(lead == 0x7F ? '?' : char(lead + 0x40));
        case ByteStore::UnitKind::Invalid:
            return QString(QChar(0xFFFD));
        case ByteStore::UnitKind::Multi: {
            char bytes[4];
            for (int i = 0; i < unit.length; ++i)
                bytes[i] = static_cast<char>(text_.At(position + i));
            decoder_.resetState();
            return decoder_.decode(QByteArrayView(bytes, unit.length));
        }
    }
    return QString();
}

QStringList TextPane::VisibleRows() const {
    const_cast<TextPane*>(this)->Settle();
    if (hexView_)
        return VisibleHexRows();
    QStringList rows;
    const int width = Width();
    Offset start = top_;
    for (int i = 0; i < RowsInView() && start != ByteStore::kNoRow; ++i) {
        const ByteStore::Row row = text_.RowAt(start, width);
        Offset position = row.begin;
        Offset cells = 0;
        if (!wordWrap_)
            position = text_.OffsetAtColumn(row.begin, left_, &cells);
        QString shown;
        while (position < row.end && (wordWrap_ || cells < left_ + Offset(CellsInView()))) {
            const ByteStore::Unit unit = text_.UnitAt(position);
            shown += UnitText(position, unit);
            cells += unit.cells;
            position += unit.length;
        }
        rows << shown;
        start = row.next;
    }
    return rows;
}

void TextPane::PaintRow(QPainter& painter, const ByteStore::Row& row, int y) {
    enum Style { Plain, Mark, Invalid, Selected };
    const Offset selectionStart = SelectionStart();
    const Offset selectionEnd = SelectionEnd();
    const PaneColours paneColours = Colours();
    const QColor colours[] = {paneColours.text, paneColours.mark, paneColours.invalid,
                              paneColours.selectedText};
    Offset position = row.begin;
    Offset cells = 0;
    if (!wordWrap_)
        position = text_.OffsetAtColumn(row.begin, left_, &cells);
    const qreal origin = wordWrap_ ? 0 : -qreal(left_) * cellWidth_;
    const qreal right = viewport()->width();

    // Runs of one-cell glyphs are drawn at once; wider characters one by one, on their cells.
    QString run;
    qreal runX = 0;
    Style runStyle = Plain;
    auto flush = [&] {
        if (run.isEmpty())
            return;
        painter.setPen(colours[runStyle]);
        painter.drawText(QPointF(runX, y + ascent_), run);
        run.clear();
    };
    while (position < row.end) {
        const qreal x = origin + qreal(cells) * cellWidth_;
        if (x >= right)
            break;
        const ByteStore::Unit unit = text_.UnitAt(position);
        const bool selected = position >= selectionStart && position < selectionEnd;
        if (selected || IsMarked(position))
            painter.fillRect(QRectF(x, y, unit.cells * cellWidth_, rowHeight_),
                             selected ? paneColours.selection : paneColours.match);
        const Style style = selected                                    ? Selected
                            : unit.kind == ByteStore::UnitKind::Ascii   ? Plain
                            : unit.kind == ByteStore::UnitKind::Invalid ? Invalid
                            : unit.kind == ByteStore::UnitKind::Control ? Mark
                                                                        : Plain;
        const QString glyphs = UnitText(position, unit);
        const bool oneCellGlyphs =
            unit.kind == ByteStore::UnitKind::Ascii || unit.kind == ByteStore::UnitKind::Control;
        if (oneCellGlyphs && !run.isEmpty() && style == runStyle) {
            run += glyphs;
        } else {
            flush();
            if (oneCellGlyphs) {
                run = glyphs;
                runX = x;
                runStyle = style;
            } else {
                painter.setPen(colours[style]);
                painter.drawText(QPointF(x, y + ascent_), glyphs);
            }
        }
        cells += unit.cells;
        position += unit.length;
    }
    flush();
    // A selected line break shows as one selected cell after the row.
    if (row.end < row.next && row.next != ByteStore::kNoRow && row.end >= selectionStart &&
        row.end < selectionEnd)
        painter.fillRect(QRectF(origin + qreal(cells) * cellWidth_, y, cellWidth_, rowHeight_),
                         paneColours.selection);
}

void TextPane::paintEvent(QPaintEvent* event) {
    Settle();
    // The view moved since its pixels were painted: what this paint does not cover is stale.
    if ((top_ != pixelsTop_ || left_ != pixelsLeft_) && !event->rect().contains(viewport()->rect()))
        viewport()->update();
    pixelsTop_ = top_;
    pixelsLeft_ = left_;
    const QRect dirty = event->rect();
    QPainter painter(viewport());
    painter.setFont(font());
    if (hexView_) {
        PaintHex(painter, dirty);
        sinceFrame_.start();
        return;
    }
    const int width = Width();
    const Offset caret = std::min(caret_, text_.Complete());
    const Offset caretRow = hasFocus() ? text_.RowStartOf(caret, width) : ByteStore::kNoRow;
    Offset start = top_;
    qint64 highest = -1;
    for (int y = 0; y <= dirty.bottom() && start != ByteStore::kNoRow; y += rowHeight_) {
        const ByteStore::Row row = text_.RowAt(start, width);
        start = row.next;
        if (y + rowHeight_ <= dirty.top())
            continue;
        PaintRow(painter, row, y);
        highest = static_cast<qint64>(row.end);
        if (row.begin == caretRow) {
            const qreal x = (qreal(text_.ColumnInRow(row.begin, caret, width)) -
                             (wordWrap_ ? 0 : qreal(left_))) *
                            cellWidth_;
            painter.fillRect(QRectF(x, y, 1, rowHeight_), Colours().text);
        }
    }
    if (highest >= 0)
        emit Painted(highest);
    // The next frame is a whole frame after this paint, so that a flood leaves time to append.
    sinceFrame_.start();
}

void TextPane::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    if (!hexView_)
        top_ = text_.RowStartOf(top_, Width());
    UpdateScrollBars();
}

// The eight navigation keys move the caret and scroll; the pane takes no other key.
void TextPane::keyPressEvent(QKeyEvent* event) {
    if (hexView_) {
        if (HexKey(event))
            event->accept();
        else
            event->ignore();
        return;
    }
    const int width = Width();
    const Offset caret = std::min(caret_, text_.Complete());
    const Offset row = text_.RowStartOf(caret, width);
    const qreal column =
        goalColumn_ >= 0 ? goalColumn_ : qreal(text_.ColumnInRow(row, caret, width));
    const Offset page = static_cast<Offset>(std::max(1, RowsInView() - 1));
    // Up, Down and the page keys keep to one column; on the first and last row they stay.
    auto moveRows = [&](Offset target) {
        MoveCaret(target == row ? caret : PositionInRow(target, column), false);
        goalColumn_ = column;
    };
    switch (event->key()) {
        case Qt::Key_Left:
            MoveCaret(PreviousPosition(caret), false);
            break;
        case Qt::Key_Right:
            MoveCaret(NextPosition(caret), false);
            break;
        case Qt::Key_Up:
            moveRows(text_.RowsBack(row, 1, width));
            break;
        case Qt::Key_Down:
            moveRows(text_.RowsForward(row, 1, width));
            break;
        case Qt::Key_Home:
            MoveCaret(row, false);
            break;
        case Qt::Key_End:
            MoveCaret(text_.RowAt(row, width).end, false);
            break;
        case Qt::Key_PageUp:
            SetTop(text_.RowsBack(top_, page, width));
            moveRows(text_.RowsBack(row, page, width));
            break;
        case Qt::Key_PageDown:
            SetTop(text_.RowsForward(top_, page, width));
            moveRows(text_.RowsForward(row, page, width));
            break;
        default:
            event->ignore();
            return;
    }
    event->accept();
}

void TextPane::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    MoveCaret(PositionAt(event->position().toPoint()),
              event->modifiers().testFlag(Qt::ShiftModifier));
}

void TextPane::mouseMoveEvent(QMouseEvent* event) {
    if (!event->buttons().testFlag(Qt::LeftButton))
        return;
    const QPoint point = event->position().toPoint();
    // Dragging past an edge scrolls, a row at a time.
    if (point.y() < 0)
        ScrollRows(-1);
    else if (point.y() >= viewport()->height())
        ScrollRows(1);
    MoveCaret(PositionAt(point), true);
}

void TextPane::wheelEvent(QWheelEvent* event) {
    const QPoint delta = event->angleDelta();
    if (!wordWrap_ && (delta.x() != 0 || event->modifiers().testFlag(Qt::ShiftModifier))) {
        const int step = (delta.x() != 0 ? delta.x() : delta.y()) / 40;
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() - step);
    } else if (delta.y() != 0) {
        ScrollRows(-delta.y() / 40);  // three rows a notch
    }
    event->accept();
}

void TextPane::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    viewport()->update();
}

void TextPane::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

void TextPane::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange) {
        MeasureFont();
        UpdateScrollBars();
        viewport()->update();
    }
}

void TextPane::SetHexView(bool hex) {
    if (hex == hexView_)
        return;
    hexView_ = hex;
    left_ = 0;
    top_ = hex ? top_ / 16 * 16 : text_.RowStartOf(top_, Width());
    EnsureVisible(caret_);
    UpdateScrollBars();
    viewport()->update();
}

void TextPane::SetMarks(const std::vector<Offset>* starts, Offset length) {
    marks_ = starts;
    markLength_ = length;
    viewport()->update();
}

bool TextPane::IsMarked(Offset position) const {
    if (!marks_ || marks_->empty() || markLength_ == 0)
        return false;
    auto after = std::upper_bound(marks_->begin(), marks_->end(), position);
    return after != marks_->begin() && *std::prev(after) + markLength_ > position;
}

void TextPane::ShowSpan(Offset begin, Offset end) {
    PlaceCaret(end);
    anchor_ = std::min(begin, text_.Size());
    NoteSelection();
}

void TextPane::NoteSelection() {
    if (anchor_ != caret_)
        emit SelectionMade();
}

TextPane::PaneColours TextPane::Colours() const {
    const QPalette& colours = palette();
    const QColor base = colours.color(QPalette::Base);
    const QColor text = colours.color(QPalette::Text);
    const bool dark = base.lightness() < 128;
    PaneColours pane;
    pane.text = text;
    pane.selectedText = colours.color(QPalette::HighlightedText);
    pane.selection = colours.brush(QPalette::Highlight);
    // Marks sit between the text and the ground, readable on either.
    pane.mark = dark ? QColor((text.red() + base.red() * 2) / 3 + 40,
                              (text.green() + base.green() * 2) / 3 + 40,
                              (text.blue() + base.blue() * 2) / 3 + 40)
                     : QColor(128, 128, 128);
    pane.invalid = dark ? QColor(255, 120, 120) : QColor(200, 0, 0);
    pane.match = dark ? QColor(120, 100, 0) : QColor(255, 230, 120);
    return pane;
}

// Scrolling is done by moving the first row, never by shifting pixels.
void TextPane::scrollContentsBy(int, int) {}

}  // namespace pane
