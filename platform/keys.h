#pragma once

#include <QKeySequence>
#include <QList>
#include <functional>

class QKeyEvent;
class QObject;
class QWidget;

namespace platform {

// Key codes as the handlers know them.
enum KeyCode : int {
    VK_BACK = 8,
    VK_RETURN = 13,
    VK_SHIFT = 16,
    VK_CONTROL = 17,
    VK_MENU = 18,
    VK_ESCAPE = 27,
    VK_SPACE = 32,
    VK_PRIOR = 33,
    VK_NEXT = 34,
    VK_END = 35,
    VK_HOME = 36,
    VK_LEFT = 37,
    VK_UP = 38,
    VK_RIGHT = 39,
    VK_DOWN = 40,
    VK_INSERT = 45,
    VK_DELETE = 46,
    VK_F1 = 112,
    // Any key without a code of its own (punctuation, for one): never 0, 13 or 33 to 40, so a
    // typed "!" or "&" is never taken for Page Up or Up.
    VK_OTHER = 255,
};

// The code of a Qt key event: letters 65-90 whatever the case or modifiers, digits 48-57, F1 112
// and on, the named keys above.
int VirtualKeyCode(const QKeyEvent& event);

// A key-down handler gets the code by reference; setting it to 0 swallows the key.
using KeyDownHandler = std::function<void(int& key)>;
// A character handler gets the typed character by reference; setting it to 0 swallows it.
using KeyPressHandler = std::function<void(char32_t& key)>;

// Splits every key event of the widget into a key-down call and then, when the key produces a
// character, a character call (also when the key-down was swallowed). The widget's own handling
// sees the event only when neither half was swallowed. Tab and Backtab pass untouched: they move
// the focus. Either handler may be empty.
void SplitKeys(QWidget* widget, KeyDownHandler keyDown, KeyPressHandler keyPress);

// Makes the given menu shortcuts of a window act wherever the focus is in it, before an edit field
// takes the key for itself (Ctrl+A selecting its text, Ctrl+H deleting a character). Other windows,
// dialogs among them, keep those keys for their fields.
void GiveShortcutsPriority(QWidget* window, const QList<QKeySequence>& shortcuts);

}  // namespace platform
