#pragma once

#include <QWidget>
#include <functional>

#include "pane/bytestore.h"

namespace pane {

class TextPane;

// A column left of a pane's text area that shows a label beside the first row of each line (its
// arrival time). It is no part of the text: it takes no focus and no selection, and the pane's text
// area wraps at its own, narrower width while the gutter is shown.
class Gutter : public QWidget {
public:
    // The label of a line; empty for none.
    using Labeller = std::function<QString(ByteStore::Offset line)>;

    explicit Gutter(TextPane* pane);

    void SetLabeller(Labeller labeller);
    // Shows the gutter, wide enough for the given number of cells, or hides it (0).
    void SetCells(int cells);
    int Cells() const { return cells_; }

    // The labels shown, one per row in view, empty where a row continues a line.
    QStringList VisibleLabels() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    // A click in the gutter selects nothing.
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Place();

    TextPane* pane_;
    Labeller labeller_;
    int cells_ = 0;
};

}  // namespace pane
