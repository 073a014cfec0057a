/*
 * Lets handlers act on a key before the widget does. A key press on a split widget becomes a code
 * for one handler and characters for the other, and a zero left by either stops the event. A
 * second kind of filter, on the application, works earlier, at the shortcut override stage, and
 * keeps chosen keys from being claimed by a window's fields. Each filter is a child of its widget
 * or window and is deleted with it.
 */
#include "platform/keys.h"

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QWidget>

namespace platform {
namespace {

class KeySplitter : public QObject {
public:
    KeySplitter(QWidget* widget, KeyDownHandler keyDown, KeyPressHandler keyPress)
        : QObject(widget), keyDown_(std::move(keyDown)), keyPress_(std::move(keyPress)) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress)
            return QObject::eventFilter(watched, event);
        auto* keyEvent = static_cast<QKeyEvent*>(event);
        if (keyEvent->key() == Qt::Key_Tab || keyEvent->key() == Qt::Key_Backtab)
            return false;

        bool swallowed = false;
        if (keyDown_) {
            // The handler changes a local copy, so only a zero has an effect; any other new value
            // is dropped.
            int key = VirtualKeyCode(*keyEvent);
            keyDown_(key);
            swallowed = key == 0;
        }
        // Delete produces no character, though Qt gives it the text DEL.
        if (keyPress_ && keyEvent->key() != Qt::Key_Delete) {
            // A key without text makes no pass here. One zeroed character swallows the whole
            // event, even when its text holds several.
            for (char32_t character : keyEvent->text().toUcs4()) {
                keyPress_(character);
                swallowed = swallowed || character == 0;
            }
        }
        return swallowed;
    }

private:
    KeyDownHandler keyDown_;
    KeyPressHandler keyPress_;
};

class ShortcutPriority : public QObject {
public:
    ShortcutPriority(QWidget* window, QList<QKeySequence> shortcuts)
        : QObject(window), window_(window), shortcuts_(std::move(shortcuts)) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (event->type() == QEvent::ShortcutOverride && widget && widget->window() == window_) {
            auto* keyEvent = static_cast<QKeyEvent*>(event);
            const QKeySequence pressed(keyEvent->keyCombination());
            // Key and modifiers must both match, and a listed sequence of several strokes never
            // equals the single one pressed.
            if (shortcuts_.contains(pressed)) {
                // Refusing the override leaves the key to the shortcut map.
                event->ignore();
                // Returning true keeps the event from the focused field, which could otherwise
                // accept it and take the key.
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget* window_;
    QList<QKeySequence> shortcuts_;
};

}  // namespace

int VirtualKeyCode(const QKeyEvent& event) {
    const int key = event.key();
    // Each run is mapped by its offset from the first key: C gives 65 + 2 = 67, 5 gives 48 + 5 =
    // 53 and F5 gives 112 + 4 = 116.
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return 65 + (key - Qt::Key_A);
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return 48 + (key - Qt::Key_0);
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return VK_F1 + (key - Qt::Key_F1);
    switch (key) {
        case Qt::Key_Backspace:
            return VK_BACK;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return VK_RETURN;
        case Qt::Key_Shift:
            return VK_SHIFT;
        case Qt::Key_Control:
            return VK_CONTROL;
        case Qt::Key_Alt:
        case Qt::Key_AltGr:
            return VK_MENU;
        case Qt::Key_Escape:
            return VK_ESCAPE;
        case Qt::Key_Space:
            return VK_SPACE;
        case Qt::Key_PageUp:
            return VK_PRIOR;
        case Qt::Key_PageDown:
            return VK_NEXT;
        case Qt::Key_End:
            return VK_END;
        case Qt::Key_Home:
            return VK_HOME;
        case Qt::Key_Left:
            return VK_LEFT;
        case Qt::Key_Up:
            return VK_UP;
        case Qt::Key_Right:
            return VK_RIGHT;
        case Qt::Key_Down:
            return VK_DOWN;
        case Qt::Key_Insert:
            return VK_INSERT;
        case Qt::Key_Delete:
            return VK_DELETE;
        default:
            return VK_OTHER;
    }
}

void SplitKeys(QWidget* widget, KeyDownHandler keyDown, KeyPressHandler keyPress) {
    // A second call for the same widget adds a second filter; the later one runs first and, by
    // swallowing a key, hides it from the earlier.
    widget->installEventFilter(new KeySplitter(widget, std::move(keyDown), std::move(keyPress)));
}

void GiveShortcutsPriority(QWidget* window, const QList<QKeySequence>& shortcuts) {
    // A filter on the window itself would miss the events sent to its child widgets.
    QCoreApplication::instance()->installEventFilter(new ShortcutPriority(window, shortcuts));
}

}  // namespace platform
