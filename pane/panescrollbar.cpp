#include "pane/panescrollbar.h"

#include <QGuiApplication>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QStyle>
#include <QStyleOptionSlider>
#include <algorithm>

namespace pane {

void PaneScrollBar::Set(int maximum, int pageStep, int singleStep, int value) {
    if (minimum() == 0 && this->maximum() == maximum && this->pageStep() == pageStep &&
        this->singleStep() == singleStep && this->value() == value)
        return;
    // In between, the range may have grown while the value has not: the handle would seem to
    // move and come back.
    setting_ = true;
    setRange(0, maximum);
    setPageStep(pageStep);
    setSingleStep(singleStep);
    setValue(value);
    setting_ = false;
    if (!painted_)
        return update();
    const Look now = CurrentLook();
    if (*painted_ == now)
        return;
    // Only the handle moved: the rest of the bar is drawn as it was, so only where the handle was
    // and is now is painted again (with a pixel around it for the style's edges).
    if (painted_->atMinimum == now.atMinimum && painted_->atMaximum == now.atMaximum &&
        !painted_->handle.isEmpty() && !now.handle.isEmpty())
        update(painted_->handle.united(now.handle).adjusted(-1, -1, 1, 1));
    else
        update();
}

void PaneScrollBar::sliderChange(SliderChange change) {
    if (setting_)
        return;
    if (!painted_ || *painted_ != CurrentLook())
        QScrollBar::sliderChange(change);
}

// Qt's raster engine hands a fill of more than about a hundred rows to the threads of its pool, a
// band each, and waits for them: a bar as tall as the pane would wake those threads and the main
// thread again for every paint, and a trickle of data moves the handle by a pixel often. Drawn in
// bands lower than that, each into an image of its own (the style sets clips of its own, so a clip
// would not hold it to the band) that is then copied to the bar, every fill stays on the main
// thread. While the pointer is over the bar or a button is down, the bar shows what is under it and
// paints as it always does: that is while the user works it, not while data comes.
void PaneScrollBar::paintEvent(QPaintEvent* event) {
    painted_ = CurrentLook();
    const QRect dirty = event->rect();
    const bool vertical = orientation() == Qt::Vertical;
    const int length = vertical ? dirty.height() : dirty.width();
    if (underMouse() || QGuiApplication::mouseButtons() != Qt::NoButton) {
        QScrollBar::paintEvent(event);
        return;
    }
    QStyleOptionSlider option;
    initStyleOption(&option);
    option.subControls = QStyle::SC_All;
    const qreal ratio = devicePixelRatioF();
    QPainter painter(this);
    for (int from = 0; from < length; from += kBand) {
        const int size = std::min(kBand, length - from);
        const QRect band = vertical ? QRect(dirty.left(), dirty.top() + from, dirty.width(), size)
                                    : QRect(dirty.left() + from, dirty.top(), size, dirty.height());
        painter.drawImage(band.topLeft(), KeptBand(option, band, ratio));
    }
}

// A trickle at the end of a wrapped pane moves the handle back and forth between two places as
// the last row fills and the view follows it: the bands of the last few looks are kept, each with
// all that the style draws from.
QImage PaneScrollBar::KeptBand(const QStyleOptionSlider& option, QRect band, qreal ratio) {
    const BandKey key{*painted_,
                      band,
                      option.rect,
                      option.state,
                      option.activeSubControls,
                      option.direction,
                      palette().cacheKey(),
                      style(),
                      ratio};
    for (auto kept = kept_.begin(); kept != kept_.end(); ++kept) {
        if (kept->first == key) {
            if (kept != kept_.begin())
                std::rotate(kept_.begin(), kept, kept + 1);
            return kept_.front().second;
        }
    }
    kept_.emplace_front(key, Band(option, band, ratio));
    if (kept_.size() > kKeptBands)
        kept_.pop_back();
    return kept_.front().second;
}

// What the style draws of the bar within the band, on transparent ground.
QImage PaneScrollBar::Band(const QStyleOptionSlider& option, QRect band, qreal ratio) const {
    QImage image(band.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.translate(-band.topLeft());
    style()->drawComplexControl(QStyle::CC_ScrollBar, &option, &painter, this);
    return image;
}

void PaneScrollBar::resizeEvent(QResizeEvent* event) {
    QScrollBar::resizeEvent(event);
    NoteWhetherOpaque();
}

void PaneScrollBar::changeEvent(QEvent* event) {
    QScrollBar::changeEvent(event);
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::PaletteChange)
        NoteWhetherOpaque();
}

// A bar that the style covers with opaque pixels from edge to edge is opaque to Qt: a paint of it
// then paints nothing of the window, the pane's frame and the bar's container beneath it, which
// would be covered anyway. Found by drawing the bar as it is, at both ends.
void PaneScrollBar::NoteWhetherOpaque() {
    if (size().isEmpty())
        return;
    QStyleOptionSlider option;
    initStyleOption(&option);
    option.subControls = QStyle::SC_All;
    const bool vertical = orientation() == Qt::Vertical;
    const int length = vertical ? height() : width();
    auto covers = [&](int value) {
        option.sliderPosition = option.sliderValue = value;
        for (int from = 0; from < length; from += kBand) {
            const int size = std::min(kBand, length - from);
            const QImage image = Band(
                option, vertical ? QRect(0, from, width(), size) : QRect(from, 0, size, height()),
                devicePixelRatioF());
            for (int y = 0; y < image.height(); ++y) {
                const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
                for (int x = 0; x < image.width(); ++x)
                    if (qAlpha(line[x]) != 255)
                        return false;
            }
        }
        return true;
    };
    setAttribute(Qt::WA_OpaquePaintEvent, covers(minimum()) && covers(maximum()));
}

PaneScrollBar::Look PaneScrollBar::CurrentLook() const {
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect handle =
        style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
    if (!EndsLookDifferent())
        return {handle, false, false};
    return {handle, value() == minimum(), value() == maximum()};
}

// Whether the style draws a bar at either end otherwise than one step short of it, with the
// handle in the same place (some styles dim the arrow that can go no further). Found once per
// style, by drawing both.
bool PaneScrollBar::EndsLookDifferent() const {
    if (probedStyle_ == style())
        return endsLookDifferent_;
    probedStyle_ = style();
    QStyleOptionSlider option;
    initStyleOption(&option);
    option.rect =
        QRect(QPoint(0, 0), orientation() == Qt::Vertical ? QSize(16, 200) : QSize(200, 16));
    option.minimum = 0;
    option.maximum = 1 << 20;
    option.pageStep = 1;
    auto draw = [&](int value) {
        option.sliderPosition = option.sliderValue = value;
        QImage image(option.rect.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        style()->drawComplexControl(QStyle::CC_ScrollBar, &option, &painter, this);
        return image;
    };
    endsLookDifferent_ = draw(0) != draw(1) || draw(option.maximum) != draw(option.maximum - 1);
    return endsLookDifferent_;
}

}  // namespace pane
