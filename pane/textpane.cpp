#include "pane/textpane.h"

#include "pane/paneaccessible.h"
#include "pane/panescrollbar.h"
#include "platform/panefont.h"
#include "text/palette.h"
#include "text/shownbytes.h"

#include <QCoreApplication>
#include <QFocusEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <cmath>
#include <deque>
#include <utility>

namespace pane {
namespace {

constexpr int kFrameMilliseconds = 16;
constexpr int kFrameSlackMilliseconds = 4;

}  // namespace

TextPane::TextPane(QWidget* parent) : QAbstractScrollArea(parent) {
    // First: the scroll bars are updated as PaneScrollBar from any change of the pane on.
    setVerticalScrollBar(new PaneScrollBar(Qt::Vertical));
    setHorizontalScrollBar(new PaneScrollBar(Qt::Horizontal));
    setFocusPolicy(Qt::StrongFocus);
    // The colours' sequences are counted as they come, shown or not, so that showing them lays
    // out long lines at once.
    text_.SetCounted(&colours_);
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
        top_ = std::min(layout_->TopAt(value, CurrentView()), LowestTop());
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
    textLayout_.SetWrap(wrap);
    left_ = 0;
    top_ = layout_->RowStartOf(top_, CurrentView());
    UpdateScrollBars();
    viewport()->update();
}

TextPane::AppendResult TextPane::Append(const QByteArray& bytes, std::vector<Offset>* places) {
    const Offset shownEnd = text_.Complete();
    const AppendResult stored = text_.Append(bytes, places);
    TellAppended(bytes, stored, shownEnd);
    return stored;
}

TextPane::AppendResult TextPane::Append(const QByteArray& bytes, std::vector<Offset>& places,
                                        const std::vector<std::int64_t>& readTimes) {
    const Offset shownEnd = text_.Complete();
    const AppendResult stored = text_.Append(bytes, &places);
    readMarks_.clear();
    for (std::size_t i = 0; i < places.size() && i < readTimes.size(); ++i)
        readMarks_.push_back({places[i], readTimes[i]});
    times_.StampLines(text_, readMarks_);
    TellAppended(bytes, stored, shownEnd);
    return stored;
}

void TextPane::TellAppended(const QByteArray& bytes, const AppendResult& stored, Offset shownEnd) {
    if (stored.end == stored.begin)
        return;
    // Bytes that waited as a possible sequence may turn out to be text: shown from there on.
    const Offset decided = colours_.Decided();
    colours_.Feed(text_, stored.begin, stored.end);
    text_.CountHiddenCells();
    MarkChanged(HidesSequences() ? std::min(shownEnd, decided) : shownEnd);
    // The change is the text's: hidden bytes alone are none. Without them, what was given is the
    // text, shared rather than copied.
    if (!shown::HoldsHidden(bytes))
        emit Appended(bytes);
    else if (const QByteArray text = shown::TextOf(bytes); !text.isEmpty())
        emit Appended(text);
}

void TextPane::Clear() {
    if (text_.Size() == 0)
        return;
    const bool heldText = Length() > 0;
    text_.Clear();
    times_.Clear();
    colours_.Clear();
    top_ = left_ = caret_ = anchor_ = 0;
    scrollToCaret_ = false;
    UpdateScrollBars();
    viewport()->update();
    if (heldText)
        emit Cleared();
}

void TextPane::SelectStored(Offset anchor, Offset caret) {
    anchor_ = std::min(anchor, text_.Size());
    caret_ = std::min(caret, text_.Size());
    NoteSelection();
    viewport()->update();
}

void TextPane::SelectAll() {
    SelectStored(0, text_.Size());
}

void TextPane::PlaceCaretStored(Offset position) {
    const Offset previous = std::min({caret_, anchor_, text_.Complete()});
    const bool selected = caret_ != anchor_;
    caret_ = anchor_ = std::min(position, text_.Size());
    scrollToCaret_ = true;
    // Without the focus no caret is drawn: only a selection that goes away is painted again.
    MarkChanged(hasFocus() || selected ? std::min(previous, std::min(caret_, text_.Complete()))
                                       : ByteStore::kNoRow);
}

// Pending appends and placements are settled first, so a caller gets the row that the next paint
// would put at the top, not an outdated one.
TextPane::Offset TextPane::TopRow() const {
    const_cast<TextPane*>(this)->Settle();
    return top_;
}

TextPane::Offset TextPane::LeftColumn() const {
    const_cast<TextPane*>(this)->Settle();
    return left_;
}

// Counts whole rows: a view 100 pixels high with rows of 15 has 6, and the cut-off seventh is left
// out. The minimum of 1 keeps RowsInView() - 1 from going below 0.
int TextPane::RowsInView() const {
    return std::max(1, viewport()->height() / rowHeight_);
}

int TextPane::CellsInView() const {
    return std::max(1, static_cast<int>(viewport()->width() / cellWidth_));
}

PaneLayout::View TextPane::CurrentView() const {
    return {RowsInView(), CellsInView(), left_};
}

// The first row in view, or kNoRow when the view stands on a row that is not shown.
TextPane::Offset TextPane::FirstRowShown() const {
    return layout_->Shows(top_) ? top_ : ByteStore::kNoRow;
}

// The cell width may be a fraction, but the row height is a whole number, because Frame moves
// pixels by whole rows. Both are at least 1, as other methods divide by them.
void TextPane::MeasureFont() {
    const QFontMetricsF metrics(font());
    cellWidth_ = std::max<qreal>(1, metrics.horizontalAdvance(QLatin1Char('M')));
    rowHeight_ = std::max(1, static_cast<int>(std::ceil(metrics.lineSpacing())));
    ascent_ = static_cast<int>(std::ceil(metrics.ascent()));
}

// The first change after a quiet spell is shown at once, later ones a frame after the last paint.
// A frame due within a few milliseconds is painted now: the receiver hands a trickle on once a
// frame, so its next batch comes a little less than a frame after the paint of the one before, and
// a timer for the rest would wake the main thread a second time for each.
void TextPane::ScheduleFrame() {
    if (frame_.isActive())
        return;
    qint64 wait =
        sinceFrame_.isValid() ? std::max<qint64>(0, kFrameMilliseconds - sinceFrame_.elapsed()) : 0;
    if (wait <= kFrameSlackMilliseconds)
        wait = 0;
    frame_.start(static_cast<int>(wait));
}

// The rows from the one that holds the position on need painting again.
void TextPane::MarkChanged(Offset from) {
    // Several changes may come before one frame; the earliest position covers them all, as
    // painting runs from there to the bottom.
    changedFrom_ = std::min(changedFrom_, from);
    unsettled_ = true;
    ScheduleFrame();
}

void TextPane::Frame() {
    FrameUpdates();
    // Painted in this turn of the event loop rather than the next: one turn less for each frame.
    // First the calls the scroll area queued to itself, which show or hide the scroll bars for the
    // new range, so that the paint is of the viewport as it will stand.
    if (QWidget* shown = window(); shown->isVisible()) {
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
        QCoreApplication::sendPostedEvents(shown, QEvent::UpdateRequest);
    }
}

void TextPane::FrameUpdates() {
    sinceFrame_.start();
    const Offset changed = std::exchange(changedFrom_, ByteStore::kNoRow);
    Settle();
    if (!layout_->KeepsUnchangedRows() || left_ != pixelsLeft_ || top_ < pixelsTop_) {
        viewport()->update();
        return;
    }
    if (top_ > pixelsTop_) {
        // Following the end, the view moves down by a few rows: those still in view move up as
        // pixels, and what comes into view below is painted.
        const PaneLayout::View view = CurrentView();
        const int rowsInView = view.rows;
        int rows = 0;
        Offset row = pixelsTop_;
        while (row != top_ && row != ByteStore::kNoRow && rows < rowsInView) {
            row = layout_->RowAt(row, view).next;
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

// Repaints the rows in view from the one that holds the position down to the bottom. On the first
// of them, what stands left of the position's cell stays, less two cells for glyphs that reach
// over their cells or take another shape beside the next.
void TextPane::UpdateRowsFrom(Offset position) {
    if (position == ByteStore::kNoRow)
        return;
    if (position <= top_) {
        viewport()->update();
        return;
    }
    const PaneLayout::View view = CurrentView();
    const int width = viewport()->width();
    const int height = viewport()->height();
    Offset start = top_;
    for (int y = 0; y < height && start != ByteStore::kNoRow; y += rowHeight_) {
        const ByteStore::Row row = layout_->RowAt(start, view);
        if (row.next == ByteStore::kNoRow || position < row.next) {
            const PaneLayout::CaretCells cells = layout_->CaretIn(row, position, view);
            const long long cell = cells.count > 0 ? cells.cells[0] - 2 : 0;
            const int left =
                cell > 0 ? std::min(width, int(std::floor(qreal(cell) * cellWidth_))) : 0;
            viewport()->update(left, y, width - left, std::min(rowHeight_, height - y));
            if (y + rowHeight_ < height)
                viewport()->update(0, y + rowHeight_, width, height - y - rowHeight_);
            return;
        }
        start = row.next;
    }
}

// Brings what was deferred to the frame up to date: appends and caret placements. Everything else
// updates the scroll bars at once.
void TextPane::Settle() {
    if (!unsettled_)
        return;
    unsettled_ = false;
    // The caret comes first: EnsureVisible moves top_ and left_ freely, and UpdateScrollBars then
    // limits them and shows them in the bars.
    if (scrollToCaret_) {
        scrollToCaret_ = false;
        EnsureVisible(caret_);
    }
    UpdateScrollBars();
}

// The highest first row that still fills the view down to the last row.
TextPane::Offset TextPane::LowestTop() const {
    const PaneLayout::View view = CurrentView();
    return layout_->RowsBack(layout_->RowStartOf(layout_->End(), view), view.rows - 1, view);
}

// The layout says what the vertical scroll bar counts, and how wide its rows are.
void TextPane::UpdateScrollBars() {
    settingScrollBars_ = true;
    const Offset lowest = LowestTop();
    top_ = std::min(top_, lowest);
    const PaneLayout::BarRange bar = layout_->VerticalBar(top_, lowest, CurrentView());
    static_cast<PaneScrollBar*>(verticalScrollBar())
        ->Set(bar.maximum, bar.pageStep, bar.singleStep, bar.value);
    auto* horizontal = static_cast<PaneScrollBar*>(horizontalScrollBar());
    const Offset cells = layout_->RowCells();
    if (cells == 0) {
        horizontal->Set(0, horizontal->pageStep(), horizontal->singleStep(), 0);
    } else {
        const Offset view = static_cast<Offset>(CellsInView());
        const int maximum = ClampToInt(cells > view ? cells - view : 0);
        left_ = std::min<Offset>(left_, static_cast<Offset>(maximum));
        horizontal->Set(maximum, CellsInView(), horizontal->singleStep(), ClampToInt(left_));
    }
    settingScrollBars_ = false;
}

// In the text view, callers may pass a top below the lowest: UpdateScrollBars cuts it back.
void TextPane::SetTop(Offset top) {
    top_ = top;
    UpdateScrollBars();
    viewport()->update();
}

void TextPane::ScrollRows(long long rows) {
    const PaneLayout::View view = CurrentView();
    SetTop(rows < 0 ? layout_->RowsBack(top_, static_cast<Offset>(-rows), view)
                    : layout_->RowsForward(top_, static_cast<Offset>(rows), view));
}

void TextPane::EnsureVisible(Offset position) {
    const PaneLayout::View view = CurrentView();
    position = std::min(position, layout_->End());
    const Offset row = layout_->RowStartOf(position, view);
    if (row < top_) {
        top_ = row;
    } else if (row > layout_->RowsForward(top_, view.rows - 1, view)) {
        top_ = layout_->RowsBack(row, view.rows - 1, view);
    }
    const long long shown = layout_->ColumnToShow(row, position);
    if (shown >= 0) {
        const auto column = static_cast<Offset>(shown);
        const auto cells = static_cast<Offset>(view.cells);
        if (column < left_)
            left_ = column;
        else if (column >= left_ + cells)
            left_ = column - cells + 1;
    }
}

void TextPane::MoveCaret(Offset caret, bool keepAnchor) {
    caret_ = caret;
    // Any move forgets the column that Up and Down keep to; moveRows sets it again after its own
    // call.
    goalColumn_ = -1;
    if (!keepAnchor)
        anchor_ = caret;
    NoteSelection();
    EnsureVisible(caret_);
    UpdateScrollBars();
    viewport()->update();
}

TextPane::Offset TextPane::PositionAt(QPoint point) const {
    const long long index = static_cast<long long>(std::floor(qreal(point.y()) / rowHeight_));
    return layout_->PositionAt(top_, index, point.x() / cellWidth_, CurrentView());
}

QStringList TextPane::VisibleRows() const {
    const_cast<TextPane*>(this)->Settle();
    const PaneLayout::View view = CurrentView();
    QStringList rows;
    Offset characterStart = ByteStore::kNoRow;
    Offset start = FirstRowShown();
    for (int i = 0; i < view.rows && start != ByteStore::kNoRow; ++i) {
        const ByteStore::Row row = layout_->RowAt(start, view);
        rows << layout_->RowText(row, view, &characterStart);
        start = row.next;
    }
    return rows;
}

// Paints what the layout shows on a row: the ground of selected and matched bytes, then their
// glyphs, runs of one-cell glyphs at once and wider characters one by one, on their cells.
class TextPane::RowPainting final : public PaneLayout::RowPainter {
public:
    RowPainting(const TextPane& pane, QPainter& painter)
        : pane_(pane),
          painter_(painter),
          colours_(pane.Colours()),
          selectionStart_(pane.StoredSelectionStart()),
          selectionEnd_(pane.StoredSelectionEnd()),
          right_(pane.viewport()->width()),
          scheme_{Rgb(colours_.text), Rgb(pane.palette().color(QPalette::Base))},
          font_(pane.font()) {}

    void StartRow(int y) { y_ = y; }
    void EndRow() { Flush(); }

    bool Show(const PaneLayout::Glyphs& glyphs) override {
        const qreal x = qreal(glyphs.cell) * pane_.cellWidth_;
        if (x >= right_)
            return false;
        const bool selected = Selected(glyphs.position);
        const bool marked =
            !selected && glyphs.position != ByteStore::kNoRow && pane_.IsMarked(glyphs.position);
        const bool coloured = !(glyphs.attributes == ansi::Attributes());
        const Coloured* device = coloured ? &ColoursOf(glyphs.attributes) : nullptr;
        const QRectF cells(x, y_, glyphs.cells * pane_.cellWidth_, pane_.rowHeight_);
        if (selected || marked)
            painter_.fillRect(cells, selected ? colours_.selection : colours_.match);
        else if (device && device->ground)
            painter_.fillRect(cells, device->background);
        if (glyphs.text.isEmpty())
            return true;
        Ink ink = selected ? Ink::Selected : static_cast<Ink>(glyphs.style);
        // The device's colour for its text; selected text and the marks keep the pane's.
        const ansi::Attributes attributes =
            device && ink == Ink::Plain ? glyphs.attributes : ansi::Attributes();
        if (device && ink == Ink::Plain)
            ink = Ink::Device;
        if (glyphs.oneCellEach && !run_.isEmpty() && ink == runInk_ &&
            attributes == runAttributes_) {
            run_ += glyphs.text;
        } else {
            Flush();
            if (glyphs.oneCellEach) {
                run_ = glyphs.text;
                runX_ = x;
                runInk_ = ink;
                runAttributes_ = attributes;
            } else {
                Draw(x, glyphs.text, ink, attributes);
            }
        }
        return true;
    }

    // A selected line break shows as one selected cell after the row.
    void LineBreak(long long cell, ByteStore::Offset position) override {
        Flush();
        if (Selected(position))
            painter_.fillRect(
                QRectF(qreal(cell) * pane_.cellWidth_, y_, pane_.cellWidth_, pane_.rowHeight_),
                colours_.selection);
    }

    void Caret(long long cell) {
        painter_.fillRect(QRectF(qreal(cell) * pane_.cellWidth_, y_, 1, pane_.rowHeight_),
                          colours_.text);
    }

private:
    // The styles of the layout, selected text, and text in the device's colours.
    enum class Ink { Plain, Mark, Invalid, Selected, Device };
    // The colours of a run of device text on the pane: the ground drawn only where it is not the
    // pane's.
    struct Coloured {
        ansi::Attributes attributes;
        QColor foreground;
        QColor background;
        bool ground = false;
    };

    static palette::Rgb Rgb(const QColor& colour) {
        return {std::uint8_t(colour.red()), std::uint8_t(colour.green()),
                std::uint8_t(colour.blue())};
    }
    static QColor ToColor(palette::Rgb colour) {
        return QColor(colour.red, colour.green, colour.blue);
    }
    // Made readable once for each attributes of a paint: a view shows few of them.
    const Coloured& ColoursOf(const ansi::Attributes& attributes) {
        for (const Coloured& known : coloured_)
            if (known.attributes == attributes)
                return known;
        const palette::Colours colours = palette::ColoursOf(attributes, scheme_);
        Coloured made;
        made.attributes = attributes;
        made.foreground = ToColor(colours.foreground);
        made.background = ToColor(colours.background);
        made.ground = !(colours.background == scheme_.background);
        coloured_.push_back(made);
        return coloured_.back();
    }
    void Draw(qreal x, const QString& text, Ink ink, const ansi::Attributes& attributes) {
        const bool styled =
            attributes.flags & (ansi::Attributes::kBold | ansi::Attributes::kUnderline);
        if (styled) {
            QFont font = font_;
            font.setBold(attributes.flags & ansi::Attributes::kBold);
            font.setUnderline(attributes.flags & ansi::Attributes::kUnderline);
            painter_.setFont(font);
        }
        painter_.setPen(ink == Ink::Device ? ColoursOf(attributes).foreground : Colour(ink));
        painter_.drawText(QPointF(x, y_ + pane_.ascent_), text);
        if (styled)
            painter_.setFont(font_);
    }
    static_assert(int(Ink::Invalid) == int(PaneLayout::Style::Invalid));

    bool Selected(ByteStore::Offset position) const {
        return position != ByteStore::kNoRow && position >= selectionStart_ &&
               position < selectionEnd_;
    }
    const QColor& Colour(Ink ink) const {
        switch (ink) {
            case Ink::Mark:
                return colours_.mark;
            case Ink::Invalid:
                return colours_.invalid;
            case Ink::Selected:
                return colours_.selectedText;
            case Ink::Plain:
            case Ink::Device:
                break;
        }
        return colours_.text;
    }
    void Flush() {
        if (run_.isEmpty())
            return;
        Draw(runX_, run_, runInk_, runAttributes_);
        run_.clear();
    }

    const TextPane& pane_;
    QPainter& painter_;
    const PaneColours colours_;
    const Offset selectionStart_;
    const Offset selectionEnd_;
    const qreal right_;
    int y_ = 0;
    QString run_;
    qreal runX_ = 0;
    Ink runInk_ = Ink::Plain;
    ansi::Attributes runAttributes_;
    const palette::Scheme scheme_;
    const QFont font_;
    std::deque<Coloured> coloured_;  // deque: references stay valid as it grows
};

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
    const PaneLayout::View view = CurrentView();
    const Offset caret = std::min(caret_, layout_->End());
    const Offset caretRow = hasFocus() ? layout_->RowStartOf(caret, view) : ByteStore::kNoRow;
    RowPainting rows(*this, painter);
    Offset characterStart = ByteStore::kNoRow;
    Offset start = FirstRowShown();
    qint64 highest = -1;
    for (int y = 0; y <= dirty.bottom() && start != ByteStore::kNoRow; y += rowHeight_) {
        const ByteStore::Row row = layout_->RowAt(start, view);
        start = row.next;
        if (y + rowHeight_ <= dirty.top())
            continue;
        rows.StartRow(y);
        layout_->Paint(row, view, &characterStart, rows);
        rows.EndRow();
        highest = static_cast<qint64>(row.end);
        if (row.begin == caretRow) {
            const PaneLayout::CaretCells cells = layout_->CaretIn(row, caret, view);
            for (int i = 0; i < cells.count; ++i)
                rows.Caret(cells.cells[i]);
        }
    }
    if (highest >= 0)
        emit Painted(highest);
    // The next frame is a whole frame after this paint, so that a flood leaves time to append.
    sinceFrame_.start();
}

void TextPane::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    top_ = layout_->RowStartOf(top_, CurrentView());
    UpdateScrollBars();
}

// The eight navigation keys move the caret and scroll; the pane takes no other key. The page
// keys move the view by a page and the caret with it.
void TextPane::keyPressEvent(QKeyEvent* event) {
    using Step = PaneLayout::Step;
    Step step;
    switch (event->key()) {
        case Qt::Key_Left:
            step = Step::Left;
            break;
        case Qt::Key_Right:
            step = Step::Right;
            break;
        case Qt::Key_Up:
            step = Step::Up;
            break;
        case Qt::Key_Down:
            step = Step::Down;
            break;
        case Qt::Key_Home:
            step = Step::Home;
            break;
        case Qt::Key_End:
            step = Step::End;
            break;
        case Qt::Key_PageUp:
            step = Step::PageUp;
            break;
        case Qt::Key_PageDown:
            step = Step::PageDown;
            break;
        default:
            event->ignore();
            return;
    }
    const PaneLayout::View view = CurrentView();
    const PaneLayout::Moved moved =
        layout_->Move(step, std::min(caret_, layout_->End()), goalColumn_, view);
    const Offset page = static_cast<Offset>(std::max(1, view.rows - 1));
    if (step == Step::PageUp)
        SetTop(layout_->RowsBack(top_, page, view));
    else if (step == Step::PageDown)
        SetTop(layout_->RowsForward(top_, page, view));
    MoveCaret(moved.caret, false);
    goalColumn_ = moved.goalColumn;
    event->accept();
}

void TextPane::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    // A plain press sets both caret and anchor; with Shift the anchor stays and the selection
    // stretches to the click.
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
    // The anchor stays where the button went down.
    MoveCaret(PositionAt(point), true);
}

void TextPane::wheelEvent(QWheelEvent* event) {
    const QPoint delta = event->angleDelta();
    if (!WordWrap() && (delta.x() != 0 || event->modifiers().testFlag(Qt::ShiftModifier))) {
        const int step = (delta.x() != 0 ? delta.x() : delta.y()) / 40;
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() - step);
    } else if (delta.y() != 0) {
        ScrollRows(-delta.y() / 40);  // three rows a notch
    }
    event->accept();
}

void TextPane::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    // The caret is drawn only with the focus, so both gaining and losing it need a repaint.
    viewport()->update();
}

void TextPane::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

void TextPane::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange) {
        // Measured before the scroll bars are updated, because their ranges follow from the rows
        // and cells in view.
        MeasureFont();
        UpdateScrollBars();
        viewport()->update();
    }
}

void TextPane::SetHexView(bool hex) {
    if (hex == HexView())
        return;
    layout_ = hex ? static_cast<PaneLayout*>(&hexLayout_) : &textLayout_;
    text_.SetHidden(HidesSequences() ? &colours_ : nullptr);
    left_ = 0;
    top_ = layout_->RowStartOf(top_, CurrentView());
    EnsureVisible(caret_);
    UpdateScrollBars();
    viewport()->update();
    if (ansiColours_)
        emit SequencesHiddenChanged();
}

void TextPane::SetAnsiColours(bool shown) {
    if (shown == ansiColours_)
        return;
    ansiColours_ = shown;
    ApplyColours();
    if (!HexView())
        emit SequencesHiddenChanged();
}

// Rows and columns change with the hidden bytes: the view stays on the row that holds its top.
void TextPane::ApplyColours() {
    text_.SetHidden(HidesSequences() ? &colours_ : nullptr);
    textLayout_.SetColours(ansiColours_ ? &colours_ : nullptr);
    if (HexView())
        return;
    left_ = 0;
    top_ = layout_->RowStartOf(top_, CurrentView());
    UpdateScrollBars();
    viewport()->update();
}

void TextPane::SetEncoding(encoding::Encoding chosen) {
    if (chosen == text_.TextEncoding())
        return;
    text_.SetEncoding(chosen);
    // A character start of one encoding may lie inside a character of the other.
    auto unitStart = [this](Offset position) {
        return position >= text_.Complete() ? position : text_.RowStartOf(position, 1);
    };
    caret_ = unitStart(caret_);
    anchor_ = unitStart(anchor_);
    goalColumn_ = -1;
    // The view stays where it is: what is there is read anew.
    top_ = layout_->RowStartOf(top_, CurrentView());
    UpdateScrollBars();
    viewport()->update();
    emit EncodingChanged();
}

void TextPane::SetMarks(const std::vector<Offset>* starts, Offset length,
                        const std::vector<Offset>* ends) {
    marks_ = starts;
    markLength_ = length;
    markEnds_ = ends;
    viewport()->update();
}

bool TextPane::IsMarked(Offset position) const {
    if (!marks_ || marks_->empty())
        return false;
    auto after = std::upper_bound(marks_->begin(), marks_->end(), position);
    if (after == marks_->begin())
        return false;
    const auto index = std::size_t(after - marks_->begin()) - 1;
    const Offset end = markEnds_ && index < markEnds_->size() ? (*markEnds_)[index]
                                                              : (*marks_)[index] + markLength_;
    return end > position;
}

void TextPane::ShowSpan(Offset begin, Offset end) {
    PlaceCaretStored(end);
    anchor_ = std::min(begin, text_.Size());
    NoteSelection();
}

void TextPane::NoteSelection() {
    // An empty selection sends nothing; a drag sends the signal again on each move.
    if (anchor_ != caret_)
        emit SelectionMade();
}

// Built from the palette on each call, so a change of palette needs no more than a repaint.
TextPane::PaneColours TextPane::Colours() const {
    const QPalette& colours = palette();
    const QColor base = colours.color(QPalette::Base);
    const QColor text = colours.color(QPalette::Text);
    // The ground decides between two sets of colours. On a dark one the mark is a third text and
    // two thirds ground, plus 40: text 220 on ground 30 gives 93 + 40 = 133.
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
