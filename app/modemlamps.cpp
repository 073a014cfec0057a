/*
 * Shows the modem input lines CTS, DSR, DCD and RI as a row of named lamps; SetLit stores their
 * state and requests a repaint, while sizeHint and paintEvent walk one table with the same
 * spacings, so a change to either must be matched in the other.
 */
#include "app/modemlamps.h"

#include <QPainter>

#include "platform/modemlines.h"

namespace {

struct Lamp {
    // A bit mask, tested against lit_ with &.
    int line;
    const char* name;
};
constexpr Lamp kLamps[] = {{platform::kLineCts, "CTS"},
                           {platform::kLineDsr, "DSR"},
                           {platform::kLineDcd, "DCD"},
                           {platform::kLineRi, "RI"}};
constexpr int kDiameter = 7;
constexpr int kGap = 3;      // between a lamp and its name
constexpr int kSpacing = 6;  // between one name and the next lamp

}  // namespace

ModemLamps::ModemLamps(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ModemLamps"));
    // Fills the tooltip with every lamp "off" before any state is reported.
    SetLit(0);
}

void ModemLamps::SetLit(int lines) {
    // Bits outside the input lines are dropped here, so callers may pass a wider mask.
    lit_ = lines & platform::kInputLines;
    QStringList states;
    for (const Lamp& lamp : kLamps)
        states << QStringLiteral("%1 %2").arg(
            QLatin1String(lamp.name),
            lit_ & lamp.line ? QStringLiteral("on") : QStringLiteral("off"));
    setToolTip(states.join(QStringLiteral(", ")));
    setAccessibleName(toolTip());
    update();
}

QSize ModemLamps::sizeHint() const {
    int width = 0;
    for (const Lamp& lamp : kLamps)
        width += kDiameter + kGap + fontMetrics().horizontalAdvance(QLatin1String(lamp.name));
    // Four lamps have three spaces between them, adding 3 * 6 = 18 pixels.
    width += kSpacing * (int(std::size(kLamps)) - 1);
    return {width, std::max(fontMetrics().height(), kDiameter)};
}

void ModemLamps::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    int x = 0;
    // Centres the lamp: a height of 15 gives (15 - 7) / 2 = 4.
    const int top = (height() - kDiameter) / 2;
    for (const Lamp& lamp : kLamps) {
        const bool lit = lit_ & lamp.line;
        painter.setPen(palette().color(QPalette::WindowText));
        painter.setBrush(lit ? QColor(40, 200, 60) : palette().color(QPalette::Mid));
        painter.drawEllipse(QRect(x, top, kDiameter, kDiameter));
        x += kDiameter + kGap;
        const QString name = QLatin1String(lamp.name);
        const int width = fontMetrics().horizontalAdvance(name);
        painter.drawText(QRect(x, 0, width, height()), Qt::AlignVCenter | Qt::AlignLeft, name);
        x += width + kSpacing;
    }
}
