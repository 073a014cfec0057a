#pragma once

class QWidget;

namespace platform {

// Alignment of a window's direct children: top-aligned controls are stacked downward from the top
// edge in the order of their current top edges, each over the full width with its own height; in
// the rectangle left below them the left-aligned control takes the left side and the right-aligned
// control the right side, over the full height, each keeping its own width.
enum class Align { None, Top, Left, Right };

Align AlignOf(const QWidget* control);

// Gives the control an alignment and aligns its parent's children again. Of controls whose top
// edges are equal, the one being aligned goes first.
void SetAlign(QWidget* control, Align align);

// Changes a control's width or height and aligns its parent's children again.
void SetWidth(QWidget* control, int width);
void SetHeight(QWidget* control, int height);

// Aligns the children of the parent; run whenever the parent changes size.
void AlignChildren(QWidget* parent, const QWidget* beingAligned = nullptr);

}  // namespace platform
