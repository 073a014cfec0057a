/*
 * Lays out a widget's direct children as strips along its edges. A child's alignment is kept on
 * the child as a dynamic property, and each setter changes one control, then lays out its parent
 * again. The order within a side is read from the children's current positions, which the layout
 * rewrites, so it carries over to the next pass.
 */
#include "platform/align.h"

#include <QVariant>
#include <QWidget>
#include <algorithm>
#include <vector>

namespace platform {
namespace {

constexpr char kAlignProperty[] = "comtermAlign";

void Realign(QWidget* control) {
    if (control->parentWidget())
        AlignChildren(control->parentWidget(), control);
}

}  // namespace

Align AlignOf(const QWidget* control) {
    // A control never given the property yields an invalid QVariant, whose toInt() is 0, so it
    // reads as Align::None.
    return static_cast<Align>(control->property(kAlignProperty).toInt());
}

void SetAlign(QWidget* control, Align align) {
    control->setProperty(kAlignProperty, static_cast<int>(align));
    Realign(control);
}

void SetWidth(QWidget* control, int width) {
    control->resize(width, control->height());
    Realign(control);
}

void SetHeight(QWidget* control, int height) {
    control->resize(control->width(), height);
    Realign(control);
}

void AlignChildren(QWidget* parent, const QWidget* beingAligned) {
    std::vector<QWidget*> top, left, right;
    for (QObject* child : parent->children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        // A child that is a window of its own, such as a dialog, is not positioned inside the
        // parent.
        if (!widget || widget->isWindow())
            continue;
        switch (AlignOf(widget)) {
            case Align::Top:
                top.push_back(widget);
                break;
            case Align::Left:
                left.push_back(widget);
                break;
            case Align::Right:
                right.push_back(widget);
                break;
            case Align::None:
                break;
        }
    }
    std::stable_sort(top.begin(), top.end(), [beingAligned](QWidget* a, QWidget* b) {
        if (a->y() != b->y())
            return a->y() < b->y();
        return a == beingAligned && b != beingAligned;
    });

    const int width = parent->width();
    const int height = parent->height();
    int y = 0;
    for (QWidget* widget : top) {
        widget->setGeometry(0, y, width, widget->height());
        y += widget->height();
    }
    // Top strips of 70 and 50 in a height of 100 leave 0 here, not -20.
    const int restHeight = std::max(0, height - y);
    int x = 0;
    std::stable_sort(left.begin(), left.end(),
                     [](QWidget* a, QWidget* b) { return a->x() < b->x(); });
    for (QWidget* widget : left) {
        widget->setGeometry(x, y, widget->width(), restHeight);
        x += widget->width();
    }
    int rightEdge = width;
    // The rightmost goes first: in a width of 300, controls 50 and 40 wide land at 250 and 210.
    std::stable_sort(right.begin(), right.end(),
                     [](QWidget* a, QWidget* b) { return a->x() > b->x(); });
    for (QWidget* widget : right) {
        rightEdge -= widget->width();
        widget->setGeometry(rightEdge, y, widget->width(), restHeight);
    }
}

}  // namespace platform
