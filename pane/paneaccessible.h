#pragma once

class QAccessibleEvent;

namespace pane {

class TextPane;

// Makes the pane readable by screen readers: what it is, its visible text, the caret and the
// selection, and the text as it arrives, reported at most a few times a second during a flood.
void MakeAccessible(TextPane* pane);

// Where the panes' events go: the accessibility layer. Without a screen reader (and offscreen)
// Qt drops events before any handler sees them, so tests read them here.
using AccessibilityReporter = void (*)(QAccessibleEvent* event);
AccessibilityReporter SetAccessibilityReporter(AccessibilityReporter reporter);

}  // namespace pane
