#include "app/plotwindow.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QSaveFile>
#include <QShortcut>
#include <QSpinBox>
#include <QSvgGenerator>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/savedialog.h"
#include "session/poller.h"

namespace {

constexpr int kRefreshMs = 50;  // at most twenty redraws a second, however fast lines come
constexpr int kLegendMs = 250;  // the legend's figures at most four times a second
constexpr int kBehindMs = 250;  // the drawing while older lines are still being read
// The time units a column from which following moves by whole columns (and the step of all the
// samples shown grows by 64ths).
constexpr std::int64_t kWholeColumns = 64;
// The columns of the next step summed up ahead a frame: a part of the width, at least a few.
constexpr int kPreparedParts = 4;
constexpr int kLeastPrepared = 64;
constexpr int kLeftMargin = 64, kBottomMargin = 22, kTopMargin = 8, kRightMargin = 10;

// Mid-light colours of distinct hues, readable on a dark base and on a light one alike; after
// them, the same hues dashed.
const QColor kPalette[] = {QColor(0xE0, 0x4F, 0x3C), QColor(0x2E, 0x93, 0xD9),
                           QColor(0x3A, 0xA8, 0x55), QColor(0xD8, 0x8A, 0x12),
                           QColor(0x9B, 0x6B, 0xD8), QColor(0x19, 0xA5, 0x9E),
                           QColor(0xD4, 0x54, 0x9A), QColor(0x8E, 0x8E, 0x30)};
constexpr int kColours = int(std::size(kPalette));

// A step of 1, 2 or 5 times a power of ten that cuts the span into about that many parts.
double NiceStep(double span, int parts) {
    if (!(span > 0) || parts <= 0)
        return 1;
    const double raw = span / parts;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double factor : {1.0, 2.0, 5.0})
        if (raw <= factor * power)
            return factor * power;
    return 10 * power;
}

QString Number(double value) {
    return QString::number(value, 'g', 6);
}

}  // namespace

PlotView::PlotView(const session::SampleStore& store, QWidget* parent)
    : QWidget(parent), store_(store) {
    setObjectName(QStringLiteral("PlotView"));
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setMinimumSize(240, 160);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void PlotView::SetTimeAxis(TimeAxis axis, std::int64_t origin) {
    axis_ = axis;
    origin_ = axis == TimeAxis::SampleCount ? 0 : origin;
    span_ = 0;
    Follow();
}

void PlotView::SetSpan(std::int64_t span) {
    span_ = std::max<std::int64_t>(span, 0);
    Refresh();
}

void PlotView::Follow() {
    const bool was = following_;
    following_ = true;
    Refresh();
    if (!was)
        emit FollowingChanged(true);
}

void PlotView::StopFollowing() {
    if (!following_)
        return;
    following_ = false;
    emit FollowingChanged(false);
}

void PlotView::ShowTimes(std::int64_t from, std::int64_t to) {
    StopFollowing();
    from_ = from;
    to_ = std::max(to, from + 2);
    span_ = to_ - from_;
    update();
}

void PlotView::SetValueRange(bool automatic, double low, double high) {
    automatic_ = automatic;
    fixedLow_ = std::min(low, high);
    fixedHigh_ = std::max(low, high);
    if (fixedHigh_ == fixedLow_)
        fixedHigh_ = fixedLow_ + 1;
    update();
}

void PlotView::SetChannelShown(int channel, bool shown) {
    if (channel >= hidden_.size())
        hidden_.resize(channel + 1, false);
    hidden_[channel] = !shown;
    update();
}

bool PlotView::ChannelShown(int channel) const {
    return channel >= hidden_.size() || !hidden_[channel];
}

QColor PlotView::ChannelColor(int channel) {
    return kPalette[channel % kColours];
}

QRect PlotView::AreaIn(const QRect& rect) const {
    return rect.adjusted(kLeftMargin, kTopMargin, -kRightMargin, -kBottomMargin);
}

QRect PlotView::PlotArea() const {
    return AreaIn(rect());
}

void PlotView::Refresh() {
    if (following_) {
        const int columns = std::max(PlotArea().width(), 1);
        if (store_.Empty()) {
            to_ = 1;
            from_ = 0;
        } else if (const std::int64_t step = FollowingStep(columns); step > 0) {
            // Whole time units a column, counted from the first sample: what is drawn keeps its
            // columns as the view moves on, and only the newest columns are summed up again.
            const std::int64_t first = store_.FirstTime(), last = store_.LastTime();
            const std::int64_t column = span_ > 0 ? (last - first) / step - columns + 1 : 0;
            from_ = first + column * step;
            to_ = from_ + step * columns;
        } else {
            to_ = store_.LastTime() + 1;
            from_ = span_ > 0 ? to_ - span_ : store_.FirstTime();
        }
        to_ = std::max(to_, from_ + 2);
    }
    update();
}

std::int64_t PlotView::FollowingStep(int columns) const {
    const std::int64_t wanted = span_ > 0 ? span_ : store_.LastTime() + 1 - store_.FirstTime();
    if (wanted < kWholeColumns * columns)
        return 0;
    const std::int64_t step = (wanted + columns - 1) / columns;
    if (span_ > 0)
        return step;
    // All of them: a step of at most seven significant bits, so that the columns stay while the
    // samples grow by a 64th of them, and the newest is in the last 64th of the width.
    int shift = 0;
    while ((step >> shift) >= 128)
        ++shift;
    return ((step + (std::int64_t(1) << shift) - 1) >> shift) << shift;
}

void PlotView::PrepareNextStep(int columns, std::int64_t step) {
    // Following all samples, the step grows to the next one of seven significant bits once the
    // samples pass the width at this one; then every column changes. Its columns are summed up
    // a part of the width each frame before, so that the frame it comes in draws, but sums up
    // only the newest columns.
    if (!following_ || span_ > 0 || step <= 0 || step != FollowingStep(columns))
        return;
    int shift = 0;
    while ((step >> shift) >= 128)
        ++shift;
    const std::int64_t next = step + (std::int64_t(1) << shift);
    const int most = std::max(kLeastPrepared, columns / kPreparedParts);
    for (int channel = 0; channel < store_.ChannelCount(); ++channel)
        if (ChannelShown(channel))
            nextCaches_[channel].Prepare(store_, channel, store_.FirstTime(), next, columns, most);
}

QString PlotView::TimeText(std::int64_t time) const {
    if (axis_ == TimeAxis::SampleCount)
        return QString::number(time);
    const std::int64_t micros = time - origin_;
    const std::int64_t magnitude = micros < 0 ? -micros : micros;
    return QStringLiteral("%1%2.%3")
        .arg(micros < 0 ? QStringLiteral("-") : QString())
        .arg(magnitude / 1000000)
        .arg(magnitude % 1000000, 6, 10, QLatin1Char('0'));
}

std::int64_t PlotView::TimeAtX(int x) const {
    const QRect area = PlotArea();
    const double part = double(x - area.left()) / std::max(area.width(), 1);
    return from_ + std::int64_t(std::floor(part * double(to_ - from_)));
}

void PlotView::UpdateValueRange(const QRect& area) {
    if (!automatic_) {
        low_ = fixedLow_;
        high_ = fixedHigh_;
        return;
    }
    bool any = false;
    double low = 0, high = 0;
    for (int channel = 0; channel < store_.ChannelCount(); ++channel) {
        if (!ChannelShown(channel))
            continue;
        // The samples shown and the one on each side, which the line reaches to.
        std::size_t begin = store_.LowerBound(channel, from_);
        std::size_t end = store_.LowerBound(channel, to_);
        begin -= begin > 0 ? 1 : 0;
        end += end < store_.SampleCount(channel) ? 1 : 0;
        const session::SampleStore::Column range = store_.Range(channel, begin, end);
        if (range.count == 0)
            continue;
        low = any ? std::min(low, range.min) : range.min;
        high = any ? std::max(high, range.max) : range.max;
        any = true;
    }
    Q_UNUSED(area);
    if (!any) {
        low_ = 0;
        high_ = 1;
        return;
    }
    const double pad = high > low ? (high - low) * 0.05 : std::max(std::abs(low) * 0.1, 1.0);
    low_ = low - pad;
    high_ = high + pad;
}

namespace {

// A trace of one channel drawn straight into an image of the plot area: runs of pixels down a
// column, and lines between points, clipped to the image. Dashed: only the pixels of every first
// four of six along the diagonals, as a dashed pen would leave.
class Trace {
public:
    Trace(QImage& image, QRgb colour, bool dashed, int phase)
        : bits_(reinterpret_cast<QRgb*>(image.bits())),
          stride_(image.bytesPerLine() / int(sizeof(QRgb))),
          width_(image.width()),
          height_(image.height()),
          colour_(colour),
          dashed_(dashed),
          phase_(phase) {}

    // The pixels of column x from row y0 to row y1, both included, in either order.
    void Run(int x, double y0, double y1) {
        if (x < 0 || x >= width_)
            return;
        if (y0 > y1)
            std::swap(y0, y1);
        const int top = int(std::max(y0, 0.0)), bottom = int(std::min(y1, height_ - 1.0));
        QRgb* pixel = bits_ + std::ptrdiff_t(top) * stride_ + x;
        if (!dashed_) {
            for (int y = top; y <= bottom; ++y, pixel += stride_)
                *pixel = colour_;
            return;
        }
        // The dashes' place counted along, not divided out at each pixel: a column of a view of
        // many samples is often as high as the area.
        for (int y = top, dash = (x + top + phase_) % 6; y <= bottom;
             ++y, pixel += stride_, dash = dash == 5 ? 0 : dash + 1)
            if (dash < 4)
                *pixel = colour_;
    }

    // The line from one point to another, its ends included, as far as it is in the image.
    void Line(double x0, double y0, double x1, double y1) {
        // The part of it inside the image, by its parameter from 0 to 1.
        double low = 0, high = 1;
        const double dx = x1 - x0, dy = y1 - y0;
        const auto clip = [&](double p, double q) {
            if (p == 0)
                return q >= 0;
            const double r = q / p;
            if (p < 0)
                low = std::max(low, r);
            else
                high = std::min(high, r);
            return low <= high;
        };
        if (!clip(-dx, x0) || !clip(dx, width_ - 1 - x0) || !clip(-dy, y0) ||
            !clip(dy, height_ - 1 - y0))
            return;
        int ax = int(std::lround(x0 + low * dx)), ay = int(std::lround(y0 + low * dy));
        const int bx = int(std::lround(x0 + high * dx)), by = int(std::lround(y0 + high * dy));
        const int sx = ax < bx ? 1 : -1, sy = ay < by ? 1 : -1;
        const int ex = std::abs(bx - ax), ey = -std::abs(by - ay);
        for (int error = ex + ey;;) {
            if (ax >= 0 && ax < width_ && ay >= 0 && ay < height_ &&
                (!dashed_ || (ax + ay + phase_) % 6 < 4))
                bits_[std::ptrdiff_t(ay) * stride_ + ax] = colour_;
            if (ax == bx && ay == by)
                break;
            const int twice = 2 * error;
            if (twice >= ey) {
                error += ey;
                ax += sx;
            }
            if (twice <= ex) {
                error += ex;
                ay += sy;
            }
        }
    }

private:
    QRgb* bits_;
    int stride_, width_, height_;
    QRgb colour_;
    bool dashed_;
    int phase_;  // of the dashes, from the columns' times
};

std::int64_t FloorDivide(std::int64_t a, std::int64_t b) {
    return a / b - (a % b != 0 && (a < 0) != (b < 0));
}

// A colour over another at the alpha of the first, as one opaque colour.
QColor Over(const QColor& top, const QColor& base) {
    const double a = top.alphaF();
    return QColor::fromRgbF(float(top.redF() * a + base.redF() * (1 - a)),
                            float(top.greenF() * a + base.greenF() * (1 - a)),
                            float(top.blueF() * a + base.blueF() * (1 - a)));
}

}  // namespace

void PlotView::Draw(QPainter& painter, const QRect& rect) {
    const QPalette& colours = palette();
    const QColor base = colours.color(QPalette::Base);
    painter.fillRect(rect, base);
    const QRect area = AreaIn(rect);
    if (area.width() <= 0 || area.height() <= 1)
        return;
    UpdateValueRange(area);
    const double timeSpan = double(to_ - from_);
    const double valueSpan = high_ - low_;
    // Whole time units a column (following many samples), or 0.
    const std::int64_t step = (to_ - from_) % area.width() == 0 ? (to_ - from_) / area.width() : 0;
    // Rows and columns as reals, bounded far enough outside the area that any line to them
    // still leaves at the right place, and converts to an int.
    const double rowsPerValue = (area.height() - 1) / valueSpan;
    auto rowOf = [&](double value) {
        const double row = std::clamp((high_ - value) * rowsPerValue, -1e7, 1e7);
        return double(int(row + (row < 0 ? -0.5 : 0.5)));  // as std::round, inline
    };
    auto columnOf = [&](std::int64_t time) {
        return std::clamp(std::floor(double(time - from_) * area.width() / timeSpan), -1e7, 1e7);
    };

    // The grid and the axes' labels.
    const QColor text = colours.color(QPalette::Text);
    QColor grid = text;
    grid.setAlpha(40);
    painter.setFont(font());
    const QFontMetrics metrics(font());
    QList<int> gridRows, gridColumns;
    const double valueStep = NiceStep(valueSpan, std::max(2, area.height() / 40));
    for (double v = std::ceil(low_ / valueStep) * valueStep; v <= high_; v += valueStep) {
        const int y = int(rowOf(v));
        gridRows << y;
        painter.setPen(text);
        painter.drawText(QRect(rect.left(), area.top() + y - 10, kLeftMargin - 6, 20),
                         Qt::AlignRight | Qt::AlignVCenter,
                         Number(std::abs(v) < valueStep / 1e6 ? 0 : v));
    }
    const bool seconds = axis_ == PlotView::TimeAxis::SincePortOpened;
    const double scale = seconds ? 1e6 : 1;
    const double shownFrom = double(from_ - origin_) / scale, shownSpan = timeSpan / scale;
    const double timeStep = NiceStep(shownSpan, std::max(2, area.width() / 90));
    for (double tick = std::ceil(shownFrom / timeStep); tick * timeStep < shownFrom + shownSpan;
         ++tick) {
        const double t = tick * timeStep;
        // With whole time units a column, in whole numbers: a line stays in its column as the
        // view moves on.
        const int x = step > 0 ? int(FloorDivide(origin_ + std::llround(t * scale) - from_, step))
                               : int(std::floor((t - shownFrom) / shownSpan * area.width()));
        gridColumns << x;
        painter.setPen(text);
        painter.drawText(QRect(area.left() + x - 45, area.bottom() + 2, 90, kBottomMargin - 2),
                         Qt::AlignHCenter | Qt::AlignTop,
                         Number(std::abs(t) < timeStep / 1e6 ? 0 : t) +
                             (seconds ? QStringLiteral(" s") : QString()));
    }
    painter.setPen(text);
    painter.drawRect(area.adjusted(-1, -1, 0, 0));

    // On a raster device (the window, a PNG) the area is drawn as an image of its own, pixel by
    // pixel, and put in place at once; else (SVG) as lines.
    QPaintEngine* engine = painter.paintEngine();
    const bool raster = engine && engine->type() == QPaintEngine::Raster &&
                        painter.transform().type() <= QTransform::TxTranslate;
    if (int(caches_.size()) < store_.ChannelCount()) {
        caches_.resize(store_.ChannelCount());
        nextCaches_.resize(store_.ChannelCount());
    }
    // Columns of whole time units come from what was summed up for the frames before: for this
    // grid, or summed up ahead for it (the step that following all samples takes next).
    const auto summaryOf = [&](int channel) {
        if (step <= 0)
            return store_.Summary(channel, from_, to_, area.width());
        if (caches_[channel].Step() != step && nextCaches_[channel].Step() == step)
            std::swap(caches_[channel], nextCaches_[channel]);
        return caches_[channel].Summary(store_, channel, from_, step, area.width());
    };
    if (raster) {
        DrawLayer(area, step, gridRows, gridColumns, Over(grid, base).rgb(), base.rgb(), summaryOf,
                  rowOf, columnOf);
        painter.drawImage(area.topLeft(), layer_);
        PrepareNextStep(area.width(), step);
    } else {
        painter.save();
        painter.setClipRect(area);
        painter.setPen(grid);
        for (int y : gridRows)
            painter.drawLine(area.left(), area.top() + y, area.right(), area.top() + y);
        for (int x : gridColumns)
            painter.drawLine(area.left() + x, area.top(), area.left() + x, area.bottom());
        // The channels, one column of the summary per pixel: the line comes into a column at its
        // first value, spans its least to its greatest, and leaves at its last.
        QList<QLine> lines;
        const auto line = [&](double x0, double y0, double x1, double y1) {
            lines << QLine(area.left() + int(x0), area.top() + int(y0), area.left() + int(x1),
                           area.top() + int(y1));
        };
        for (int channel = 0; channel < store_.ChannelCount(); ++channel) {
            if (!ChannelShown(channel))
                continue;
            const QList<session::SampleStore::Column> summary = summaryOf(channel);
            lines.clear();
            bool have = false;
            double lastX = 0, lastY = 0;
            const std::size_t begin = store_.LowerBound(channel, from_);
            if (begin > 0) {
                const auto& before = store_.At(channel, begin - 1);
                lastX = columnOf(before.time);
                lastY = rowOf(before.value);
                have = true;
            }
            for (int x = 0; x < summary.size(); ++x) {
                const session::SampleStore::Column& column = summary[x];
                if (column.count == 0)
                    continue;
                if (have)
                    line(lastX, lastY, x, rowOf(column.first));
                line(x, rowOf(column.max), x, rowOf(column.min));
                lastX = x;
                lastY = rowOf(column.last);
                have = true;
            }
            const std::size_t end = store_.LowerBound(channel, to_);
            if (have && end < store_.SampleCount(channel)) {
                const auto& after = store_.At(channel, end);
                line(lastX, lastY, columnOf(after.time), rowOf(after.value));
            }
            QPen pen(ChannelColor(channel), 1);
            if (channel >= kColours)
                pen.setStyle(Qt::DashLine);
            painter.setPen(pen);
            painter.drawLines(lines);
        }
        painter.restore();
    }

    // The pointer's time and the values there.
    if (cursorX_ >= area.left() && cursorX_ <= area.right()) {
        QPen pen(text, 1, Qt::DotLine);
        painter.setPen(pen);
        painter.drawLine(cursorX_, area.top(), cursorX_, area.bottom());
        const std::int64_t time = TimeAtX(cursorX_);
        QStringList labels{TimeText(time) + (seconds ? QStringLiteral(" s") : QString())};
        QList<QColor> labelColours{text};
        const QStringList names = store_.ChannelNames();
        for (int channel = 0; channel < store_.ChannelCount(); ++channel) {
            session::SampleStore::Sample sample;
            if (!ChannelShown(channel) || !store_.ValueAt(channel, time, &sample))
                continue;
            labels << names[channel] + QStringLiteral(": ") + Number(sample.value);
            labelColours << ChannelColor(channel);
        }
        int width = 0;
        for (const QString& label : labels)
            width = std::max(width, metrics.horizontalAdvance(label));
        const int lineHeight = metrics.height();
        QRect box(cursorX_ + 6, area.top() + 4, width + 8, lineHeight * int(labels.size()) + 4);
        if (box.right() > area.right())
            box.moveRight(cursorX_ - 6);
        QColor back = colours.color(QPalette::Base);
        back.setAlpha(220);
        painter.fillRect(box, back);
        for (int i = 0; i < labels.size(); ++i) {
            painter.setPen(labelColours[i]);
            painter.drawText(box.left() + 4, box.top() + 2 + metrics.ascent() + i * lineHeight,
                             labels[i]);
        }
    }
}

void PlotView::DrawLayer(const QRect& area, std::int64_t step, const QList<int>& gridRows,
                         const QList<int>& gridColumns, QRgb gridColour, QRgb base,
                         const std::function<QList<session::SampleStore::Column>(int)>& summaryOf,
                         const std::function<double(double)>& rowOf,
                         const std::function<double(std::int64_t)>& columnOf) {
    const int width = area.width(), height = area.height();
    if (layer_.size() != area.size()) {
        layer_ = QImage(area.size(), QImage::Format_RGB32);
        layerKey_ = {};
    }
    LayerKey key{store_.Generation(),
                 store_.ChannelCount(),
                 step,
                 low_,
                 high_,
                 hidden_,
                 base,
                 gridColour,
                 width,
                 height};
    // Whole time units a column: the dashes keep their places with the columns' times.
    const int phase = step > 0 ? int(((from_ / step) % 6 + 6) % 6) : 0;
    for (int attempt = 0; attempt < 2; ++attempt) {
        // The columns before start are the last frame's, moved left with the view: columns
        // that no new sample changed. The channels that got samples are drawn anew from the
        // column of their last sample before.
        int start = 0;
        const std::int64_t moved = step > 0 ? from_ - layerFrom_ : -1;
        if (attempt == 0 && step > 0 && key == layerKey_ && moved >= 0 && moved % step == 0 &&
            moved / step < width) {
            const int shift = int(moved / step);
            start = width - shift;
            for (int channel = 0; channel < store_.ChannelCount(); ++channel)
                if (ChannelShown(channel) && store_.SampleCount(channel) != layerCounts_[channel])
                    start = std::min(start, layerLast_[channel] - shift);
            start = std::max(start, 0);
            if (start > 0 && shift > 0)
                for (int y = 0; y < height; ++y) {
                    auto* row = reinterpret_cast<QRgb*>(layer_.scanLine(y));
                    std::memmove(row, row + shift, sizeof(QRgb) * std::size_t(width - shift));
                }
        }
        // The columns from start: the grid, then each channel.
        for (int y = 0; y < height; ++y) {
            auto* row = reinterpret_cast<QRgb*>(layer_.scanLine(y));
            std::fill(row + start, row + width, base);
        }
        for (int y : gridRows)
            if (y >= 0 && y < height) {
                auto* row = reinterpret_cast<QRgb*>(layer_.scanLine(y));
                std::fill(row + start, row + width, gridColour);
            }
        Trace gridLines(layer_, gridColour, false, 0);
        for (int x : gridColumns)
            if (x >= start)
                gridLines.Run(x, 0, height - 1);
        layerCounts_.assign(store_.ChannelCount(), 0);
        layerLast_.assign(store_.ChannelCount(), -1);
        bool whole = true;  // false: a line from before start was needed
        for (int channel = 0; channel < store_.ChannelCount() && whole; ++channel) {
            if (!ChannelShown(channel))
                continue;
            const QList<session::SampleStore::Column> summary = summaryOf(channel);
            layerCounts_[channel] = store_.SampleCount(channel);
            for (int x = width - 1; x >= 0; --x)
                if (summary[x].count > 0) {
                    layerLast_[channel] = x;
                    break;
                }
            if (start > 0) {
                // A line to a sample after the view, from before start, is not in the columns
                // kept: all are drawn again.
                if (store_.LowerBound(channel, to_) < store_.SampleCount(channel)) {
                    whole = false;
                    break;
                }
                if (layerLast_[channel] < start)
                    continue;
            }
            Trace trace(layer_, ChannelColor(channel).rgb(), channel >= kColours, phase);
            // The line comes into a column at its first value, spans its least to its
            // greatest, and leaves at its last; from the column before, the step down the
            // column is as good as the line.
            bool have = false;
            double lastX = 0, lastY = 0;
            if (start > 0) {
                if (summary[start - 1].count == 0) {
                    whole = false;
                    break;
                }
                have = true;
                lastX = start - 1;
                lastY = rowOf(summary[start - 1].last);
            } else if (const std::size_t begin = store_.LowerBound(channel, from_); begin > 0) {
                const auto& before = store_.At(channel, begin - 1);
                lastX = columnOf(before.time);
                lastY = rowOf(before.value);
                have = true;
            }
            for (int x = start; x < width; ++x) {
                const session::SampleStore::Column& column = summary[x];
                if (column.count == 0)
                    continue;
                const double top = rowOf(column.max), bottom = rowOf(column.min);
                if (have && lastX == x - 1) {
                    trace.Run(x, std::min(top, lastY), std::max(bottom, lastY));
                } else {
                    if (have)
                        trace.Line(lastX, lastY, x, rowOf(column.first));
                    trace.Run(x, top, bottom);
                }
                lastX = x;
                lastY = rowOf(column.last);
                have = true;
            }
            const std::size_t end = store_.LowerBound(channel, to_);
            if (have && end < store_.SampleCount(channel)) {
                const auto& after = store_.At(channel, end);
                trace.Line(lastX, lastY, columnOf(after.time), rowOf(after.value));
            }
        }
        if (whole || start == 0)
            break;
    }
    layerKey_ = key;
    layerFrom_ = from_;
}

void PlotView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    Draw(painter, rect());
}

void PlotView::wheelEvent(QWheelEvent* event) {
    const int steps = event->angleDelta().y();
    if (steps == 0)
        return;
    const double factor = std::pow(0.8, steps / 120.0);
    const std::int64_t anchor = TimeAtX(int(event->position().x()));
    const double span = std::clamp(double(to_ - from_) * factor, 2.0, 1e18);
    const double part = double(anchor - from_) / double(to_ - from_);
    const std::int64_t from = anchor - std::int64_t(part * span);
    ShowTimes(from, from + std::int64_t(span));
    event->accept();
}

void PlotView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        dragX_ = int(event->position().x());
        dragFrom_ = from_;
    }
}

void PlotView::mouseMoveEvent(QMouseEvent* event) {
    cursorX_ = int(event->position().x());
    if (dragX_ >= 0 && (event->buttons() & Qt::LeftButton)) {
        const std::int64_t span = to_ - from_;
        const double perPixel = double(span) / std::max(PlotArea().width(), 1);
        const std::int64_t from = dragFrom_ + std::int64_t((dragX_ - cursorX_) * perPixel);
        ShowTimes(from, from + span);
    }
    update();
}

void PlotView::mouseReleaseEvent(QMouseEvent*) {
    dragX_ = -1;
}

void PlotView::leaveEvent(QEvent*) {
    cursorX_ = -1;
    update();
}

void PlotView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_End) {
        Follow();
        return;
    }
    QWidget::keyPressEvent(event);
}

PlotWindow::PlotWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("PlotWindow"));
    setWindowTitle(QStringLiteral("Plot"));
    view_ = new PlotView(store_, this);

    pause_ = new QAction(QStringLiteral("Pause"), this);
    pause_->setCheckable(true);
    auto* pause = new QToolButton(this);
    pause->setDefaultAction(pause_);
    connect(pause_, &QAction::toggled, this, [this](bool paused) {
        if (!paused)
            Refresh();
    });
    auto* follow = new QToolButton(this);
    follow->setText(QStringLiteral("Follow"));
    follow->setToolTip(QStringLiteral("Follow the newest samples (End)"));
    connect(follow, &QToolButton::clicked, view_, &PlotView::Follow);
    connect(view_, &PlotView::FollowingChanged, follow,
            [follow](bool following) { follow->setEnabled(!following); });
    follow->setEnabled(false);
    auto* end = new QShortcut(QKeySequence(Qt::Key_End), this);
    connect(end, &QShortcut::activated, view_, &PlotView::Follow);

    axis_ = new QComboBox(this);
    axis_->addItems({QStringLiteral("Seconds since port opened"), QStringLiteral("Sample count")});
    connect(axis_, &QComboBox::activated, this,
            [this](int index) { Restart(PlotView::TimeAxis(index), origin_); });

    autoScale_ = new QCheckBox(QStringLiteral("Auto scale"), this);
    autoScale_->setChecked(true);
    low_ = new QDoubleSpinBox(this);
    high_ = new QDoubleSpinBox(this);
    for (QDoubleSpinBox* box : {low_, high_}) {
        box->setRange(-1e12, 1e12);
        box->setDecimals(3);
        box->setEnabled(false);
        connect(box, &QDoubleSpinBox::valueChanged, this, &PlotWindow::RangeChanged);
    }
    high_->setValue(100);
    connect(autoScale_, &QCheckBox::toggled, this, &PlotWindow::RangeChanged);

    pattern_ = new QLineEdit(this);
    pattern_->setPlaceholderText(QStringLiteral("every number, or a pattern with ( ) groups"));
    patternError_ = new QLabel(this);
    patternError_->setObjectName(QStringLiteral("PatternError"));
    connect(pattern_, &QLineEdit::editingFinished, this, [this] {
        const QString error = SetPattern(pattern_->text());
        patternError_->setText(error);
    });

    auto* csv = new QToolButton(this);
    csv->setText(QStringLiteral("CSV..."));
    connect(csv, &QToolButton::clicked, this,
            [this] { Export(QStringLiteral("CSV files (*.csv)|*.csv"), &PlotWindow::ExportCsv); });
    auto* png = new QToolButton(this);
    png->setText(QStringLiteral("PNG..."));
    connect(png, &QToolButton::clicked, this,
            [this] { Export(QStringLiteral("PNG images (*.png)|*.png"), &PlotWindow::ExportPng); });
    auto* svg = new QToolButton(this);
    svg->setText(QStringLiteral("SVG..."));
    connect(svg, &QToolButton::clicked, this,
            [this] { Export(QStringLiteral("SVG images (*.svg)|*.svg"), &PlotWindow::ExportSvg); });

    legend_ = new QListWidget(this);
    legend_->setObjectName(QStringLiteral("PlotLegend"));
    legend_->setFixedWidth(260);
    connect(legend_, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        view_->SetChannelShown(legend_->row(item), item->checkState() == Qt::Checked);
    });

    auto* bar = new QHBoxLayout;
    bar->addWidget(pause);
    bar->addWidget(follow);
    bar->addWidget(axis_);
    bar->addWidget(autoScale_);
    bar->addWidget(low_);
    bar->addWidget(high_);
    bar->addWidget(new QLabel(QStringLiteral("Values:"), this));
    bar->addWidget(pattern_, 1);
    bar->addWidget(csv);
    bar->addWidget(png);
    bar->addWidget(svg);
    pollCommand_ = new QLineEdit(this);
    pollCommand_->setObjectName(QStringLiteral("PollCommand"));
    pollCommand_->setPlaceholderText(QStringLiteral("READ?"));
    pollInterval_ = new QSpinBox(this);
    pollInterval_->setObjectName(QStringLiteral("PollInterval"));
    pollInterval_->setRange(Poller::kLeastInterval, 3600000);
    pollInterval_->setValue(1000);
    pollInterval_->setSuffix(QStringLiteral(" ms"));
    pollButton_ = new QPushButton(QStringLiteral("Start"), this);
    pollButton_->setObjectName(QStringLiteral("PollButton"));
    pollCounts_ = new QLabel(this);
    pollCounts_->setObjectName(QStringLiteral("PollCounts"));
    connect(pollButton_, &QPushButton::clicked, this, &PlotWindow::PollClicked);
    connect(pollCommand_, &QLineEdit::returnPressed, this, [this] {
        if (pollButton_->text() == QStringLiteral("Start"))
            emit PollClicked();
    });
    auto* poll = new QHBoxLayout;
    poll->addWidget(new QLabel(QStringLiteral("Poll:"), this));
    poll->addWidget(pollCommand_, 1);
    poll->addWidget(new QLabel(QStringLiteral("every"), this));
    poll->addWidget(pollInterval_);
    poll->addWidget(pollButton_);
    poll->addWidget(pollCounts_, 1);
    auto* body = new QHBoxLayout;
    body->addWidget(view_, 1);
    body->addWidget(legend_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addWidget(patternError_);
    layout->addLayout(poll);
    layout->addLayout(body, 1);
    resize(900, 500);

    refresh_ = new QTimer(this);
    refresh_->setSingleShot(true);
    refresh_->setInterval(kRefreshMs);
    connect(refresh_, &QTimer::timeout, this, [this] {
        if (Paused() || !isVisible())
            return;
        if (linesCame_) {
            linesCame_ = false;
            legendBehind_ = true;
            view_->Refresh();
        }
        if (!legendBehind_)
            return;
        const qint64 age = legendAge_.elapsed();
        if (age >= kLegendMs || legend_->count() != store_.ChannelCount())
            UpdateLegend();
        else
            refresh_->start(int(std::min<qint64>(kRefreshMs, kLegendMs - age)));
    });
    legendAge_.start();
}

QString PlotWindow::PollCommand() const {
    return pollCommand_->text();
}

int PlotWindow::PollInterval() const {
    return pollInterval_->value();
}

void PlotWindow::ShowPolling(bool running) {
    pollButton_->setText(running ? QStringLiteral("Stop") : QStringLiteral("Start"));
    pollCommand_->setEnabled(!running);
    pollInterval_->setEnabled(!running);
}

void PlotWindow::ShowPollCounts(int sent, int skipped) {
    pollCounts_->setText(QStringLiteral("%1 sent, %2 skipped").arg(sent).arg(skipped));
}

void PlotWindow::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    emit Closed();
}

void PlotWindow::AddLine(QStringView line, std::int64_t micros) {
    const QList<text::PlotValue> values = parser_.Parse(line);
    if (values.isEmpty())
        return;
    if (view_->Axis() == PlotView::TimeAxis::SampleCount)
        store_.Append(values);
    else
        store_.Append(values, micros);
    linesCame_ = true;
    if (!Paused() && isVisible() && !refresh_->isActive())
        refresh_->start(behind_ ? kBehindMs : kRefreshMs);
}

void PlotWindow::SetBehind(bool behind) {
    if (behind == behind_)
        return;
    behind_ = behind;
    // Caught up: the newest lines are drawn within a frame or so, as they are while following.
    if (!behind_ && refresh_->isActive())
        refresh_->start(kRefreshMs);
}

void PlotWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!Paused())
        Refresh();
}

void PlotWindow::Restart(PlotView::TimeAxis axis, std::int64_t origin) {
    if (axis == PlotView::TimeAxis::SincePortOpened)
        origin_ = origin;
    store_.Clear();
    legend_->clear();
    axis_->setCurrentIndex(int(axis));
    view_->SetTimeAxis(axis, origin);
    emit Restarted();
    Refresh();
}

void PlotWindow::Reread() {
    Restart(view_->Axis(), origin_);
}

QString PlotWindow::SetPattern(const QString& pattern) {
    const QString error = parser_.SetPattern(pattern);
    if (pattern_->text() != pattern)
        pattern_->setText(pattern);
    patternError_->setText(error);
    return error;
}

void PlotWindow::SetPaused(bool paused) {
    pause_->setChecked(paused);
}

bool PlotWindow::Paused() const {
    return pause_->isChecked();
}

void PlotWindow::RangeChanged() {
    low_->setEnabled(!autoScale_->isChecked());
    high_->setEnabled(!autoScale_->isChecked());
    view_->SetValueRange(autoScale_->isChecked(), low_->value(), high_->value());
}

void PlotWindow::Refresh() {
    UpdateLegend();
    view_->Refresh();
}

void PlotWindow::UpdateLegend() {
    legendAge_.start();
    legendBehind_ = false;
    const QStringList names = store_.ChannelNames();
    const QSignalBlocker blocker(legend_);
    for (int channel = 0; channel < names.size(); ++channel) {
        if (channel == legend_->count()) {
            auto* item = new QListWidgetItem(legend_);
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
            item->setCheckState(Qt::Checked);
            QPixmap swatch(12, 12);
            swatch.fill(PlotView::ChannelColor(channel));
            item->setIcon(swatch);
        }
        const std::size_t count = store_.SampleCount(channel);
        QString label = names[channel];
        if (count > 0) {
            const session::SampleStore::Column all = store_.Range(channel, 0, count);
            label += QStringLiteral("  last %1  min %2  max %3")
                         .arg(Number(all.last), Number(all.min), Number(all.max));
        }
        QListWidgetItem* item = legend_->item(channel);
        if (item->text() != label)
            item->setText(label);
    }
}

QString PlotWindow::Csv() const {
    return store_.Csv([this](std::int64_t time) { return view_->TimeText(time); });
}

bool PlotWindow::ExportCsv(const QString& path) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(Csv().toUtf8());
    return file.commit();
}

bool PlotWindow::ExportPng(const QString& path) {
    return view_->grab().save(path, "PNG");
}

bool PlotWindow::ExportSvg(const QString& path) {
    QSvgGenerator generator;
    generator.setFileName(path);
    generator.setSize(view_->size());
    generator.setViewBox(view_->rect());
    generator.setTitle(windowTitle());
    QPainter painter;
    if (!painter.begin(&generator))
        return false;
    view_->Draw(painter, view_->rect());
    return painter.end();
}

void PlotWindow::Export(const QString& filter, bool (PlotWindow::*write)(const QString&)) {
    platform::TSaveDialog dialog;
    dialog.InitialDir = exportDir_;
    dialog.Filter = filter;
    if (!dialog.Execute(this))
        return;
    exportDir_ = QFileInfo(dialog.FileName).absolutePath();
    if (!(this->*write)(dialog.FileName))
        patternError_->setText(QStringLiteral("Could not write %1").arg(dialog.FileName));
}
