#pragma once

class QAbstractButton;
class QWidget;

namespace platform {

// A focused button clicks on Enter and keypad Enter as it does on Space, as users of desktop
// dialogs expect.
void ClickOnEnter(QAbstractButton* button);

// When the control is disabled while it has the focus, the focus goes to the heir (once the heir
// is enabled) instead of the next control in the tab order.
void PassFocusWhenDisabled(QWidget* control, QWidget* heir);

}  // namespace platform
