/*
 * Paints a face from vector shapes onto a transparent square image, which SmileyIcon wraps at the
 * default size.
 */
#include "platform/smiley.h"

#include <QPainter>
#include <QPainterPath>

namespace platform {

QImage SmileyImage(int size) {
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Pen widths scale too: at size 64 the 1.5 outline is 3 pixels wide.
    painter.scale(size / 32.0, size / 32.0);
    painter.setPen(QPen(Qt::black, 1.5));
    painter.setBrush(QColor(255, 255, 0));
    painter.drawEllipse(QRectF(1.5, 1.5, 29, 29));
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    painter.drawEllipse(QRectF(9.5, 9, 4, 6));
    painter.drawEllipse(QRectF(18.5, 9, 4, 6));
    painter.drawPolygon(QPolygonF({QPointF(16, 14), QPointF(14.5, 19), QPointF(17.5, 19)}));
    QPainterPath mouth;
    mouth.moveTo(8.5, 20);
    // The curve goes only halfway towards its control point, so the mouth's lowest point is at y
    // 24.75.
    mouth.quadTo(16, 29.5, 23.5, 20);
    painter.setPen(QPen(QColor(255, 0, 0), 2.2, Qt::SolidLine, Qt::RoundCap));
    // Otherwise the black brush would fill the open curve.
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(mouth);
    return image;
}

QIcon SmileyIcon() {
    return QIcon(QPixmap::fromImage(SmileyImage()));
}

}  // namespace platform
