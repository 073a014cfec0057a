#include "platform/simplecombo.h"

#include <QKeyEvent>
#include <QListWidget>
#include <algorithm>
#include <climits>

namespace platform {

SimpleComboEdit::SimpleComboEdit(TSimpleComboBox* combo) : QLineEdit(combo), combo_(combo) {
    setMaxLength(INT_MAX);
}

void SimpleComboEdit::keyPressEvent(QKeyEvent* event) {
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

TSimpleComboBox::TSimpleComboBox(QWidget* parent)
    : QWidget(parent), edit_(new SimpleComboEdit(this)), list_(new QListWidget(this)) {
    list_->setFocusPolicy(Qt::NoFocus);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFocusProxy(edit_);
    connect(list_, &QListWidget::itemPressed, this,
            [this](QListWidgetItem* item) { SetItemIndex(list_->row(item)); });
}

QString TSimpleComboBox::Text() const {
    return edit_->text();
}

void TSimpleComboBox::SetText(const QString& text) {
    edit_->setText(text);
}

void TSimpleComboBox::AddItem(const QString& text) {
    list_->addItem(text);
}

void TSimpleComboBox::ClearItems() {
    list_->clear();
}

int TSimpleComboBox::ItemCount() const {
    return list_->count();
}

QString TSimpleComboBox::Item(int index) const {
    const QListWidgetItem* item = list_->item(index);
    return item ? item->text() : QString();
}

int TSimpleComboBox::ItemIndex() const {
    const QList<QListWidgetItem*> selected = list_->selectedItems();
    return selected.isEmpty() ? -1 : list_->row(selected.first());
}

void TSimpleComboBox::SetItemIndex(int index) {
    if (index == ItemIndex())
        return;
    if (index < 0 || index >= list_->count()) {
        list_->clearSelection();
        return;
    }
    QListWidgetItem* item = list_->item(index);
    list_->setCurrentItem(item);
    item->setSelected(true);
    list_->scrollToItem(item);
    edit_->setText(item->text());
}

void TSimpleComboBox::MoveSelection(int delta) {
    if (list_->count() == 0)
        return;
    const int current = ItemIndex();
    const int target = current < 0 ? 0 : std::clamp(current + delta, 0, list_->count() - 1);
    SetItemIndex(target);
}

int TSimpleComboBox::PageStep() const {
    const int row = std::max(1, list_->sizeHintForRow(0));
    return std::max(1, list_->viewport()->height() / row - 1);
}

void TSimpleComboBox::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int editHeight = std::min(height(), edit_->sizeHint().height());
    edit_->setGeometry(0, 0, width(), editHeight);
    list_->setGeometry(0, editHeight, width(), std::max(0, height() - editHeight));
}

}  // namespace platform
