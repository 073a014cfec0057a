#pragma once

#include <QWidget>

// The four input lines of the open port as small lamps, each with its name: CTS, DSR, DCD, RI.
// A lit lamp is a line the device drives high.
class ModemLamps : public QWidget {
    Q_OBJECT
public:
    explicit ModemLamps(QWidget* parent = nullptr);

    // The lines (platform::kLineCts and so on) that are lit.
    void SetLit(int lines);
    int Lit() const { return lit_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int lit_ = 0;
};
