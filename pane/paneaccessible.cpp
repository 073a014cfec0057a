// What the pane tells the accessibility layer: a pane paints its own text, so a screen reader
// learns it only from here.
#include "pane/paneaccessible.h"

#include <QAccessibleWidget>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <utility>

#include "pane/hexview.h"
#include "pane/textpane.h"

namespace pane {
namespace {

// The least time between two reports. It also stands for the time passed when nothing has been
// reported yet, which makes the first wait zero.
constexpr int kAnnounceMilliseconds = 250;

void ReportToAccessibility(QAccessibleEvent* event) {
    QAccessible::updateAccessibility(event);
}
// One reporter shared by the announcers of every pane. It is handed the address of an event on the
// caller's stack, so the event must not be kept after the call.
AccessibilityReporter g_reporter = ReportToAccessibility;
constexpr ByteStore::Offset kAnnouncedBytes = 2000;

// Offsets in the text interface count characters of VisibleText(), while the pane keeps its caret
// and selection as byte positions in the store; Clamped() turns the one into the other. The pane
// is read-only here, so the calls that would change the caret or the selection do nothing.
class PaneAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit PaneAccessible(TextPane* pane) : QAccessibleWidget(pane, QAccessible::EditableText) {}

    // The cast holds because PaneInterface checks the class name before it creates this object.
    TextPane* Pane() const { return static_cast<TextPane*>(widget()); }

    void* interface_cast(QAccessible::InterfaceType type) override {
        // The cast is needed before the pointer becomes void*: with two base classes, the text
        // interface does not start where the object does.
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.readOnly = true;
        state.multiLine = true;
        state.selectableText = true;
        return state;
    }

    QString text(QAccessible::Text kind) const override {
        switch (kind) {
            case QAccessible::Name:
                return Pane()->accessibleName().isEmpty() ? Pane()->objectName()
                                                          : Pane()->accessibleName();
            case QAccessible::Description:
                return Pane()->Layout().Description();
            case QAccessible::Value:
                return Pane()->VisibleText();
            default:
                return QAccessibleWidget::text(kind);
        }
    }

    // The text interface, over the visible text.
    void selection(int index, int* start, int* end) const override {
        *start = *end = 0;
        if (index != 0 || Pane()->StoredSelectionStart() == Pane()->StoredSelectionEnd())
            return;
        *start = Clamped(Pane()->StoredSelectionStart());
        *end = Clamped(Pane()->StoredSelectionEnd());
    }
    int selectionCount() const override {
        return Pane()->StoredSelectionStart() != Pane()->StoredSelectionEnd() ? 1 : 0;
    }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return Clamped(Pane()->StoredCaret()); }
    void setCursorPosition(int) override {}
    QString text(int startOffset, int endOffset) const override {
        return Pane()->VisibleText().mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return static_cast<int>(Pane()->VisibleText().size()); }
    QRect characterRect(int) const override { return QRect(); }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int* startOffset, int* endOffset) const override {
        *startOffset = *endOffset = 0;
        return QString();
    }

private:
    // A position out of view stands at the edge of the visible text that is nearest to it.
    int Clamped(TextPane::Offset position) const {
        const int index = Pane()->VisibleIndexOf(position);
        if (index >= 0)
            return index;
        // Above the first row gives 0, and any other position that no visible row holds gives the
        // end of the text.
        return position < Pane()->TopRow() ? 0 : characterCount();
    }
};

// Qt asks with the names of an object's class and then its base classes, so a class derived from
// TextPane is served too. Null leaves the object to other factories.
QAccessibleInterface* PaneInterface(const QString& className, QObject* object) {
    if (className == QLatin1String("pane::TextPane") && object->isWidgetType())
        return new PaneAccessible(static_cast<TextPane*>(object));
    return nullptr;
}

// Reports what arrives as text-inserted events; during a flood, what came in a quarter second is
// reported together, its last thousand characters or so, read from the store when it is reported,
// so that a batch costs nothing but a timer check.
class ArrivalAnnouncer : public QObject {
public:
    explicit ArrivalAnnouncer(TextPane* pane) : QObject(pane), pane_(pane) {
        setObjectName(QStringLiteral("ArrivalAnnouncer"));
        timer_.setSingleShot(true);
        connect(&timer_, &QTimer::timeout, this, [this] { Announce(); });
        // Arrivals while the timer runs need no timer of their own, since Announce reads up to the
        // store's end at the time it fires.
        connect(pane, &TextPane::Appended, this, [this] {
            if (timer_.isActive())
                return;
            const qint64 since =
                sinceAnnounced_.isValid() ? sinceAnnounced_.elapsed() : kAnnounceMilliseconds;
            // With the last report 100 ms ago the wait is 150 ms; with it 400 ms ago the wait is
            // 0, and the report comes on the next pass of the event loop.
            timer_.start(static_cast<int>(std::max<qint64>(0, kAnnounceMilliseconds - since)));
        });
        // Left at the old end, the mark would silence new text until the store had grown past it.
        connect(pane, &TextPane::Cleared, this, [this] { announcedTo_ = 0; });
    }

private:
    void Announce() {
        const ByteStore& store = pane_->Text();
        // Bytes of a character that is still arriving lie past Complete() and wait for a later
        // report.
        const ByteStore::Offset end = store.Complete();
        if (end <= announcedTo_)
            return;
        ByteStore::Offset begin = announcedTo_;
        // With 5000 new bytes from 0, the report starts at the character start at or before 3000,
        // so no character is cut; what came earlier is skipped for good.
        if (end - begin > kAnnouncedBytes)
            begin = CharacterStartNear(store, end - kAnnouncedBytes);
        // Moved before the check for empty text, so that hidden bytes are not read again next
        // time.
        announcedTo_ = end;
        sinceAnnounced_.start();
        const QByteArray text = store.TextSlice(begin, end);
        if (text.isEmpty())
            return;  // hidden bytes alone
        QAccessibleTextInsertEvent event(pane_, 0, encoding::Decode(store.TextEncoding(), text));
        g_reporter(&event);
    }

    TextPane* pane_;
    QTimer timer_{this};
    QElapsedTimer sinceAnnounced_;
    ByteStore::Offset announcedTo_ = 0;
};

}  // namespace

// Returns the reporter it replaces, so a caller can put it back. Announce calls the reporter
// without a check, so it must not be null.
AccessibilityReporter SetAccessibilityReporter(AccessibilityReporter reporter) {
    return std::exchange(g_reporter, reporter);
}

void MakeAccessible(TextPane* pane) {
    // A static local is initialised once, so the factory is installed once however many panes
    // there are.
    static const bool installed = [] {
        QAccessible::installFactory(PaneInterface);
        return true;
    }();
    (void)installed;
    // The pane is the parent and deletes the announcer with itself.
    new ArrivalAnnouncer(pane);
}

QString TextPane::VisibleText() const {
    return VisibleRows().join(QLatin1Char('\n'));
}

// Walks the layout's rows in step with their texts, adding up lengths. With rows "abc" and "de",
// the position of "e" gives 3 + 1 + 1 = 5.
int TextPane::VisibleIndexOf(Offset position) const {
    const QStringList rows = VisibleRows();
    const PaneLayout::View view = CurrentView();
    int index = 0;
    Offset start = FirstRowShown();
    for (int i = 0; i < rows.size() && start != ByteStore::kNoRow; ++i) {
        const ByteStore::Row row = layout_->RowAt(start, view);
        const int rowText = static_cast<int>(rows[i].size());
        const int inRow = layout_->IndexInRowText(row, position, view, rowText);
        if (inRow >= 0)
            return index + inRow;
        // The extra one is the newline VisibleText() puts between rows; the two must agree.
        index += rowText + 1;
        start = row.next;
    }
    return -1;
}

}  // namespace pane
