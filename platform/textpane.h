#pragma once

#include <QAbstractScrollArea>

namespace platform {

// A read-only pane of text that the program appends to. The user cannot type into it, but it
// takes the focus, so that keys typed there can be handed on and the navigation keys scroll it.
class TextPane : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit TextPane(QWidget* parent = nullptr);

    // Whether long lines wrap at the pane's width or run on to the right.
    bool WordWrap() const { return wordWrap_; }
    void SetWordWrap(bool wrap) { wordWrap_ = wrap; }

private:
    bool wordWrap_ = false;
};

}  // namespace platform
