/*
 * Draws a column of labels in the pane's left margin, row for row with the text. Setting a cell
 * count sizes that margin, and an event filter on the viewport keeps the widget fitted to it. Each
 * Painted signal schedules a repaint while the gutter is visible. A repaint walks the store's rows
 * from the pane's top row at its wrap width and asks the labeller only where a line begins, so no
 * label is kept between paints.
 */
#include "pane/gutter.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <cmath>

#include "pane/textpane.h"

namespace pane {

namespace {
constexpr int kPadding = 4;  // pixels between the labels and the text area
}

Gutter::Gutter(TextPane* pane) : QWidget(pane), pane_(pane) {
    setFocusPolicy(Qt::NoFocus);
    hide();
    pane->viewport()->installEventFilter(this);
    connect(pane, &TextPane::Painted, this, [this] {
        if (isVisible())
            update();
    });
}

void Gutter::SetLabeller(Labeller labeller) {
    labeller_ = std::move(labeller);
    update();
}

void Gutter::SetCells(int cells) {
    if (cells == cells_) {
        update();
        return;  // the text area keeps its width, and so its rows
    }
    cells_ = cells;
    const int width = cells > 0 ? int(std::ceil(pane_->CellWidth() * cells)) + kPadding : 0;
    pane_->SetLeftMargin(width);
    setVisible(cells > 0);
    Place();
    update();
}

void Gutter::Place() {
    const QRect view = pane_->viewport()->geometry();
    setGeometry(pane_->frameWidth(), view.top(), view.left() - pane_->frameWidth(), view.height());
}

bool Gutter::eventFilter(QObject* watched, QEvent* event) {
    // The gutter is a sibling of the viewport, so Qt does not move it along; it has to follow
    // these events. The event itself still goes on to the viewport.
    if (event->type() == QEvent::Resize || event->type() == QEvent::Move)
        Place();
    return QWidget::eventFilter(watched, event);
}

QStringList Gutter::VisibleLabels() const {
    QStringList labels;
    const ByteStore& store = pane_->Text();
    const int width = pane_->WrapWidth();
    ByteStore::Offset start = pane_->TopRow();
    for (int i = 0; i < pane_->RowsInView() && start != ByteStore::kNoRow; ++i) {
        const ByteStore::Row row = store.RowAt(start, width);
        const ByteStore::Offset line = store.LineOf(row.begin);
        // A continued row adds an empty string rather than nothing, so that index i stays the
        // row's place in view, from which paintEvent computes its y.
        labels << (store.LineStart(line) == row.begin && labeller_ ? labeller_(line) : QString());
        start = row.next;
    }
    return labels;
}

void Gutter::mousePressEvent(QMouseEvent* event) {
    event->accept();
}

void Gutter::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
}

void Gutter::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
    painter.setFont(pane_->font());
    painter.setPen(palette().color(QPalette::PlaceholderText));
    const QStringList labels = VisibleLabels();
    const int rowHeight = pane_->RowHeight();
    for (int i = 0; i < labels.size(); ++i)
        if (!labels[i].isEmpty())
            painter.drawText(QRect(0, i * rowHeight, width() - kPadding, rowHeight),
                             Qt::AlignRight | Qt::AlignVCenter, labels[i]);
}

}  // namespace pane
