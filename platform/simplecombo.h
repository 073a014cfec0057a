#pragma once

#include <QLineEdit>
#include <QWidget>

class QListWidget;

namespace platform {

class TSimpleComboBox;

// The edit field of a simple combo box. Up, Down, Page Up and Page Down move the selection of the
// list under it and show the selected item; every other key edits the text as a line edit does.
class SimpleComboEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit SimpleComboEdit(TSimpleComboBox* combo);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    TSimpleComboBox* combo_;
};

// A combo box of the simple style: an edit field over a permanently shown list. The list never
// takes the focus; clicking an item, or dragging over the list, selects the item and recalls it
// into the edit field. The text is limited by nothing but memory; the list shows a long item by
// its start and its length, and keeps it whole.
class TSimpleComboBox : public QWidget {
    Q_OBJECT
public:
    explicit TSimpleComboBox(QWidget* parent = nullptr);

    QString Text() const;
    void SetText(const QString& text);

    void AddItem(const QString& text);
    void ClearItems();
    int ItemCount() const;
    QString Item(int index) const;  // whole, as added

    // The selected item, -1 for none. Selecting an item shows its text in the edit field;
    // selecting the item that is already selected changes nothing.
    int ItemIndex() const;
    void SetItemIndex(int index);

    // Moves the selection by a number of items (negative: up), as the arrow and page keys do.
    void MoveSelection(int delta);
    // How far Page Up and Page Down move: the rows the list shows, less one.
    int PageStep() const;

    // Shows the selected item in the edit field and gives the field the focus, the caret at the
    // end: what the user's click or drag on the list does, also on the item already selected.
    void RecallSelected();

    SimpleComboEdit* Edit() const { return edit_; }
    QListWidget* List() const { return list_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    SimpleComboEdit* edit_;
    QListWidget* list_;
};

}  // namespace platform
