#pragma once

namespace pane {

class TextPane;

// Makes the pane readable by screen readers: what it is, its visible text, the caret and the
// selection, and the text as it arrives, reported at most a few times a second during a flood.
void MakeAccessible(TextPane* pane);

}  // namespace pane
