/*
 * Keeps an edit field and the list below it in step. Navigation keys in the field go through
 * MoveSelection and SetItemIndex, while the mouse on the list goes through RecallSelected; both
 * end by copying the selected item into the field. The list widget's selection is the only record
 * of the current item, and typing in the field does not touch it.
 */
#include "platform/simplecombo.h"

#include <QKeyEvent>
#include <QListWidget>
#include <QMouseEvent>
#include <algorithm>
#include <climits>

namespace platform {

SimpleComboEdit::SimpleComboEdit(TSimpleComboBox* combo) : QLineEdit(combo), combo_(combo) {
    // A QLineEdit holds 32767 characters by default and would cut a longer item on setText.
    setMaxLength(INT_MAX);
}

void SimpleComboEdit::keyPressEvent(QKeyEvent* event) {
    // Modifiers are not looked at, so Shift+Up moves the selection just as Up does.
    switch (event->key()) {
        case Qt::Key_Up:
            combo_->MoveSelection(-1);
            return;
        case Qt::Key_Down:
            combo_->MoveSelection(1);
            return;
        case Qt::Key_PageUp:
            combo_->MoveSelection(-combo_->PageStep());
            return;
        case Qt::Key_PageDown:
            combo_->MoveSelection(combo_->PageStep());
            return;
        default:
            QLineEdit::keyPressEvent(event);
    }
}

namespace {

// The list under the edit field. It selects the row under the mouse before anything else hears of
// the press, so the recall follows the list's own handling of every press, drag and release.
class SimpleComboList : public QListWidget {
public:
    explicit SimpleComboList(TSimpleComboBox* combo) : QListWidget(combo), combo_(combo) {}

protected:
    void mousePressEvent(QMouseEvent* event) override {
        QListWidget::mousePressEvent(event);
        if (event->button() == Qt::LeftButton)
            RecallAt(event->position().toPoint());
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        QListWidget::mouseMoveEvent(event);
        // A move event has no button of its own, so the held buttons are tested here, unlike in
        // the press and release handlers.
        if (event->buttons() & Qt::LeftButton)
            RecallAt(event->position().toPoint());
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        QListWidget::mouseReleaseEvent(event);
        if (event->button() == Qt::LeftButton)
            RecallAt(event->position().toPoint());
    }

private:
    // Only the mouse over an item recalls; the empty room below the items keeps the edit field.
    void RecallAt(QPoint position) {
        // The item only proves that the mouse is over a row; the text recalled is that of the
        // selected row.
        if (itemAt(position))
            combo_->RecallSelected();
    }

    TSimpleComboBox* combo_;
};

// The list shows a long text by its start and its length: laying a text out costs time in
// proportion to its length, at every layout of the list. The item keeps the whole text.
constexpr qsizetype kShownCharacters = 200;

QString ShownText(const QString& text) {
    if (text.size() <= kShownCharacters)
        return text;
    qsizetype cut = kShownCharacters;
    // A cut between the halves of a surrogate pair would leave a broken character, so the cut
    // moves back to 199 and drops the pair.
    if (text[cut - 1].isHighSurrogate())
        --cut;
    // A surrogate pair counts once: 300 units containing 20 pairs are reported as 280 characters.
    qsizetype characters = text.size();
    for (QChar unit : text)
        characters -= unit.isLowSurrogate() ? 1 : 0;
    return text.left(cut) + QStringLiteral("\u2026 (%1 characters)").arg(characters);
}

}  // namespace

TSimpleComboBox::TSimpleComboBox(QWidget* parent)
    : QWidget(parent), edit_(new SimpleComboEdit(this)), list_(new SimpleComboList(this)) {
    list_->setFocusPolicy(Qt::NoFocus);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Giving the focus to the combo box itself puts the caret in the edit field.
    setFocusProxy(edit_);
}

QString TSimpleComboBox::Text() const {
    return edit_->text();
}

void TSimpleComboBox::SetText(const QString& text) {
    edit_->setText(text);
}

void TSimpleComboBox::AddItem(const QString& text) {
    auto* item = new QListWidgetItem(ShownText(text));
    // Item reads this copy, never the display text, which may be shortened.
    item->setData(Qt::UserRole, text);
    list_->addItem(item);
}

void TSimpleComboBox::ClearItems() {
    list_->clear();
}

int TSimpleComboBox::ItemCount() const {
    return list_->count();
}

QString TSimpleComboBox::Item(int index) const {
    // An index outside the list gives a null item, hence an empty string.
    const QListWidgetItem* item = list_->item(index);
    return item ? item->data(Qt::UserRole).toString() : QString();
}

int TSimpleComboBox::ItemIndex() const {
    // The selection is asked, not the current row, because clearSelection leaves the current row
    // in place.
    const QList<QListWidgetItem*> selected = list_->selectedItems();
    return selected.isEmpty() ? -1 : list_->row(selected.first());
}

void TSimpleComboBox::SetItemIndex(int index) {
    // Returning here keeps what the user has typed over the selected item's text.
    if (index == ItemIndex())
        return;
    if (index < 0 || index >= list_->count()) {
        // An index outside the list, such as -1, deselects but leaves the field's text alone.
        list_->clearSelection();
        return;
    }
    QListWidgetItem* item = list_->item(index);
    list_->setCurrentItem(item);
    item->setSelected(true);
    list_->scrollToItem(item);
    edit_->setText(Item(index));
}

void TSimpleComboBox::RecallSelected() {
    const int index = ItemIndex();
    if (index < 0)
        return;
    edit_->setText(Item(index));
    edit_->setFocus(Qt::MouseFocusReason);
    edit_->setCursorPosition(edit_->text().size());
}

void TSimpleComboBox::MoveSelection(int delta) {
    if (list_->count() == 0)
        return;
    const int current = ItemIndex();
    // With nothing selected, either direction starts at the first item. Otherwise the move stops
    // at the ends: in 10 items, row 7 plus 5 gives 12, held to 9.
    const int target = current < 0 ? 0 : std::clamp(current + delta, 0, list_->count() - 1);
    SetItemIndex(target);
}

int TSimpleComboBox::PageStep() const {
    // An empty list reports a row height of -1; the minimum of 1 keeps the division valid.
    const int row = std::max(1, list_->sizeHintForRow(0));
    // A 100-pixel view with 18-pixel rows fits 5 whole rows, so the step is 4.
    return std::max(1, list_->viewport()->height() / row - 1);
}

void TSimpleComboBox::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int editHeight = std::min(height(), edit_->sizeHint().height());
    edit_->setGeometry(0, 0, width(), editHeight);
    // When the widget is no taller than the field, the list gets height 0, not a negative one.
    list_->setGeometry(0, editHeight, width(), std::max(0, height() - editHeight));
}

}  // namespace platform
